"""A small test module with a few smells, for trying quorvel out."""

import time

import pytest

from orders import Order, total


def test_total_of_three_prices():
    assert total([1, 2, 3]) == 6


def test_total_of_no_prices():
    pass


def test_order_ships_after_payment():
    order = Order(items=["book"])
    order.pay()
    time.sleep(2)
    assert order.status == "shipped"


def test_seasonal_coupons_give_a_discount():
    for code in ["SPRING", "SUMMER", "WINTER"]:
        if code.startswith("S"):
            assert Order(coupon=code).discount > 0


def test_invoice_matches_the_archive():
    with open("/srv/archive/invoice-17.json") as archived:
        assert Order.load(archived).total == 42


class TestRefunds:
    def test_refund_is_credited(self):
        """Refunds are credited to the original card."""

    @pytest.mark.skip(reason="refunds are not wired up yet")
    def test_refund_is_logged(self):
        pass
