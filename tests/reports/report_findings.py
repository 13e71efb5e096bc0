def test_placeholder():
    setup()
