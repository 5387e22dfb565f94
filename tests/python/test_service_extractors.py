"""The queue, event and CLI extractors seen from Python: generate finds them
in every code file, whatever its language."""

import json

import tarnwick_py as t

from repo_files import KINDS_BY_NUMBER, write_files


def test_generate_finds_queue_event_and_cli_nodes(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    write_files(tmp_path, {
        "tasks.py": "@shared_task\ndef send(): pass\n",
        "worker.py": "import amqplib\nchannel.consume('orders', handler)\n",
        "web/bus.ts": "bus.emit('user.created', u)\nbus.on('user.created', f)\n",
        "cmd/root.go": 'package cmd\n\nvar c = &cobra.Command{Use: "serve"}\n'
                       'func run() { exec.Command("git", "log") }\n',
    })
    graph = t.generate(str(tmp_path), False)
    found = {(KINDS_BY_NUMBER[n["kind"]], n["qname"], n["name"], n["confidence"])
             for n in json.loads(graph.nodes_json())}
    assert {
        ("QUEUE_CONSUMER", "queue_consumer:celery", "celery", "medium"),
        ("QUEUE_CONSUMER", "queue_consumer:orders", "orders", "medium"),
        ("EVENT_EMITTER", "event_emit:user.created", "user.created", "weak"),
        ("EVENT_HANDLER", "event_handle:user.created", "user.created", "weak"),
        ("CLI_COMMAND", "cli:serve", "serve", "strong"),
        ("CLI_INVOCATION", "cli_invoke:git", "git", "medium"),
    } <= found


def test_generate_finds_grpc_websocket_and_graphql_nodes(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    write_files(tmp_path, {
        "proto/user.proto": 'syntax = "proto3";\nservice UserService {\n'
                            "  rpc GetUser(GetUserRequest) returns (User);\n"
                            "  rpc ListUsers(ListUsersRequest) returns (stream User);\n"
                            "  rpc DeleteUser(DeleteUserRequest) returns (Empty);\n}\n",
        "client.py": "import user_pb2_grpc\nstub = user_pb2_grpc.UserServiceStub(channel)\n",
        "web/live.ts": "const s = new WebSocket('wss://api.example.com/live/feed');\n"
                       "const Q = gql`query GetUser($id: ID!) { user(id: $id) { id } }`;\n",
        "server/gateway.ts": "@WebSocketGateway()\nexport class G {\n  @Query(() => User)\n"
                             "  async user(id: string) { return null; }\n}\n",
    })
    graph = t.generate(str(tmp_path), False)
    found = {(KINDS_BY_NUMBER[n["kind"]], n["qname"], n["name"], n["confidence"])
             for n in json.loads(graph.nodes_json())}
    assert {
        ("GRPC_SERVICE", "grpc:UserService", "UserService", "strong"),
        ("GRPC_CLIENT", "grpc_client:UserService", "UserService", "medium"),
        ("WS_CLIENT", "ws_client:/live/feed", "/live/feed", "medium"),
        ("WS_HANDLER", "ws:default", "default", "medium"),
        ("GRAPHQL_OPERATION", "graphql_op:GetUser", "GetUser", "strong"),
        ("GRAPHQL_RESOLVER", "graphql_resolver:Query", "Query", "medium"),
        ("GRAPHQL_RESOLVER", "graphql_resolver:user", "user", "medium"),
    } <= found
