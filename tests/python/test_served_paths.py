"""Routes carry the path a server really serves and endpoints the path a
client really calls: class and group prefixes, Flask converters, a base URL
held in a variable, and handler references that name their controller. Each
case builds a server and a client repository and pairs them with
generate_many."""

import json

import pytest

import tarnwick_py

from repo_files import write_files

CATEGORIES = {name: number for number, name in tarnwick_py.category_names()}


@pytest.fixture(autouse=True)
def no_persist(monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")


def make_repo(root, files):
    write_files(root, files)
    return str(root)


def http_calls(graph):
    """(endpoint qname, route qname) of every HTTP_CALLS edge."""
    qnames = {n["id"]: n["qname"] for n in json.loads(graph.nodes_json())}
    return sorted((qnames[e["from"]], qnames[e["to"]]) for e in json.loads(graph.edges_json())
                  if e["category"] == CATEGORIES["HTTP_CALLS"])


def test_spring_class_prefix_is_reached_by_a_java_client(tmp_path):
    server = make_repo(tmp_path / "customers", {
        "src/main/java/shop/OwnerResource.java":
            "package shop;\n"
            "@RestController\n@RequestMapping(\"/owners\")\n"
            "class OwnerResource {\n"
            "    @GetMapping(\"/{ownerId}\")\n"
            "    public Owner findOwner(@PathVariable(\"ownerId\") int ownerId) { return null; }\n"
            "    @PostMapping\n"
            "    public Owner create(@RequestBody Owner owner) { log.info(\"saving\"); return owner; }\n"
            "}\n",
    })
    client = make_repo(tmp_path / "gateway", {
        "src/main/java/gw/CustomersClient.java":
            "package gw;\n"
            "class CustomersClient {\n"
            "    Owner owner(int id) { return rest.getForObject(\"/owners/\" + id, Owner.class); }\n"
            "}\n",
    })
    graph = tarnwick_py.generate_many([server, client])
    assert http_calls(graph) == [("endpoint:GET:/owners/${\u2026}", "GET /owners/{ownerId}")]


def test_minimal_api_group_is_reached_by_a_typescript_client(tmp_path):
    server = make_repo(tmp_path / "catalog", {
        "Catalog.API/Apis/CatalogApi.cs":
            "namespace Catalog.API;\n"
            "public static class CatalogApi {\n"
            "    public static IEndpointRouteBuilder MapCatalogApi(this IEndpointRouteBuilder app) {\n"
            "        var api = app.MapGroup(\"/api/catalog\");\n"
            "        api.MapGet(\"/items/{id:int}\", GetItemById);\n"
            "        return app;\n"
            "    }\n"
            "}\n",
    })
    client = make_repo(tmp_path / "web", {
        "src/catalog.ts": "export async function item(id: number) {\n"
                          "  return fetch(`/api/catalog/items/${id}`);\n}\n",
    })
    graph = tarnwick_py.generate_many([server, client])
    assert http_calls(graph) == [("endpoint:GET:/api/catalog/items/${\u2026}", "GET /api/catalog/items/{id:int}")]


def test_flask_converter_route_is_reached_by_a_python_client(tmp_path):
    server = make_repo(tmp_path / "payments", {
        "app.py": "from flask import Flask\napp = Flask(__name__)\n\n"
                  "@app.route('/pay/<id>', methods=['POST'])\ndef pay(id):\n    return ''\n",
    })
    client = make_repo(tmp_path / "orders", {
        "client.py": "import requests\n\n"
                     "def pay(order_id):\n    return requests.post(f\"/pay/{order_id}\")\n",
    })
    graph = tarnwick_py.generate_many([server, client])
    assert http_calls(graph) == [("endpoint:POST:/pay/${\u2026}", "POST /pay/<id>")]


def test_react_client_with_a_base_url_reaches_an_express_route(tmp_path):
    server = make_repo(tmp_path / "api", {
        "server.js": "const express = require('express');\nconst app = express();\n"
                     "app.get('/orders', (req, res) => res.json([]));\n",
    })
    client = make_repo(tmp_path / "web", {
        "src/Orders.jsx": "const API = process.env.API_URL;\n"
                          "export function Orders() {\n"
                          "  useEffect(() => { fetch(`${API}/orders`); }, []);\n"
                          "  return <div/>;\n}\n",
    })
    graph = tarnwick_py.generate_many([server, client])
    (call,) = http_calls(graph)
    assert call[0] == "endpoint:GET:/orders"
    nodes = {n["qname"]: n for n in json.loads(graph.nodes_json())}
    assert not any(q.startswith("endpoint:GET:${") for q in nodes)


def test_rails_handler_naming_a_missing_controller_joins_no_other_class(tmp_path):
    repo = make_repo(tmp_path / "shop", {
        "config/routes.rb": "Rails.application.routes.draw do\n"
                            "  get 'health', to: 'health#show'\n"
                            "  get 'orders/:id', to: 'orders#show'\n"
                            "end\n",
        "app/controllers/orders_controller.rb": "class OrdersController < ApplicationController\n"
                                                "  def show\n  end\nend\n",
    })
    graph = tarnwick_py.generate_many([repo])
    qnames = {n["id"]: n["qname"] for n in json.loads(graph.nodes_json())}
    handled = sorted((qnames[e["from"]], qnames[e["to"]]) for e in json.loads(graph.edges_json())
                     if e["category"] == CATEGORIES["HANDLED_BY"])
    assert [pair for pair in handled if pair[0] in ("GET /health", "GET /orders/:id")] == [
        ("GET /orders/:id", qnames_ending(qnames, "OrdersController::show")),
    ]


def qnames_ending(qnames, tail):
    (qname,) = [q for q in qnames.values() if q.endswith(tail)]
    return qname


def test_gin_group_without_a_leading_slash_is_reached_by_a_client(tmp_path):
    server = make_repo(tmp_path / "metrics", {
        "main.go": "package main\n\n"
                   "func routes(r *gin.Engine) {\n"
                   "\tbase := r.Group(\"base\")\n"
                   "\tbase.GET(\"/metrics\", metrics)\n"
                   "\tapi := r.Group(\"/api\")\n"
                   "\tapi.GET(\"/health\", health)\n"
                   "}\n",
    })
    client = make_repo(tmp_path / "dashboard", {
        "src/metrics.ts": "export async function load() {\n"
                          "  await fetch('/base/metrics');\n"
                          "  return fetch('/api/health');\n}\n",
    })
    graph = tarnwick_py.generate_many([server, client])
    assert http_calls(graph) == [("endpoint:GET:/api/health", "route:/api/health"),
                                 ("endpoint:GET:/base/metrics", "route:/base/metrics")]
