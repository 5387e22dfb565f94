"""The Java parser seen from Python: the node records of one file through
parse_file_to_json, and a small Spring-style service (controller, service
injected by constructor, repository interface, entity, a Kotlin routing file)
built with generate, where the injections, the route handlers, the data
access and the HTTP client call are linked into one graph."""

import json

import tarnwick_py as t

KINDS_BY_NUMBER = dict(t.kind_names())
CATEGORIES = {name: number for number, name in t.category_names()}


def _records(source, path):
    records = json.loads(t.parse_file_to_json(source, path, "java"))
    return [(KINDS_BY_NUMBER[r["kind"]], r["qname"], r["confidence"]) for r in records]


def test_parse_file_to_json_gives_the_java_records():
    source = (
        "package a.b;\n"
        "@Entity\n"
        "class Foo {\n"
        "  void load() { webClient.get().uri(\"/users/\" + id).retrieve(); }\n"
        "}\n"
    )
    assert _records(source, "src/a/b/Foo.java") == [
        ("MODULE", "src::a::b::Foo", "strong"),
        ("CLASS", "src::a::b::Foo::Foo", "strong"),
        ("DATA_ENTITY", "Foo", "strong"),
        ("METHOD", "src::a::b::Foo::Foo::load", "strong"),
        ("ENDPOINT", "endpoint:GET:/users/${\u2026}", "medium"),
    ]


def test_kotlin_routing_block_gives_a_medium_route():
    source = "fun Application.module() {\n  routing {\n    get(\"/health\") { call.respond(ok) }\n  }\n}\n"
    records = _records(source, "src/app/Routes.kt")
    assert ("ROUTE", "GET /health", "medium") in records


def _write(root, files):
    for relative, content in files.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(content)


SERVICE = {
    "src/main/java/com/shop/web/OrderController.java": """package com.shop.web;

import com.shop.domain.Order;
import com.shop.service.OrderService;
import org.springframework.web.bind.annotation.*;

@RestController
@RequestMapping("/api/orders")
public class OrderController {
    private final OrderService orders;

    public OrderController(OrderService orders) {
        this.orders = orders;
    }

    @GetMapping("/{id}")
    public Order get(@PathVariable long id) {
        return orders.find(id);
    }
}
""",
    "src/main/java/com/shop/service/OrderService.java": """package com.shop.service;

import com.shop.domain.Order;
import com.shop.repository.OrderRepository;
import org.springframework.web.client.RestTemplate;

@Service
public class OrderService {
    private final OrderRepository repository;
    private final RestTemplate rest;

    public OrderService(OrderRepository repository, RestTemplate rest) {
        this.repository = repository;
        this.rest = rest;
    }

    public Order find(long id) {
        Order order = repository.findById(id).orElseThrow();
        notifyBilling(order);
        return order;
    }

    private void notifyBilling(Order order) {
        rest.postForEntity("http://billing.internal/api/invoices", order, Void.class);
    }
}
""",
    "src/main/java/com/shop/repository/OrderRepository.java": """package com.shop.repository;

import com.shop.domain.Order;
import org.springframework.data.jpa.repository.JpaRepository;

public interface OrderRepository extends JpaRepository<Order, Long> {
}
""",
    "src/main/java/com/shop/domain/Order.java": """package com.shop.domain;

import jakarta.persistence.Entity;

@Entity
public class Order {
    @Id
    private Long id;
}
""",
    "src/main/kotlin/com/shop/Health.kt": """package com.shop

fun Application.health() {
    routing {
        get("/health") { call.respond(HttpStatusCode.OK) }
    }
}
""",
}

JAVA = "src::main::java::com::shop::"


def test_generate_links_a_spring_service(tmp_path):
    _write(tmp_path, SERVICE)
    graph = t.generate(str(tmp_path), False)
    nodes = json.loads(graph.nodes_json())
    edges = json.loads(graph.edges_json())
    ids = {(KINDS_BY_NUMBER[n["kind"]], n["qname"]): n["id"] for n in nodes}
    qnames = {n["id"]: n["qname"] for n in nodes}
    edge_set = {(e["from"], e["to"], e["category"]) for e in edges}

    def edge(category, source, target):
        return (ids[source], ids[target], CATEGORIES[category]) in edge_set

    controller = ("CLASS", JAVA + "web::OrderController::OrderController")
    handler = ("METHOD", JAVA + "web::OrderController::OrderController::get")
    service = ("CLASS", JAVA + "service::OrderService::OrderService")
    repository = ("INTERFACE", JAVA + "repository::OrderRepository::OrderRepository")
    entity = ("DATA_ENTITY", "Order")

    # Constructor injection of stereotyped classes reaches the injected types.
    assert edge("INJECTS", controller, service)
    assert edge("INJECTS", service, repository)
    # The annotation routes carry the handler edges the parser made; a
    # method's route serves the class prefix joined with its own path.
    assert edge("HANDLED_BY", ("ROUTE", "GET /api/orders/{id}"), handler)
    assert edge("HANDLED_BY", ("ROUTE", "GET /api/orders/{id}"), controller)
    assert edge("HANDLED_BY", ("ROUTE", "ANY /api/orders"), controller)
    # The repository reaches the entity declared in another file.
    assert edge("ACCESSES_DATA", repository, entity)
    assert edge("DEFINES", ("CLASS", JAVA + "domain::Order::Order"), entity)
    # An unqualified call is a call on the current object.
    assert edge("CALLS", ("METHOD", JAVA + "service::OrderService::OrderService::find"),
                ("METHOD", JAVA + "service::OrderService::OrderService::notifyBilling"))
    assert edge("CALLS", ("METHOD", JAVA + "service::OrderService::OrderService::notifyBilling"),
                ("ENDPOINT", "endpoint:POST:/api/invoices"))

    # The Kotlin routing block is found in the text and has no handler.
    health = ids[("ROUTE", "GET /health")]
    assert [n["confidence"] for n in nodes if n["id"] == health] == ["medium"]
    assert not [e for e in edges if e["from"] == health and e["category"] == CATEGORIES["HANDLED_BY"]]
    assert all(qnames[e["to"]] != "GET /health" for e in edges if e["category"] == CATEGORIES["HANDLED_BY"])
