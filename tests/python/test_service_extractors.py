"""The service extractors seen from Python: generate finds queues, events and
CLI commands in every code file, whatever its language, and images and
configuration keys in Dockerfiles and Kubernetes manifests."""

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


def test_generate_reads_every_stage_and_every_env_entry(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    write_files(tmp_path, {
        # A Go program built into the official mongo image, in a folder named
        # like it; a service whose base is an ARG default; a plain one.
        "mongo/Dockerfile": "FROM golang:1.22 AS build\nRUN go build -o /seed .\n"
                            "FROM mongo:5\nCOPY --from=build /seed /usr/local/bin/\n",
        "api/Dockerfile": "ARG BASE=python:3.12-slim\nFROM --platform=$BUILDPLATFORM ${BASE} AS base\n"
                          "FROM base\nRUN pip install flask\n",
        "web/Dockerfile": "FROM \\\n    node:20@sha256:0123abcd AS deps\nFROM nginx:1.25\n",
        "k8s/api.yaml": "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: api\nspec:\n  template:\n"
                        "    spec:\n      containers:\n      - name: api\n        image: api:1\n        env:\n"
                        "        - name: LOG_LEVEL\n"
                        "        - name: DB_HOST   # the database\n"
                        "        # - name: OLD_FLAG\n"
                        "        - {name: DB_PORT, value: \"27017\"}\n"
                        "        - name: DB_USER\n"
                        "          valueFrom: {secretKeyRef: {name: db-secret, key: user}}\n"
                        "      - name: sidecar\n        image: proxy:1\n"
                        "        env: [{name: PROXY_PORT, value: \"8080\"},\n"
                        "              {name: PROXY_MODE, value: tcp}]\n",
    })
    graph = t.generate(str(tmp_path), False)
    nodes = json.loads(graph.nodes_json())
    names = {n["id"]: n["qname"] for n in nodes}
    kinds = {n["qname"]: KINDS_BY_NUMBER[n["kind"]] for n in nodes}
    categories = dict(t.category_names())
    references = {(names[e["from"]], names[e["to"]]) for e in json.loads(graph.edges_json())
                  if categories[e["category"]] == "INFRA_REFERENCES"}
    assert {q for q, kind in kinds.items() if kind == "CONFIG_KEY"} == {
        "config:env:LOG_LEVEL", "config:env:DB_HOST", "config:env:DB_PORT", "config:env:DB_USER",
        "config:env:PROXY_PORT", "config:env:PROXY_MODE"}
    assert {(a, b) for a, b in references if not a.startswith("infra:deployment")} == {
        ("infra:image:mongo/Dockerfile", "infra:image:golang"),
        ("infra:image:mongo/Dockerfile", "infra:image:mongo"),
        ("infra:image:api", "infra:image:python"),
        ("infra:image:web", "infra:image:node"),
        ("infra:image:web", "infra:image:nginx"),
    }


def test_generate_reads_a_helm_chart_registry_ports_digests_and_here_documents(tmp_path, monkeypatch):
    # A demo's deployment: a Helm chart whose names and images are templates
    # beside a plain manifest; images behind a registry with a port, by
    # digest and anchored; Dockerfiles with a scratch final stage and
    # here-documents whose lines read like instructions.
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    digest = "sha256:" + "0123456789abcdef" * 4
    write_files(tmp_path, {
        "chart/templates/cart.yaml": "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n"
                                     "  name: {{ .Values.cartService.name }}\nspec:\n  template:\n    spec:\n"
                                     "      containers:\n      - name: server\n"
                                     "        image: {{ .Values.images.repository }}/cartservice:{{ .Values.tag }}\n"
                                     "---\napiVersion: v1\nkind: Service\nmetadata:\n"
                                     "  name: \"{{ .Values.cartService.name }}\"\n",
        "k8s/redis.yaml": "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: redis-cart\nspec:\n  template:\n"
                          "    spec:\n      containers:\n      - name: redis\n"
                          f"        image: localhost:5000/cache/redis@{digest}\n        env:\n"
                          "        - &maxmem {name: REDIS_MAXMEMORY, value: 256mb}\n",
        "docker-compose.yml": "services:\n  cart:\n    image: registry.local:5000/shop/cartservice:1.0\n"
                              "  db:\n    image: &pg postgres:16\n",
        "cartservice/Dockerfile": "FROM golang:1.22 AS build\nRUN <<EOF\ngo build -o /cart .\nEOF\n"
                                  "FROM scratch\nCOPY --from=build /cart /cart\n",
        "db/Dockerfile": "FROM postgres:16\nCOPY <<EOF /docker-entrypoint-initdb.d/init.sql\n"
                         "SELECT name\nFROM users;\nEOF\n",
    })
    graph = t.generate(str(tmp_path), False)
    nodes = json.loads(graph.nodes_json())
    names = {n["id"]: n["qname"] for n in nodes}
    categories = dict(t.category_names())
    infra = {n["qname"] for n in nodes if KINDS_BY_NUMBER[n["kind"]] == "INFRA_RESOURCE"}
    references = {(names[e["from"]], names[e["to"]]) for e in json.loads(graph.edges_json())
                  if categories[e["category"]] == "INFRA_REFERENCES"}
    assert infra == {
        "infra:image:cartservice", "infra:deployment:redis-cart", "infra:image:redis", "infra:service:cart",
        "infra:service:db", "infra:image:postgres", "infra:image:golang", "infra:image:db"}
    assert references == {
        ("infra:deployment:redis-cart", "infra:image:redis"),
        ("infra:service:cart", "infra:image:cartservice"),
        ("infra:service:db", "infra:image:postgres"),
        ("infra:image:cartservice", "infra:image:golang"),
        ("infra:image:db", "infra:image:postgres"),
    }
    assert "config:env:REDIS_MAXMEMORY" in set(names.values())


# An observability stack's Compose file and its manifests, written as YAML
# allows: comments after values and headers, anchored and quoted service keys
# and env entries; each beside its plain neighbour. A Dockerfile whose ENV
# and ARG values hold a '#'.
YAML_SHAPES_REPOSITORY = {
    "k8s/web.yaml": "apiVersion: apps/v1\nkind: Deployment # the front\nmetadata:\n  name: &n web\nspec:\n"
                    "  template:\n    spec:\n      containers:\n      - name: server\n"
                    "        image: nginx:1.25 # pinned\n        env:\n        - name: &e E02_A\n"
                    "        - name: E02_PLAIN\n"
                    "---\napiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: plain\nspec:\n  template:\n"
                    "    spec:\n      containers:\n      - name: cache\n        image: redis:7\n"
                    "---\nkind: Job\nmetadata:\n  name: tail\nimage: &",
    "docker-compose.yml": "services: # the stack\n"
                          "  grafana: &grafana\n    image: grafana/grafana:10.2.0 # pinned\n    environment:\n"
                          "      - \"GF_INSTALL_PLUGINS=grafana-piechart-panel,grafana-clock-panel\"\n"
                          "      - &e F01_A=1\n      - F01_PLAIN=1\n"
                          "  \"prometheus\":\n    image: prom/prometheus:v2.48.0\n"
                          "  loki:\n    image: grafana/loki:2.9.0\n",
    "api/Dockerfile": "FROM python:3.12\nENV URL=http://h/#x B=2\nENV PLAIN=1\n",
    "tools/Dockerfile": "ARG URL=http://h/#x BASE=alpine:3.19\nFROM ${BASE}\n",
}


def test_generate_reads_yaml_values_and_dockerfile_instructions_as_written(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    write_files(tmp_path, YAML_SHAPES_REPOSITORY)
    graph = t.generate(str(tmp_path), False)
    nodes = json.loads(graph.nodes_json())
    names = {n["id"]: n["qname"] for n in nodes}
    categories = dict(t.category_names())
    infra = {n["qname"] for n in nodes if KINDS_BY_NUMBER[n["kind"]] == "INFRA_RESOURCE"}
    keys = {n["qname"] for n in nodes if KINDS_BY_NUMBER[n["kind"]] == "CONFIG_KEY"}
    references = {(names[e["from"]], names[e["to"]]) for e in json.loads(graph.edges_json())
                  if categories[e["category"]] == "INFRA_REFERENCES"}
    assert infra == {
        "infra:deployment:web", "infra:image:nginx", "infra:deployment:plain", "infra:image:redis", "infra:job:tail",
        "infra:service:grafana", "infra:image:grafana", "infra:service:prometheus", "infra:image:prometheus",
        "infra:service:loki", "infra:image:loki", "infra:image:api", "infra:image:python", "infra:image:tools",
        "infra:image:alpine"}
    assert references == {
        ("infra:deployment:web", "infra:image:nginx"),
        ("infra:deployment:plain", "infra:image:redis"),
        ("infra:service:grafana", "infra:image:grafana"),
        ("infra:service:prometheus", "infra:image:prometheus"),
        ("infra:service:loki", "infra:image:loki"),
        ("infra:image:api", "infra:image:python"),
        ("infra:image:tools", "infra:image:alpine"),
    }
    assert keys == {
        "config:env:E02_A", "config:env:E02_PLAIN", "config:env:GF_INSTALL_PLUGINS", "config:env:F01_A",
        "config:env:F01_PLAIN", "config:env:URL", "config:env:B", "config:env:PLAIN"}
