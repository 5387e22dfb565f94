class OrderStore:
    """Keeps orders in memory."""

    def __init__(self):
        self.orders = []

    def all(self):
        return list(self.orders)

    def add(self, order):
        self.orders.append(order)
        return order
