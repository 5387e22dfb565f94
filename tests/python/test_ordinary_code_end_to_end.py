"""A whole build of a small repository whose files hold ordinary code that the
extractor and parser rules once misread (a method named ratio, an HTTP
request, comments and imports, test doubles, generated stubs, Java
declarations and annotations, a base class from a GraphQL library, short
namespaces, guarded clauses, reader metadata, non-breaking spaces), each
beside the form the rule is there to find. The graph is checked whole: every
node and every edge, nothing more."""

import json

import tarnwick_py as t

from repo_files import KINDS_BY_NUMBER, write_files

NBSP = "\u00a0"

FILES = {
    "app/stats.py": (
        "import grpc\n"
        "from unittest.mock import patch\n\n"
        "from gen import demo_pb2_grpc\n\n"
        'PATH = "/stats"\n\n\n'
        "# select the rows from the typing module\n"
        "def ratio(a, b):\n"
        "    return a.ratio(b)\n\n\n"
        "def fetch(http):\n"
        '    return http.request("GET", "/x")\n\n\n'
        "def orders(db):\n"
        '    return db.execute("SELECT * FROM orders")\n\n\n'
        "def live(socket):\n"
        '    return socket.io("wss://chat.example.com/live")\n\n\n'
        "def scenario(run):\n"
        "    return run.httpScenario(1)\n\n\n"
        "def cart(channel):\n"
        "    return demo_pb2_grpc.CartServiceStub(channel)\n\n\n"
        "@patch('random.randint')\n"
        "def test_roll(randint):\n"
        "    return randint\n\n\n"
        "@mock.patch('bcrypt.checkpw')\n"
        "def test_check(checkpw):\n"
        "    return checkpw\n\n\n"
        "@app.route(PATH, methods=['POST'])\n"
        "def post_stats():\n"
        "    return ratio(1, 2)\n\n\n"
        "@bp.route('/login', methods=['POST'])\n"
        "def login():\n"
        "    return None\n\n\n"
        "@app.patch('/x')\n"
        "def patch_x():\n"
        "    return fetch(None)\n"),
    "gen/demo_pb2_grpc.py": (
        '"""Client and server classes corresponding to protobuf-defined services."""\n'
        "import grpc\n\n\n"
        "class CartServiceStub(object):\n"
        "    def __init__(self, channel):\n"
        "        self.AddItem = channel.unary_unary('/hipstershop.CartService/AddItem')\n\n\n"
        "class AdServiceStub(object):\n"
        "    def __init__(self, channel):\n"
        "        self.GetAds = channel.unary_unary('/hipstershop.AdService/GetAds')\n"),
    "java/OwnerResource.java": (
        "package shop;\n\n"
        "@RestController\n"
        '@RequestMapping("/owners")\n'
        "public class OwnerResource {\n"
        "    public CustomersServiceClient(WebClient.Builder b) {}\n\n"
        '    @Query("SELECT o FROM Owner o WHERE o.name = :name")\n'
        "    Owner byName(String name) { return null; }\n\n"
        '    @GetMapping("/{ownerId}")\n'
        '    Owner findOwner(@PathVariable("ownerId") int ownerId) { return null; }\n\n'
        "    @PostMapping\n"
        "    Owner create(Owner owner) {\n"
        '        log.info("saving");\n'
        "        return owner;\n"
        "    }\n\n"
        '    @Path("/x")\n'
        "    Owner legacy() { return new VetsServiceClient(null).owner(); }\n"
        "}\n"),
    "app/schema.py": (
        "import graphene\n\n\n"
        "class Query(graphene.ObjectType):\n"
        "    hello = graphene.String()\n\n"
        "    def resolve_hello(self, info):\n"
        '        return "hi"\n\n\n'
        "def list_orders(client):\n"
        '    return client.query(gql("query ListOrders { orders { id } }"))\n'),
    "cs/Util.cs": (
        "namespace Shop { class Cart {} }\n"
        "namespace Shop.Orders { class Order {} }\n"),
    "ex/ctl.ex": (
        "defmodule Web.Ctl do\n"
        "  def redirect(conn, opts) when is_list(opts) do\n"
        "    put_status(conn, 302)\n"
        "  end\n\n"
        "  def show(conn, _params) do\n"
        "    redirect(conn, [])\n"
        "  end\n"
        "end\n"),
    "clj/core.clj": (
        "(ns clj.core)\n\n"
        "(def ^:private store (atom {}))\n\n"
        "(defn handler [req] (swap! store assoc :last req))\n"),
    "Dockerfile": (
        f"FROM alpine{NBSP}AS build\n"
        f"ENV KEY{NBSP}value\n"
        "FROM debian:12 AS run\n"
        "ENV PORT=8080\n"),
}

# (kind, qualified name, short name) of every node.
NODES = {
    # app/stats.py: the functions and the constant; a SQL table named in a
    # string, a gRPC client by the hand-written stub call, the HTTP endpoint
    # of http.request, and routes only from decorators whose literal is a
    # path. Its socket.io( call is no WebSocket client: the file imports no
    # socket.io client.
    ("MODULE", "app::stats", "stats"),
    ("STATE_VAR", "app::stats::PATH", "PATH"),
    ("FUNCTION", "app::stats::ratio", "ratio"),
    ("FUNCTION", "app::stats::fetch", "fetch"),
    ("FUNCTION", "app::stats::orders", "orders"),
    ("FUNCTION", "app::stats::live", "live"),
    ("FUNCTION", "app::stats::scenario", "scenario"),
    ("FUNCTION", "app::stats::cart", "cart"),
    ("FUNCTION", "app::stats::test_roll", "test_roll"),
    ("FUNCTION", "app::stats::test_check", "test_check"),
    ("FUNCTION", "app::stats::post_stats", "post_stats"),
    ("FUNCTION", "app::stats::login", "login"),
    ("FUNCTION", "app::stats::patch_x", "patch_x"),
    ("DATA_ENTITY", "data_entity:sql:orders", "orders"),
    ("GRPC_CLIENT", "grpc_client:CartService", "CartService"),
    ("ENDPOINT", "endpoint:GET:/x", "GET /x"),
    ("ROUTE", "POST /login", "POST /login"),
    ("ROUTE", "PATCH /x", "PATCH /x"),
    # gen/demo_pb2_grpc.py: classes and attributes only, no gRPC client.
    ("MODULE", "gen::demo_pb2_grpc", "demo_pb2_grpc"),
    ("CLASS", "gen::demo_pb2_grpc::CartServiceStub", "CartServiceStub"),
    ("METHOD", "gen::demo_pb2_grpc::CartServiceStub::__init__", "__init__"),
    ("ATTRIBUTE", "gen::demo_pb2_grpc::CartServiceStub::AddItem", "AddItem"),
    ("CLASS", "gen::demo_pb2_grpc::AdServiceStub", "AdServiceStub"),
    ("METHOD", "gen::demo_pb2_grpc::AdServiceStub::__init__", "__init__"),
    ("ATTRIBUTE", "gen::demo_pb2_grpc::AdServiceStub::GetAds", "GetAds"),
    # java/OwnerResource.java: the gRPC client of the `new` expression, not
    # of the declaration; the table of the @Query string, no resolver; routes
    # from the mapping annotations' own arguments joined to the class's
    # prefix (the bare @PostMapping maps the prefix itself), none from
    # @PathVariable.
    ("MODULE", "java::OwnerResource", "OwnerResource"),
    ("CLASS", "java::OwnerResource::OwnerResource", "OwnerResource"),
    ("SERVICE", "java::OwnerResource::OwnerResource", "OwnerResource"),
    ("METHOD", "java::OwnerResource::OwnerResource::CustomersServiceClient", "CustomersServiceClient"),
    ("METHOD", "java::OwnerResource::OwnerResource::byName", "byName"),
    ("METHOD", "java::OwnerResource::OwnerResource::findOwner", "findOwner"),
    ("METHOD", "java::OwnerResource::OwnerResource::create", "create"),
    ("METHOD", "java::OwnerResource::OwnerResource::legacy", "legacy"),
    ("GRPC_CLIENT", "grpc_client:VetsService", "VetsService"),
    ("DATA_ENTITY", "data_entity:sql:Owner", "Owner"),
    ("ROUTE", "ANY /owners", "ANY /owners"),
    ("ROUTE", "GET /owners/{ownerId}", "GET /owners/{ownerId}"),
    ("ROUTE", "POST /owners", "POST /owners"),
    ("ROUTE", "ANY /owners/x", "ANY /owners/x"),
    # app/schema.py: the graphene type block's resolver marker, and the
    # operation of the client call that sends a gql document.
    ("MODULE", "app::schema", "schema"),
    ("CLASS", "app::schema::Query", "Query"),
    ("ATTRIBUTE", "app::schema::Query::hello", "hello"),
    ("METHOD", "app::schema::Query::resolve_hello", "resolve_hello"),
    ("FUNCTION", "app::schema::list_orders", "list_orders"),
    ("GRAPHQL_RESOLVER", "graphql_resolver:ObjectType", "ObjectType"),
    ("GRAPHQL_OPERATION", "graphql_op:ListOrders", "ListOrders"),
    # cs/Util.cs: namespaces named by their last segment, whole.
    ("MODULE", "cs::Util", "Util"),
    ("PACKAGE", "Shop", "Shop"),
    ("CLASS", "Shop::Cart", "Cart"),
    ("PACKAGE", "Shop::Orders", "Orders"),
    ("CLASS", "Shop::Orders::Order", "Order"),
    # ex/ctl.ex: the guarded clause is a function like the unguarded one.
    ("MODULE", "ex::ctl", "ctl"),
    ("PACKAGE", "ex::ctl::Web.Ctl", "Ctl"),
    ("FUNCTION", "ex::ctl::Web.Ctl::redirect", "redirect"),
    ("FUNCTION", "ex::ctl::Web.Ctl::show", "show"),
    # clj/core.clj: names without their reader metadata.
    ("MODULE", "clj::core", "core"),
    ("FUNCTION", "clj::core::store", "store"),
    ("FUNCTION", "clj::core::handler", "handler"),
    # Dockerfile: words split at the non-breaking spaces too; at the root it
    # builds the repository folder's image, from the images of both stages.
    ("MODULE", "Dockerfile", "Dockerfile"),
    ("INFRA_RESOURCE", "infra:image:shop", "shop"),
    ("INFRA_RESOURCE", "infra:image:alpine", "alpine"),
    ("INFRA_RESOURCE", "infra:image:debian", "debian"),
    ("CONFIG_KEY", "config:env:KEY", "KEY"),
    ("CONFIG_KEY", "config:env:PORT", "PORT"),
}

STATS = ("MODULE", "app::stats")
STUBS = ("MODULE", "gen::demo_pb2_grpc")
CART_STUB = ("CLASS", "gen::demo_pb2_grpc::CartServiceStub")
AD_STUB = ("CLASS", "gen::demo_pb2_grpc::AdServiceStub")
JAVA = ("MODULE", "java::OwnerResource")
OWNERS = ("CLASS", "java::OwnerResource::OwnerResource")
OWNERS_SERVICE = ("SERVICE", "java::OwnerResource::OwnerResource")
SCHEMA = ("MODULE", "app::schema")
QUERY = ("CLASS", "app::schema::Query")
CTL = ("PACKAGE", "ex::ctl::Web.Ctl")
CLJ = ("MODULE", "clj::core")
DOCKERFILE = ("MODULE", "Dockerfile")


def stats(name):
    return ("FUNCTION", "app::stats::" + name)


def owners(name):
    return ("METHOD", "java::OwnerResource::OwnerResource::" + name)


OWNER_METHODS = ("CustomersServiceClient", "byName", "findOwner", "create", "legacy")


def ctl(name):
    return ("FUNCTION", "ex::ctl::Web.Ctl::" + name)


# (category, from, to) of every edge, ends as (kind, qualified name).
EDGES = {
    # app/stats.py
    *{("DEFINES", STATS, stats(name)) for name in (
        "ratio", "fetch", "orders", "live", "scenario", "cart", "test_roll", "test_check", "post_stats",
        "login", "patch_x")},
    ("DEFINES", STATS, ("STATE_VAR", "app::stats::PATH")),
    ("IMPORTS", STATS, STUBS),
    ("CALLS", stats("cart"), CART_STUB),
    ("CALLS", stats("fetch"), ("ENDPOINT", "endpoint:GET:/x")),
    ("CALLS", stats("patch_x"), stats("fetch")),
    ("CALLS", stats("post_stats"), stats("ratio")),
    ("HANDLED_BY", ("ROUTE", "POST /login"), stats("login")),
    ("HANDLED_BY", ("ROUTE", "PATCH /x"), stats("patch_x")),
    ("ACCESSES_DATA", STATS, ("DATA_ENTITY", "data_entity:sql:orders")),
    # gen/demo_pb2_grpc.py
    ("DEFINES", STUBS, CART_STUB),
    ("DEFINES", STUBS, AD_STUB),
    ("DEFINES", CART_STUB, ("METHOD", "gen::demo_pb2_grpc::CartServiceStub::__init__")),
    ("DEFINES", AD_STUB, ("METHOD", "gen::demo_pb2_grpc::AdServiceStub::__init__")),
    ("HAS_ATTRIBUTE", CART_STUB, ("ATTRIBUTE", "gen::demo_pb2_grpc::CartServiceStub::AddItem")),
    ("HAS_ATTRIBUTE", AD_STUB, ("ATTRIBUTE", "gen::demo_pb2_grpc::AdServiceStub::GetAds")),
    # java/OwnerResource.java
    ("DEFINES", JAVA, OWNERS),
    *{("DEFINES", OWNERS, owners(name)) for name in OWNER_METHODS},
    *{("CONTAINS", OWNERS_SERVICE, owners(name)) for name in OWNER_METHODS},
    ("ACCESSES_DATA", JAVA, ("DATA_ENTITY", "data_entity:sql:Owner")),
    ("HANDLED_BY", ("ROUTE", "ANY /owners"), OWNERS),
    ("HANDLED_BY", ("ROUTE", "GET /owners/{ownerId}"), OWNERS),
    ("HANDLED_BY", ("ROUTE", "GET /owners/{ownerId}"), owners("findOwner")),
    ("HANDLED_BY", ("ROUTE", "POST /owners"), OWNERS),
    ("HANDLED_BY", ("ROUTE", "POST /owners"), owners("create")),
    ("HANDLED_BY", ("ROUTE", "ANY /owners/x"), OWNERS),
    ("HANDLED_BY", ("ROUTE", "ANY /owners/x"), owners("legacy")),
    # app/schema.py: no INHERITS_FROM to the resolver marker named ObjectType.
    ("DEFINES", SCHEMA, QUERY),
    ("DEFINES", SCHEMA, ("FUNCTION", "app::schema::list_orders")),
    ("DEFINES", QUERY, ("METHOD", "app::schema::Query::resolve_hello")),
    ("HAS_ATTRIBUTE", QUERY, ("ATTRIBUTE", "app::schema::Query::hello")),
    # cs/Util.cs
    ("CONTAINS", ("MODULE", "cs::Util"), ("PACKAGE", "Shop")),
    ("CONTAINS", ("MODULE", "cs::Util"), ("PACKAGE", "Shop::Orders")),
    ("DEFINES", ("PACKAGE", "Shop"), ("CLASS", "Shop::Cart")),
    ("DEFINES", ("PACKAGE", "Shop::Orders"), ("CLASS", "Shop::Orders::Order")),
    # ex/ctl.ex: show's call reaches the guarded redirect.
    ("CONTAINS", ("MODULE", "ex::ctl"), CTL),
    ("DEFINES", CTL, ctl("redirect")),
    ("DEFINES", CTL, ctl("show")),
    ("CALLS", ctl("show"), ctl("redirect")),
    # clj/core.clj
    ("DEFINES", CLJ, ("FUNCTION", "clj::core::store")),
    ("DEFINES", CLJ, ("FUNCTION", "clj::core::handler")),
    # Dockerfile
    ("DEFINES", DOCKERFILE, ("INFRA_RESOURCE", "infra:image:shop")),
    ("DEFINES", DOCKERFILE, ("INFRA_RESOURCE", "infra:image:alpine")),
    ("DEFINES", DOCKERFILE, ("INFRA_RESOURCE", "infra:image:debian")),
    ("INFRA_REFERENCES", ("INFRA_RESOURCE", "infra:image:shop"), ("INFRA_RESOURCE", "infra:image:alpine")),
    ("INFRA_REFERENCES", ("INFRA_RESOURCE", "infra:image:shop"), ("INFRA_RESOURCE", "infra:image:debian")),
    ("DEFINES_CONFIG", DOCKERFILE, ("CONFIG_KEY", "config:env:KEY")),
    ("DEFINES_CONFIG", DOCKERFILE, ("CONFIG_KEY", "config:env:PORT")),
}


def test_ordinary_code_gives_only_the_nodes_and_edges_it_holds(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    repo = tmp_path / "shop"
    repo.mkdir()
    write_files(repo, FILES)
    graph = t.generate(str(repo), False)
    categories = dict(t.category_names())
    nodes = json.loads(graph.nodes_json())
    ends = {n["id"]: (KINDS_BY_NUMBER[n["kind"]], n["qname"]) for n in nodes}
    found_nodes = [(KINDS_BY_NUMBER[n["kind"]], n["qname"], n["name"]) for n in nodes]
    found_edges = [(categories[e["category"]], ends[e["from"]], ends[e["to"]])
                   for e in json.loads(graph.edges_json())]
    assert sorted(found_nodes) == sorted(NODES)
    assert sorted(found_edges) == sorted(EDGES)
