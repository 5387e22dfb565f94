"""A whole round trip through the module on a small polyglot repository (a
Python service and a TypeScript client that calls it): build, automatic save,
staleness before and after a source file changes, and a loaded graph that
answers every method exactly as the freshly built one does."""

import json
import os
from pathlib import Path

import pytest

import tarnwick_py as t

FILES = {
    "README.md": (
        "# Orders\n\nA Flask orders service and a TypeScript client.\n\n"
        "## Listing\n\n`list_orders` returns the current page of orders.\n"),
    "service/app.py": (
        '"""Orders service."""\n'
        "from flask import Flask, jsonify\n\n"
        "from service.store import OrderStore\n\n"
        "app = Flask(__name__)\n"
        "store = OrderStore()\n\n\n"
        '@app.route("/api/orders", methods=["GET"])\n'
        "def list_orders():\n"
        '    """Lists the orders of the current page."""\n'
        "    return jsonify(store.all())\n\n\n"
        '@app.post("/api/orders")\n'
        "def create_order():\n"
        '    order = store.add({"status": "new"})\n'
        "    return jsonify(order), 201\n"),
    "service/store.py": (
        "class OrderStore:\n"
        '    """Keeps orders in memory."""\n\n'
        "    def __init__(self):\n"
        "        self.orders = []\n\n"
        "    def all(self):\n"
        "        return list(self.orders)\n\n"
        "    def add(self, order):\n"
        "        self.orders.append(order)\n"
        "        return order\n"),
    "service/test_app.py": (
        "from service.app import list_orders\n\n\n"
        "def test_list_orders():\n"
        "    assert list_orders() is not None\n"),
    "client/src/api.ts": (
        "import axios from 'axios';\n\n"
        "export async function fetchOrders() {\n"
        "  const response = await fetch('/api/orders');\n"
        "  return response.json();\n"
        "}\n\n"
        "export async function createOrder(order: object) {\n"
        "  return axios.post('/api/orders', order);\n"
        "}\n"),
    "client/src/app.ts": (
        "import { fetchOrders, createOrder } from './api';\n\n"
        "export class OrdersPage {\n"
        "  async load() {\n"
        "    return await fetchOrders();\n"
        "  }\n\n"
        "  async submit() {\n"
        "    await createOrder({});\n"
        "  }\n"
        "}\n"),
}

SIGNALS = [
    ("Traceback (most recent call last):\n"
     '  File "service/app.py", line 18, in create_order\n'
     "    order = store.add({})\n"
     "ValueError: bad order\n", "auto"),
    ("--- a/service/store.py\n+++ b/service/store.py\n@@ -7,2 +7,2 @@\n"
     "-        return list(self.orders)\n+        return self.orders[:]\n", "diff"),
    ("service/test_app.py::test_list_orders", "test"),
    ("nothing in this text points anywhere", "auto"),
]


def outcome(call):
    """The value of a call, or the type and text of the error it raised."""
    try:
        return ("value", call())
    except ValueError as error:
        return ("ValueError", str(error))


def every_answer(graph, node_ids, names, qnames):
    """The answer of every method for the given ids and names, keyed by call."""
    answers = {
        "node_count": graph.node_count(),
        "edge_count": graph.edge_count(),
        "cross_edge_count": graph.cross_edge_count(),
        "dense_text": graph.dense_text(),
        "dense_text_full": graph.dense_text_full(),
        "nodes_json": graph.nodes_json(),
        "edges_json": graph.edges_json(),
        "coverage": graph.coverage(),
        "dense_text_subset": graph.dense_text_subset(node_ids[:4]),
        "dense_text_subset_full": graph.dense_text_subset(node_ids[:4], full=True),
        "prose": graph.prose(node_ids[:4]),
        "activate": graph.activate(node_ids[:2]),
        "activate_review": graph.activate(node_ids[:2], top_k=5, profile="review"),
    }
    for node_id in node_ids:
        answers[f"neighbours {node_id}"] = graph.neighbours(node_id)
        answers[f"node_cells {node_id}"] = graph.node_cells(node_id)
    for qname in qnames:
        for direction in ("forward", "backward", "both"):
            answers[f"blast_radius {qname} {direction}"] = outcome(
                lambda: graph.blast_radius(qname, direction))
        answers[f"blast_radius {qname} live"] = outcome(
            lambda: graph.blast_radius(qname, depth=2, top_k=3, live_only=True))
        answers[f"governing_docs {qname}"] = outcome(lambda: graph.governing_docs(qname))
        answers[f"cross_stack_trace {qname}"] = outcome(lambda: graph.cross_stack_trace(qname))
        answers[f"find_nodes_by_qname {qname}"] = graph.find_nodes_by_qname(qname)
    for name in names:
        answers[f"find_node {name}"] = graph.find_node(name)
        answers[f"find_nodes_by_qname {name}"] = graph.find_nodes_by_qname(name)
    for text, kind in SIGNALS:
        answers[f"resolve {kind} {text[:30]}"] = graph.resolve(text, kind)
        answers[f"resolve top {kind} {text[:30]}"] = graph.resolve(text, kind, 1)
        answers[f"resolve_signal {kind} {text[:30]}"] = graph.resolve_signal(text, kind)
    return answers


@pytest.fixture
def repo(tmp_path, monkeypatch):
    monkeypatch.delenv("VESK_NO_PERSIST", raising=False)
    root = tmp_path / "shop"
    for rel, text in FILES.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return root


def test_build_save_stale_and_reload_answer_alike(repo, tmp_path):
    fresh = t.generate(str(repo))
    store = t.default_gmap_dir(str(repo))
    assert os.path.isfile(os.path.join(store, "manifest.json"))  # saved by generate
    assert t.is_stale(store, str(repo)) is False

    copy = str(tmp_path / "copy")
    fresh.save_to(copy)
    assert t.is_stale(copy, str(repo)) is False

    # A source file written after the save makes both stores stale.
    source = repo / "service" / "store.py"
    later = os.path.getmtime(os.path.join(store, "manifest.json")) + 60
    os.utime(source, (later, later))
    assert t.is_stale(store, str(repo)) is True
    assert t.is_stale(copy, str(repo)) is True

    nodes = json.loads(fresh.nodes_json())
    # The client's calls reach the service's routes: cross edges (listed last
    # by edges_json) of category HTTP_CALLS, not only test and documentation links.
    http_calls = {name: number for number, name in t.category_names()}["HTTP_CALLS"]
    cross = json.loads(fresh.edges_json())[-fresh.cross_edge_count():] if fresh.cross_edge_count() else []
    assert sum(edge["category"] == http_calls for edge in cross) == 2
    node_ids = [n["id"] for n in nodes]
    names = ["list_orders", "fetchOrders", "add", "no_such_name"]
    qnames = [n["qname"] for n in nodes if n["name"] in ("list_orders", "fetchOrders", "add")]
    qnames.append("no::such::qname")
    expected = every_answer(fresh, node_ids, names, qnames)
    assert json.loads(expected[f"blast_radius {qnames[0]} both"][1])

    for loaded in (t.load_from_gmap(store), t.load_from_gmap(copy)):
        answers = every_answer(loaded, node_ids, names, qnames)
        assert answers.keys() == expected.keys()
        for call, answer in expected.items():
            assert answers[call] == answer, call

    # The save methods answer None; what they write is the same store again.
    resaved = tmp_path / "resaved"
    assert t.load_from_gmap(copy).save_to(str(resaved)) is None
    other_repo = tmp_path / "other"
    other_repo.mkdir()
    assert t.load_from_gmap(copy).save_to_default(str(other_repo)) is None
    for written in (resaved, Path(t.default_gmap_dir(str(other_repo)))):
        assert store_files(written) == store_files(Path(copy))


def store_files(directory):
    return {p.name: p.read_bytes() for p in directory.iterdir() if p.name != "parse_cache.bin"}
