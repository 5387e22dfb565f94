"""End to end: an ordinary React component file, as .tsx and as .jsx.

Everything after the first JSX element is still read (the file is parsed
with the TSX dialect of the TypeScript grammar), the HTTP calls become
ENDPOINT nodes called from their functions, and a call whose path is its
only argument is a request, not a route the front end serves.
"""

import json

import pytest

import tarnwick_py

ORDERS_TSX = """\
import React, { useEffect, useState } from 'react';
import { api } from './api';

interface Order {
  id: number;
  total: number;
}

function OrderRow({ order }: { order: Order }) {
  return (
    <tr>
      <td>{order.id}</td>
      <td>{order.total}</td>
    </tr>
  );
}

export default function Orders() {
  const [orders, setOrders] = useState<Order[]>([]);
  useEffect(() => {
    api.get('/api/orders').then((r) => setOrders(r.data));
  }, []);
  return (
    <table>
      <tbody>
        {orders.map((o) => <OrderRow key={o.id} order={o} />)}
      </tbody>
    </table>
  );
}

export async function createOrder(total: number) {
  return fetch('/api/orders', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ total }),
  });
}

export class OrderStore {
  load() {
    return fetch('/api/orders');
  }
}
"""

ORDERS_JSX = """\
import React, { useEffect, useState } from 'react';
import { api } from './api';

function OrderRow({ order }) {
  return <tr><td>{order.id}</td><td>{order.total}</td></tr>;
}

export default function Orders() {
  const [orders, setOrders] = useState([]);
  useEffect(() => {
    api.get('/api/orders').then((r) => setOrders(r.data));
  }, []);
  return (
    <table>
      <tbody>{orders.map((o) => <OrderRow key={o.id} order={o} />)}</tbody>
    </table>
  );
}

export async function createOrder(total) {
  return fetch('/api/orders', { method: 'POST', body: JSON.stringify({ total }) });
}

export class OrderStore {
  load() {
    return fetch('/api/orders');
  }
}
"""

API = """\
import axios from 'axios';

export const api = axios.create({ baseURL: '/' });
"""

COMMON_DEFINITIONS = {
    "src::Orders::OrderRow": "FUNCTION",
    "src::Orders::Orders": "FUNCTION",
    "src::Orders::createOrder": "FUNCTION",
    "src::Orders::OrderStore": "CLASS",
    "src::Orders::OrderStore::load": "METHOD",
}


def build(tmp_path, monkeypatch, file_name, text):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    src = tmp_path / "src"
    src.mkdir()
    (src / file_name).write_text(text)
    (src / "api.ts").write_text(API)
    graph = tarnwick_py.generate(str(tmp_path), incremental=False)
    return json.loads(graph.nodes_json()), json.loads(graph.edges_json())


@pytest.mark.parametrize("file_name, text, extra", [
    ("Orders.tsx", ORDERS_TSX, {"src::Orders::Order": "INTERFACE"}),
    ("Orders.jsx", ORDERS_JSX, {}),
])
def test_react_file_keeps_every_definition_and_its_client_calls(tmp_path, monkeypatch, file_name, text, extra):
    nodes, edges = build(tmp_path, monkeypatch, file_name, text)
    kind = {number: name for number, name in tarnwick_py.kind_names()}
    category = {name: number for number, name in tarnwick_py.category_names()}
    # A component is also a COMPONENT node of the same name.
    ids = {(node["qname"], kind[node["kind"]]): node["id"] for node in nodes}

    for qname, expected_kind in {**COMMON_DEFINITIONS, **extra}.items():
        assert (qname, expected_kind) in ids, qname

    get = ids[("endpoint:GET:/api/orders", "ENDPOINT")]
    post = ids[("endpoint:POST:/api/orders", "ENDPOINT")]
    calls = {(edge["from"], edge["to"]) for edge in edges if edge["category"] == category["CALLS"]}
    for caller, caller_kind, endpoint in [("src::Orders::Orders", "FUNCTION", get),
                                          ("src::Orders::OrderStore::load", "METHOD", get),
                                          ("src::Orders::createOrder", "FUNCTION", post)]:
        assert (ids[(caller, caller_kind)], endpoint) in calls, caller

    # A client call is not a route the front end serves.
    assert not [node["qname"] for node in nodes if kind[node["kind"]] == "ROUTE"]


def test_server_registration_beside_a_react_client_is_still_a_route(tmp_path, monkeypatch):
    server = "import express from 'express';\nconst app = express();\napp.get('/api/orders',\n  listOrders);\n"
    (tmp_path / "server").mkdir()
    (tmp_path / "server" / "app.ts").write_text(server)
    nodes, _ = build(tmp_path, monkeypatch, "Orders.tsx", ORDERS_TSX)
    routes = [node for node in nodes if node["qname"] == "route:/api/orders"]
    assert len(routes) == 1
