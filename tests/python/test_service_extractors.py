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


def test_generated_protocol_files_give_no_clients_routes_or_endpoints(tmp_path, monkeypatch):
    # Generated stubs define a client class per service and name every
    # service path; only hand-written code that calls a stub is a client.
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    stubs = ("class CartServiceStub(object):\n    def __init__(self, channel):\n"
             "        self.AddItem = channel.unary_unary('/demo.CartService/AddItem')\n\n"
             "class AdServiceStub(object):\n    pass\n\n"
             "def serve():\n    return AdServiceStub(channel)\n\n"
             "@app.get('/generated')\ndef generated():\n    requests.get('http://x/generated-call')\n")
    write_files(tmp_path, {
        "gen/demo_pb2_grpc.py": stubs,
        "gen/demo_pb2.py": stubs.replace("Cart", "Pay"),
        "gen/web/demo.pb.ts": "const c = new CatalogServiceClient(url);\n"
                              "app.get('/generated-ts', (req, res) => res.send(1));\n",
        "cart/client.py": "from gen import demo_pb2_grpc\n"
                          "stub = demo_pb2_grpc.CartServiceStub(channel)\n"
                          "@app.get('/cart')\ndef cart():\n    requests.get('http://x/api/items')\n",
    })
    graph = t.generate(str(tmp_path), False)
    found = {(KINDS_BY_NUMBER[n["kind"]], n["qname"]) for n in json.loads(graph.nodes_json())
             if KINDS_BY_NUMBER[n["kind"]] in ("GRPC_CLIENT", "ROUTE", "ENDPOINT")}
    assert found == {
        ("GRPC_CLIENT", "grpc_client:CartService"),
        ("ROUTE", "GET /cart"),
        ("ENDPOINT", "endpoint:GET:/api/items"),
    }
