"""Every edge ends at a node: after generate (full and from the parse cache),
generate_many and load_from_gmap, both ends of every edge, cross-stack edges
included, are nodes of the graph. Checked over small repositories of every
language and extractor family: the fixtures of the other test modules and,
below, repositories whose references cross files or name what the
repository does not declare (bases, events, entities, imports)."""

import json
import shutil
from pathlib import Path

import pytest

import tarnwick_py as t
import test_c_cpp_parser
import test_csharp_php_parsers
import test_end_to_end
import test_go_parser
import test_java_parser
import test_scanner_state
import test_solidity_parser
import test_terraform_parser
from repo_files import edges_by_qname, write_files

HERE = Path(__file__).resolve().parent

CROSS_FILE = {
    "typescript": {
        "web/src/a.ts": (
            "import { B, I } from './b';\n"
            "export class A extends B implements I {}\n"
            "class C extends Missing implements OnInit {}\n"
            "class D extends React.Component {}\n"
        ),
        "web/src/b.ts": "export class B {}\nexport interface I {}\n",
    },
    "angular": {
        "web/src/app.component.ts": (
            "import { Component, OnInit } from '@angular/core';\n"
            "import { UserService } from './user.service';\n"
            "@Component({selector: 'app-root', template: '<p></p>'})\n"
            "export class AppComponent extends BaseComponent implements OnInit {\n"
            "  constructor(private users: UserService) { super(); }\n"
            "}\n"
        ),
        "web/src/user.service.ts": (
            "import { Injectable } from '@angular/core';\n"
            "@Injectable()\n"
            "export class UserService {\n"
            "  constructor(private http: HttpClient) {}\n"
            "  get() { return this.http.get('/api/users'); }\n"
            "}\n"
        ),
    },
    "react": {
        "web/src/Comp.tsx": (
            "import React from 'react';\nimport { Child } from './Child';\n"
            "export class Comp extends React.Component { render() { return <Child/>; } }\n"
            "export function App() { return <Comp/>; }\n"
        ),
        "web/src/Child.tsx": "export function Child() { return <div/>; }\n",
    },
    "vue": {
        "web/src/Widget.vue": (
            "<template><Child/></template>\n<script>\n"
            "import Child from './Child.vue';\nexport default { components: { Child } }\n</script>\n"
        ),
        "web/src/Child.vue": "<template><div/></template>\n<script>\nexport default {}\n</script>\n",
    },
    "java": {
        "src/main/java/com/shop/repo/ItemRepository.java": (
            "package com.shop.repo;\n"
            "public interface ItemRepository extends CrudRepository<Item, Long> {}\n"
        ),
        "src/main/java/com/shop/domain/Order.java": (
            "package com.shop.domain;\n@Entity\n"
            "public class Order extends BaseEntity implements Serializable {}\n"
        ),
        "src/main/kotlin/com/shop/Svc.kt": "package com.shop\nclass Svc : Base(), Iface {\n  fun run() { helper() }\n}\n",
    },
    "csharp": {
        "Models/User.cs": "namespace App.Models { public class User : EntityBase, IUser { } }\n",
        "Models/EntityBase.cs": "namespace App.Models { public abstract class EntityBase { } }\n",
    },
    "go": {
        "go.mod": "module example.com/app\n",
        "a/a.go": (
            "package a\n\ntype Base struct{}\n\ntype Thing struct {\n\tBase\n\tio.Reader\n}\n\n"
            "func (t *Thing) Run() { helper(); other.Call() }\n"
        ),
        "a/b.go": "package a\n\nfunc helper() {}\n",
    },
    "ruby": {
        "app/models/user.rb": (
            "class User < ApplicationRecord\n  include Auditable\n"
            "  def orders\n    Order.where(user_id: id)\n  end\nend\n"
        ),
        "app/models/application_record.rb": "class ApplicationRecord < ActiveRecord::Base\nend\n",
    },
    "php": {
        "src/User.php": (
            "<?php\nnamespace App;\nclass User extends Model implements Jsonable {\n"
            "  use HasFactory;\n  public function save() { parent::save(); }\n}\n"
        ),
        "src/Model.php": "<?php\nnamespace App;\nabstract class Model {}\n",
    },
    "swift": {
        "Sources/App/User.swift": (
            "class User: BaseModel, Codable {\n  func save() { helper() }\n}\n"
            "protocol Store {}\nstruct S: Store {}\n"
        ),
        "Sources/App/Base.swift": "class BaseModel {}\n",
    },
    "c_cpp": {
        "src/shape.hpp": "class Shape { public: virtual double area() = 0; };\n",
        "src/circle.cpp": (
            '#include "shape.hpp"\n'
            "class Circle : public Shape, private Other { double area() override { return helper(); } };\n"
        ),
    },
    "scala": {
        "src/main/scala/App.scala": "package app\nclass Svc extends Base with Logging {\n  def run(): Unit = helper()\n}\n",
        "src/main/scala/Base.scala": "package app\nabstract class Base\n",
    },
    "elixir": {
        "lib/app/user.ex": (
            "defmodule App.User do\n  use Ecto.Schema\n  @behaviour App.Store\n"
            "  alias App.Repo\n  def all, do: Repo.all(App.User)\nend\n"
        ),
    },
    "clojure": {
        "src/app/core.clj": "(ns app.core (:require [app.db :as db]))\n(defn handler [req] (db/query req))\n",
    },
    "rust": {
        "src/lib.rs": (
            "mod shapes;\nuse shapes::Shape;\npub struct Circle;\n"
            "impl Shape for Circle { fn area(&self) -> f64 { 1.0 } }\n"
            "impl std::fmt::Display for Circle {}\n"
        ),
        "src/shapes.rs": "pub trait Shape { fn area(&self) -> f64; }\n",
    },
    "python": {
        "app/models.py": (
            "from .base import Base\n\n\nclass User(Base, Mixin):\n"
            "    __tablename__ = 'users'\n\n    def save(self):\n        super().save()\n"
        ),
        "app/base.py": "class Base:\n    pass\n",
        "app/views.py": "from .models import User\n\n\ndef list_users(session):\n    return session.query(User).all()\n",
    },
    "dart": {
        "lib/order.dart": (
            "import 'entity.dart';\n"
            "class Order extends Entity with Audited implements Comparable<Order> {}\n"
            "class Remote extends p.Gone {}\n"
        ),
        "lib/entity.dart": "class Entity {}\nmixin Audited {}\n",
    },
    "solidity": {
        "contracts/Token.sol": (
            "import './IERC20.sol';\n"
            "contract Token is IERC20, Ownable {\n"
            "    function t() public { emit Transfer(msg.sender); emit Unknown(); }\n"
            "}\n"
        ),
        "contracts/IERC20.sol": "interface IERC20 { event Transfer(address a); }\n",
    },
    "terraform": {
        "main.tf": (
            'module "net" { source = "./net" }\n'
            'resource "aws_instance" "web" {\n  subnet = module.net.id\n  depends_on = [aws_iam_role.missing]\n}\n'
        ),
    },
    "configuration": {
        "k8s/deploy.yaml": (
            "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: api\nspec:\n  template:\n"
            "    spec:\n      containers:\n        - name: api\n          image: api:1\n"
            "          env:\n            - name: DB_URL\n              value: x\n"
        ),
        "docker-compose.yml": (
            "services:\n  api:\n    build: ./api\n    depends_on:\n      - db\n"
            "    environment:\n      - DB_URL=x\n  db:\n    image: postgres\n"
        ),
        "Dockerfile": "FROM python:3.12\nENV APP_ENV=prod\nEXPOSE 8080\n",
        ".env": "DB_URL=postgres://x\n",
        "package.json": '{"name": "web", "dependencies": {"react": "18"}}\n',
        "cron.yaml": "cron:\n  - description: nightly\n    url: /tasks/nightly\n    schedule: every 24 hours\n",
    },
    "services": {
        "api/schema.graphql": "type Query { users: [User] }\ntype User { id: ID }\n",
        "app/events.py": (
            "from kafka import KafkaProducer\n\np = KafkaProducer()\n\n\ndef send():\n"
            "    p.send('orders', b'x')\n\n\ndef ws(socket):\n    socket.emit('chat', 1)\n"
        ),
        "app/cli.py": "import click\n\n\n@click.command()\ndef main():\n    pass\n",
        "proto/demo.proto": 'syntax = "proto3";\nservice Cart { rpc Add (A) returns (B); }\n',
        "client/cart.go": (
            "package client\n\nimport pb \"example.com/demo/pb\"\n\n"
            "func run() { c := pb.NewCartClient(conn); _ = c }\n"
        ),
    },
}

FIXTURES = {
    **CROSS_FILE,
    "c_cpp fixture": test_c_cpp_parser.FILES,
    "aspnet fixture": test_csharp_php_parsers.ASPNET_FILES,
    "laravel fixture": test_csharp_php_parsers.LARAVEL_FILES,
    "python and typescript fixture": test_end_to_end.FILES,
    "go fixture": test_go_parser.FILES,
    "java fixture": test_java_parser.SERVICE,
    "solidity fixture": test_solidity_parser.FILES,
    "terraform fixture": test_terraform_parser.FILES,
    "swift directives fixture": test_scanner_state.SWIFT_DIRECTIVE_FILES,
}

DIRECTORIES = {
    "sample repository": HERE.parents[1] / "examples" / "sample-repo",
    "text fixture": HERE / "fixtures" / "text_repo",
}


@pytest.fixture(autouse=True)
def no_persist(monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")


def dangling_edges(graph):
    """The edges (cross-stack ones included) with an end that is no node."""
    ids = {node["id"] for node in json.loads(graph.nodes_json())}
    return [e for e in json.loads(graph.edges_json()) if e["from"] not in ids or e["to"] not in ids]


def make_repository(root, name):
    if name in DIRECTORIES:
        shutil.copytree(DIRECTORIES[name], root)
    else:
        write_files(root, FIXTURES[name])
    return str(root)


@pytest.mark.parametrize("name", [*FIXTURES, *DIRECTORIES])
def test_every_edge_ends_at_a_node(tmp_path, name):
    repo = make_repository(tmp_path / "repo", name)
    full = t.generate(repo, False)
    assert dangling_edges(full) == []
    # Built again from the parse cache the first incremental build leaves.
    t.generate(repo)
    cached = t.generate(repo)
    assert dangling_edges(cached) == []
    assert json.loads(cached.edges_json()) == json.loads(full.edges_json())
    store = tmp_path / "store"
    full.save_to(str(store))
    loaded = t.load_from_gmap(str(store))
    assert dangling_edges(loaded) == []
    assert json.loads(loaded.edges_json()) == json.loads(full.edges_json())


def test_every_edge_ends_at_a_node_across_repositories(tmp_path):
    repos = [make_repository(tmp_path / f"repo{n}", name) for n, name in enumerate([*FIXTURES, *DIRECTORIES])]
    graph = t.generate_many(repos)
    assert graph.cross_edge_count() > 0
    assert dangling_edges(graph) == []
    graph.save_to(str(tmp_path / "store"))
    assert dangling_edges(t.load_from_gmap(str(tmp_path / "store"))) == []


CATEGORIES = {name: number for number, name in t.category_names()}


def test_references_resolve_where_the_repository_declares_the_target(tmp_path):
    # The cross-file fixtures reach what the repository declares, and make no
    # edge for what it does not.
    write_files(tmp_path / "typescript", CROSS_FILE["typescript"])
    typescript = edges_by_qname(tmp_path / "typescript")
    assert ("web::src::a::A", CATEGORIES["INHERITS_FROM"], "web::src::b::B") in typescript
    assert ("web::src::a::A", CATEGORIES["IMPLEMENTS"], "web::src::b::I") in typescript
    assert not [e for e in typescript if e[0] in ("web::src::a::C", "web::src::a::D") and e[1] != CATEGORIES["DEFINES"]]

    write_files(tmp_path / "java", {**CROSS_FILE["java"], "src/main/java/com/shop/repo/OrderRepository.java": (
        "package com.shop.repo;\n"
        "public interface OrderRepository extends JpaRepository<Order, Long> {}\n")})
    java = edges_by_qname(tmp_path / "java")
    accesses = sorted(e for e in java if e[1] == CATEGORIES["ACCESSES_DATA"])
    assert accesses == [("src::main::java::com::shop::repo::OrderRepository::OrderRepository",
                         CATEGORIES["ACCESSES_DATA"], "Order")]
