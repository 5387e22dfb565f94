"""Cross-stack pairing through the whole module: generate_many over small
repositories made in temporary directories, the cross edges the resolvers
add, and the queries that follow them (cross_stack_trace, blast_radius)."""

import json

import pytest

import tarnwick_py

CATEGORIES = {name: number for number, name in tarnwick_py.category_names()}

PYTHON_CLIENT = (
    "import requests\n\n\n"
    "def fetch_orders():\n"
    '    return requests.get("/api/orders")\n'
)

PYTHON_ROUTE = (
    "from fastapi import FastAPI\n\n"
    "app = FastAPI()\n\n\n"
    "@app.get('/orders')\n"
    "def list_orders():\n"
    "    return []\n"
)


@pytest.fixture(autouse=True)
def no_persist(monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")


def make_repo(root, files):
    root.mkdir()
    for rel, text in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return str(root)


def nodes_by_id(graph):
    return {node["id"]: node for node in json.loads(graph.nodes_json())}


def id_of(graph, qname):
    (node,) = [n for n in nodes_by_id(graph).values() if n["qname"] == qname]
    return node["id"]


def confidence_of(graph, qname):
    (node,) = [n for n in nodes_by_id(graph).values() if n["qname"] == qname]
    return node["confidence"]


def edges_of(graph, category):
    """(from, to) of every edge of the category."""
    return [(e["from"], e["to"]) for e in json.loads(graph.edges_json()) if e["category"] == CATEGORIES[category]]


@pytest.fixture
def python_services(tmp_path):
    """a: a Python client calling GET /api/orders; b: a decorator route GET /orders."""
    a = make_repo(tmp_path / "a", {"client.py": PYTHON_CLIENT})
    b = make_repo(tmp_path / "b", {"server.py": PYTHON_ROUTE})
    return a, b


def test_client_reaches_decorator_route_through_the_api_fallback(python_services):
    a, b = python_services
    graph = tarnwick_py.generate_many([a, b])
    # Built alone, each repository gives its nodes the same ids; there the
    # route has no client and ends Medium.
    client, server = tarnwick_py.generate(a), tarnwick_py.generate(b)
    assert edges_of(graph, "HTTP_CALLS") == [(id_of(client, "endpoint:GET:/api/orders"), id_of(server, "GET /orders"))]
    assert server.cross_edge_count() == 0
    assert confidence_of(server, "GET /orders") == "medium"
    # The pairing confirms both ends, so the post-link pass keeps them Strong.
    assert confidence_of(graph, "GET /orders") == "strong"
    assert confidence_of(graph, "endpoint:GET:/api/orders") == "strong"


def test_trace_and_blast_radius_cross_the_service_boundary(python_services):
    graph = tarnwick_py.generate_many(list(python_services))
    hops = [(h["depth"], h["mechanism"], h["cross_service"], h["from_qname"], h["to_qname"], h["to_kind"])
            for h in json.loads(graph.cross_stack_trace("client::fetch_orders"))]
    assert hops == [
        (1, "CALLS", False, "client::fetch_orders", "endpoint:GET:/api/orders", "ENDPOINT"),
        (2, "HTTP_CALLS", True, "endpoint:GET:/api/orders", "GET /orders", "ROUTE"),
        (3, "HANDLED_BY", False, "GET /orders", "server::list_orders", "FUNCTION"),
    ]
    reached = {(r["qname"], r["reason"], r["depth"])
               for r in json.loads(graph.blast_radius("server::list_orders", direction="backward"))}
    assert reached == {
        ("GET /orders", "HANDLED_BY", 1),
        ("endpoint:GET:/api/orders", "HTTP_CALLS", 2),
        ("client::fetch_orders", "CALLS", 3),
    }


def test_queue_names_pair_exactly(tmp_path):
    a = make_repo(tmp_path / "a", {"producer.py": "def publish(channel, body):\n    channel.basic_publish('Orders', body)\n"})
    b = make_repo(tmp_path / "b", {
        "lower.py": "# amqp\ndef listen(channel, handler):\n    channel.consume('orders', handler)\n",
        "upper.py": "# amqp\ndef listen(channel, handler):\n    channel.consume('Orders', handler)\n",
    })
    graph = tarnwick_py.generate_many([a, b])
    consumers = tarnwick_py.generate(b)
    # One consumer per file, both named after their queue; only the one
    # spelled like the producer's queue is reached.
    assert sorted(n["qname"] for n in nodes_by_id(consumers).values() if n["qname"].startswith("queue_")) == [
        "queue_consumer:Orders", "queue_consumer:orders"]
    assert edges_of(graph, "QUEUE_FLOWS") == [
        (id_of(tarnwick_py.generate(a), "queue_producer:Orders"), id_of(consumers, "queue_consumer:Orders"))]


def test_root_env_keys_are_shared_only_across_repositories(tmp_path):
    a = make_repo(tmp_path / "a", {".env": "DATABASE_URL=postgres://a\nONLY_A=1\n"})
    b = make_repo(tmp_path / "b", {".env": "DATABASE_URL=postgres://b\n"})
    graph = tarnwick_py.generate_many([a, b])
    alone = tarnwick_py.generate(a)
    assert edges_of(graph, "SHARES_CONFIG") == [
        (id_of(alone, "config:env:DATABASE_URL"), id_of(tarnwick_py.generate(b), "config:env:DATABASE_URL"))]
    assert edges_of(alone, "SHARES_CONFIG") == []


def test_images_pair_by_name_whatever_their_registry_and_never_through_scratch(tmp_path):
    # Two services whose final stage is the empty image, one pulled from a
    # registry with a port by the deployment that runs it: only the image
    # one builds and the other runs is shared.
    digest = "sha256:" + "0123456789abcdef" * 4
    cart = make_repo(tmp_path / "cart", {"Dockerfile": (
        "FROM golang:1.22 AS build\nRUN go build -o /cart .\nFROM scratch\nCOPY --from=build /cart /cart\n")})
    ads = make_repo(tmp_path / "ads", {"Dockerfile": "FROM scratch\nCOPY ads /ads\n"})
    deploy = make_repo(tmp_path / "deploy", {"k8s/cart.yaml": (
        "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: cart\nspec:\n  template:\n    spec:\n"
        f"      containers:\n      - name: cart\n        image: registry.local:5000/shop/cart@{digest}\n")})
    graph = tarnwick_py.generate_many([cart, ads, deploy])
    shared = edges_of(graph, "SHARES_INFRA_REF")
    assert shared == [(id_of(tarnwick_py.generate(cart), "infra:image:cart"),
                       id_of(tarnwick_py.generate(deploy), "infra:image:cart"))]


def test_one_table_in_three_repositories(tmp_path):
    model = "class Order(Base):\n    __tablename__ = 'orders'\n"
    repos = [make_repo(tmp_path / name, {"models.py": model}) for name in ("a", "b", "c")]
    graph = tarnwick_py.generate_many(repos)
    a, b, c = (id_of(tarnwick_py.generate(repo), "data_entity:sql:orders") for repo in repos)
    assert sorted(edges_of(graph, "SHARES_DATA_ENTITY")) == sorted([(a, b), (a, c), (b, c)])


def test_client_reaches_script_route_through_the_api_fallback(tmp_path):
    a = make_repo(tmp_path / "a", {"client.py": PYTHON_CLIENT})
    b = make_repo(tmp_path / "b", {"server.ts": (
        "import express from 'express';\n\n"
        "const router = express.Router();\n"
        "const h = (req, res) => res.json([]);\n"
        "router.get('/orders', h);\n")})
    graph = tarnwick_py.generate_many([a, b])
    server = tarnwick_py.generate(b)
    assert edges_of(graph, "HTTP_CALLS") == [
        (id_of(tarnwick_py.generate(a), "endpoint:GET:/api/orders"), id_of(server, "route:/orders"))]
    # Script routes are Medium; the edge cannot be stronger than its weaker end.
    assert confidence_of(graph, "route:/orders") == "medium"
    # A script route has no HANDLED_BY edge, so the trace ends at the route.
    hops = [(h["mechanism"], h["cross_service"], h["to_qname"])
            for h in json.loads(graph.cross_stack_trace("client::fetch_orders"))]
    assert hops == [("CALLS", False, "endpoint:GET:/api/orders"), ("HTTP_CALLS", True, "route:/orders")]


def test_go_client_stub_reaches_proto_service(tmp_path):
    a = make_repo(tmp_path / "a", {"proto/user.proto": (
        'syntax = "proto3";\n\nservice UserService {\n  rpc GetUser (UserRequest) returns (User);\n}\n')})
    b = make_repo(tmp_path / "b", {"client.go": (
        "package main\n\n"
        'import pb "example.com/users/pb"\n\n'
        "func main() {\n"
        "\tclient := pb.NewUserServiceClient(conn)\n"
        "\t_ = client\n"
        "}\n")})
    graph = tarnwick_py.generate_many([a, b])
    assert edges_of(graph, "GRPC_CALLS") == [
        (id_of(tarnwick_py.generate(b), "grpc_client:UserService"), id_of(tarnwick_py.generate(a), "grpc:UserService"))]


DEMO_SERVICES = ("CartService", "RecommendationService", "ProductCatalogService", "ShippingService",
                 "CurrencyService", "PaymentService", "EmailService", "CheckoutService", "AdService")


def shop_folders(tmp_path, registered):
    """cart (C#, its own Cart.proto), ads (Java, a copy of the whole demo.proto),
    catalog (Go, generated code only) and web (Go, calls cart and catalog).
    With `registered`, each of the first three hands its implementation to a
    server; without, the same code holds no registration."""
    cart_base = "Hipstershop.CartService.CartServiceBase" if registered else "object"
    ads_base = "hipstershop.AdServiceGrpc.AdServiceImplBase" if registered else "Object"
    catalog_call = "pb.RegisterProductCatalogServiceServer(srv, svc)" if registered else "_ = svc"
    demo_proto = 'syntax = "proto3";\npackage hipstershop;\n' + "".join(
        "service %s {\n  rpc Call(Request) returns (Response) {}\n}\n" % name for name in DEMO_SERVICES)
    cart = make_repo(tmp_path / "cart", {
        "Protos/Cart.proto": 'syntax = "proto3";\nservice CartService {\n'
                             "  rpc AddItem(AddItemRequest) returns (Empty) {}\n"
                             "  rpc GetCart(GetCartRequest) returns (Cart) {}\n}\n",
        "Services/CartService.cs": "using Grpc.Core;\n\nnamespace cartservice.services\n{\n"
                                   "    public class CartService : %s\n    {\n    }\n}\n" % cart_base,
        "Startup.cs": "namespace cartservice\n{\n    public class Startup\n    {\n"
                      "        public void Configure(IApplicationBuilder app)\n        {\n"
                      "            app.UseEndpoints(e => { e.MapGrpcService<CartService>(); });\n"
                      "        }\n    }\n}\n",
    })
    ads = make_repo(tmp_path / "ads", {
        "src/main/proto/demo.proto": demo_proto,
        "src/main/java/hipstershop/AdService.java":
            "package hipstershop;\n\npublic final class AdService {\n"
            "  private static class AdServiceImpl extends %s {\n  }\n}\n" % ads_base,
    })
    catalog = make_repo(tmp_path / "catalog", {
        "genproto/demo_grpc.pb.go": "package hipstershop\n\nfunc RegisterProductCatalogServiceServer("
                                    "s grpc.ServiceRegistrar, srv ProductCatalogServiceServer) {\n"
                                    "\ts.RegisterService(&desc, srv)\n}\n",
        "server.go": "package main\n\nfunc main() {\n\tsrv := grpc.NewServer()\n\tsvc := &productCatalog{}\n"
                     "\t%s\n\tsrv.Serve(lis)\n}\n" % catalog_call,
    })
    web = make_repo(tmp_path / "web", {
        "main.go": "package main\n\nfunc (fe *frontendServer) getCart() {\n"
                   "\tpb.NewCartServiceClient(fe.cartConn).GetCart(ctx, req)\n}\n\n"
                   "func (fe *frontendServer) getProducts() {\n"
                   "\tpb.NewProductCatalogServiceClient(fe.catalogConn).ListProducts(ctx, req)\n}\n",
    })
    return {"cart": cart, "ads": ads, "catalog": catalog, "web": web}


def grpc_calls_by_folder(folders):
    """The GRPC_CALLS edges of generate_many over the folders, each end as
    (folder, qname): built alone, each folder gives its nodes the same ids."""
    owner = {}
    for name, path in folders.items():
        for node in json.loads(tarnwick_py.generate(path).nodes_json()):
            owner[node["id"]] = (name, node["qname"])
    graph = tarnwick_py.generate_many(list(folders.values()))
    return sorted((owner[a], owner[b]) for a, b in edges_of(graph, "GRPC_CALLS")), graph


def test_grpc_clients_reach_the_folders_that_implement_their_service(tmp_path):
    calls, graph = grpc_calls_by_folder(shop_folders(tmp_path, registered=True))
    assert calls == [
        (("web", "grpc_client:CartService"), ("cart", "grpc:CartService")),
        (("web", "grpc_client:ProductCatalogService"), ("catalog", "grpc:ProductCatalogService")),
    ]
    services = sorted(n["qname"] for n in nodes_by_id(graph).values() if n["qname"].startswith("grpc:"))
    # One node per folder and name: ads' nine declarations (AdService also
    # implemented), cart's, and catalog's from its registration alone.
    assert services == sorted(["grpc:" + name for name in DEMO_SERVICES]
                              + ["grpc:CartService", "grpc:ProductCatalogService"])


def test_without_registrations_grpc_clients_reach_every_declaration(tmp_path):
    calls, graph = grpc_calls_by_folder(shop_folders(tmp_path, registered=False))
    assert calls == [
        (("web", "grpc_client:CartService"), ("ads", "grpc:CartService")),
        (("web", "grpc_client:CartService"), ("cart", "grpc:CartService")),
        (("web", "grpc_client:ProductCatalogService"), ("ads", "grpc:ProductCatalogService")),
    ]
