"""The Python parser seen from Python: the node records of
parse_file_to_json for one file, and a small Flask-style repository built
with generate, where a route, its handler and a call into another file are
linked into one graph."""

import json
import re

import pytest

import tarnwick_py as t

from repo_files import write_files

KINDS_BY_NUMBER = dict(t.kind_names())
CATEGORIES = {name: number for number, name in t.category_names()}


def _engine_call(function, *args):
    return function(*args)


SOURCE = '''"""Users service."""
import requests

LIMIT = 10


class User(Base):
    __tablename__ = "users"
    name: str

    @property
    def label(self):
        return self.name


@app.get("/users/{user_id}")
def show(user_id: int) -> User:
    return requests.get("https://api/users?page=2")
'''

# (kind, name, qname, confidence) in node order.
EXPECTED = [
    ("MODULE", "main", "main", "strong"),
    ("STATE_VAR", "LIMIT", "main::LIMIT", "strong"),
    ("CLASS", "User", "main::User", "strong"),
    ("ATTRIBUTE", "name", "main::User::name", "weak"),
    ("METHOD", "label", "main::User::label", "strong"),
    ("FUNCTION", "show", "main::show", "strong"),
    ("ROUTE", "GET /users/{user_id}", "GET /users/{user_id}", "strong"),
    ("ENDPOINT", "GET /users", "endpoint:GET:/users", "strong"),
]


def test_parse_file_to_json_gives_the_node_records():
    text = _engine_call(t.parse_file_to_json, SOURCE, "main.py", "python")
    records = json.loads(text)
    assert [(KINDS_BY_NUMBER[r["kind"]], r["name"], r["qname"], r["confidence"]) for r in records] == EXPECTED
    # Compact records with exactly these keys, in this order.
    record = r'\{"id":\d+,"kind":\d+,"name":"[^"]*","qname":"[^"]*","confidence":"(strong|medium|weak)"\}'
    assert re.fullmatch(rf"\[{record}(,{record})*\]", text)
    ids = [r["id"] for r in records]
    assert len(set(ids)) == len(ids)


def test_generate_links_route_handler_and_call_across_files(tmp_path):
    write_files(tmp_path, {
        "app.py": (
            "from flask import Flask\n"
            "from services import load_users\n\n"
            "app = Flask(__name__)\n\n\n"
            "@app.route('/users', methods=['GET', 'POST'])\n"
            "def list_users():\n"
            "    return load_users()\n"
        ),
        "services.py": "def load_users():\n    return []\n",
    })
    graph = _engine_call(t.generate, str(tmp_path), False)
    nodes = json.loads(graph.nodes_json())
    edges = json.loads(graph.edges_json())
    by_qname = {(KINDS_BY_NUMBER[n["kind"]], n["qname"]): n["id"] for n in nodes}

    handler = by_qname[("FUNCTION", "app::list_users")]
    callee = by_qname[("FUNCTION", "services::load_users")]
    get_route = by_qname[("ROUTE", "GET /users")]
    post_route = by_qname[("ROUTE", "POST /users")]
    edge_set = {(e["from"], e["to"], e["category"]) for e in edges}
    assert (get_route, handler, CATEGORIES["HANDLED_BY"]) in edge_set
    assert (post_route, handler, CATEGORIES["HANDLED_BY"]) in edge_set
    assert (handler, callee, CATEGORIES["CALLS"]) in edge_set
