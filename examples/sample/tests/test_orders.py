"""A small test module with a few smells, for trying quorvel out."""

import pytest


def total(prices):
    return sum(prices)


def test_total_of_three_prices():
    assert total([1, 2, 3]) == 6


def test_total_of_no_prices():
    pass


class TestRefunds:
    def test_refund_is_credited(self):
        """Refunds are credited to the original card."""

    @pytest.mark.skip(reason="refunds are not wired up yet")
    def test_refund_is_logged(self):
        pass
