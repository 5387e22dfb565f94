"""Orders service: a small Flask application."""
from flask import Flask, jsonify

from service.store import OrderStore

app = Flask(__name__)
store = OrderStore()

MAX_PAGE_SIZE = 100


@app.route("/api/orders", methods=["GET"])
def list_orders():
    """Lists the orders of the current page."""
    return jsonify(store.all()[:MAX_PAGE_SIZE])


@app.post("/api/orders")
def create_order():
    order = store.add({"status": "new"})
    notify_billing(order)
    return jsonify(order), 201


def notify_billing(order):
    import requests
    requests.post("https://billing.internal/api/invoices", json=order)
