#!/usr/bin/env python3
"""Writes copies of a synthetic polyglot repository for the resolver benchmark.

Each copy "<out>/copy-<k>" holds the same UNITS service units, so every name
is shared by all copies and the cross-stack resolvers pair and link across
repositories as well as inside each one. A unit is

  svc/unit_<u>.py   a decorator route, an HTTP client call reaching another
                    unit's route through the "/api/v1" fallback, a table
                    entity, an environment read, a queue producer and
                    consumer, an event emitter and handler
  web/unit_<u>.ts   a script route, fetch calls, a WebSocket client, a
                    GraphQL document and resolver
  proto/unit_<u>.proto  a gRPC service, called from the Python unit

plus one root ".env" with a key per unit and a package manifest.

    python bench/make_polyglot.py OUT_DIR --units 1000 --copies 4
"""

from __future__ import annotations

import argparse
import shutil
from pathlib import Path


def python_unit(u: int, units: int) -> str:
    other = (u * 7 + 1) % units
    return (
        "# amqp worker\n"
        "import os\n\n"
        "import requests\n"
        "from fastapi import FastAPI\n"
        "from sqlalchemy.orm import declarative_base\n\n"
        "app = FastAPI()\n"
        "Base = declarative_base()\n"
        f'DATABASE_URL = os.environ.get("UNIT_{u}_DATABASE_URL")\n\n\n'
        f"class Order{u}(Base):\n"
        f"    __tablename__ = 'orders_{u}'\n\n\n"
        f"@app.get('/items_{u}/{{item_id}}')\n"
        f"def get_item_{u}(item_id):\n"
        f"    channel.basic_publish('jobs_{u}', body=item_id)\n"
        f"    bus.emit('item_{u}.read', item_id)\n"
        "    return {}\n\n\n"
        f"def call_unit_{other}(item_id):\n"
        f'    return requests.get(f"/api/v1/items_{other}/{{item_id}}")\n\n\n'
        f"def work_{u}(handler):\n"
        f"    channel.consume('jobs_{u}', handler)\n"
        f"    bus.on('item_{u}.read', handler)\n"
        f"    return unit{u}_pb2_grpc.Unit{u}ServiceStub(channel)\n"
    )


def typescript_unit(u: int, units: int) -> str:
    other = (u * 13 + 5) % units
    return (
        "import express from 'express';\n\n"
        "const router = express.Router();\n\n"
        f"router.get('/orders_{u}', async (req, res) => res.json([]));\n"
        f"router.post('/orders_{u}/:orderId', async (req, res) => res.json({{}}));\n\n"
        f"export async function loadOrders{u}() {{\n"
        f"  const socket = new WebSocket('wss://example.test/live/room_{u}');\n"
        f"  await fetch('/api/orders_{other}');\n"
        f"  return fetch(`/api/items_{u}/${{socket.url}}`);\n"
        "}\n\n"
        f"export const GET_ORDER_{u} = gql`query GetOrder{u}($id: ID!) {{ order{u}(id: $id) {{ id }} }}`;\n\n"
        "@Resolver()\n"
        f"export class Order{u}Resolver {{\n"
        f"  @Query(() => String)\n"
        f"  order{u}() {{ return ''; }}\n"
        "}\n"
    )


def proto_unit(u: int) -> str:
    return (
        'syntax = "proto3";\n\n'
        f"package unit{u};\n\n"
        f"service Unit{u}Service {{\n"
        "  rpc Get (Request) returns (Reply);\n"
        "}\n\n"
        "message Request { string id = 1; }\n"
        "message Reply { string id = 1; }\n"
    )


def write_copy(root: Path, units: int) -> None:
    for folder in ("svc", "web", "proto"):
        (root / folder).mkdir(parents=True, exist_ok=True)
    for u in range(units):
        (root / "svc" / f"unit_{u}.py").write_text(python_unit(u, units))
        (root / "web" / f"unit_{u}.ts").write_text(typescript_unit(u, units))
        (root / "proto" / f"unit_{u}.proto").write_text(proto_unit(u))
    (root / ".env").write_text("".join(f"UNIT_{u}_DATABASE_URL=postgres://db/{u}\n" for u in range(units)))
    (root / "requirements.txt").write_text("fastapi==0.110.0\nrequests==2.31.0\nsqlalchemy==2.0.29\n")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=Path)
    parser.add_argument("--units", type=int, default=1000)
    parser.add_argument("--copies", type=int, default=4)
    args = parser.parse_args()
    shutil.rmtree(args.out, ignore_errors=True)
    for k in range(args.copies):
        write_copy(args.out / f"copy-{k}", args.units)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
