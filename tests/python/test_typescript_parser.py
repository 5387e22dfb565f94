"""End to end: a small TypeScript service and a client file that imports it.

The client's import of the server module and its call of the server's
exported function are linked across the two files, and its fetch of the
server's route becomes an ENDPOINT node.
"""

import json

import pytest

import tarnwick_py

SERVER = """\
import express from 'express';

const app = express();

/** Lists every user. */
export function listUsers(req, res) {
  res.json([]);
}

app.get('/api/users', listUsers);
"""

CLIENT = """\
import { listUsers } from './server';

export async function loadUsers() {
  listUsers(null, null);
  return fetch('/api/users');
}
"""


@pytest.fixture
def ts_repo(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    src = tmp_path / "src"
    src.mkdir()
    (src / "server.ts").write_text(SERVER)
    (src / "client.ts").write_text(CLIENT)
    return tmp_path


def build(repo):
    return tarnwick_py.generate(str(repo), incremental=False)


def test_import_and_call_link_across_files(ts_repo):
    graph = build(ts_repo)
    kind = {name: number for number, name in tarnwick_py.kind_names()}
    category = {name: number for number, name in tarnwick_py.category_names()}
    nodes = json.loads(graph.nodes_json())
    edges = json.loads(graph.edges_json())
    by_qname = {node["qname"]: node for node in nodes}

    client = by_qname["src::client"]
    server = by_qname["src::server"]
    load_users = by_qname["src::client::loadUsers"]
    list_users = by_qname["src::server::listUsers"]
    endpoint = by_qname["endpoint:GET:/api/users"]
    assert client["kind"] == kind["MODULE"] and server["kind"] == kind["MODULE"]
    assert load_users["kind"] == kind["FUNCTION"] and list_users["kind"] == kind["FUNCTION"]
    assert endpoint["kind"] == kind["ENDPOINT"]

    links = {(edge["from"], edge["to"], edge["category"]) for edge in edges}
    assert (client["id"], server["id"], category["IMPORTS"]) in links
    assert (load_users["id"], list_users["id"], category["CALLS"]) in links
    assert (load_users["id"], endpoint["id"], category["CALLS"]) in links
    # The server's own route registration is not an outgoing client call.
    assert (server["id"], endpoint["id"], category["CALLS"]) not in links
