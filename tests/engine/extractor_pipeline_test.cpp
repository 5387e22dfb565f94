// The code extractors as the build runs them: their nodes reach the graph,
// get the file's imports cell after every extractor has run, and (event
// nodes) the provenance cell of the post-link pass.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/build.h"
#include "engine/build_loop.h"
#include "resolvers/exact_key_resolvers.h"
#include "support/temp_repo.h"

namespace tarnwick {
namespace {

using testing_support::TempRepo;

// Every node of the merged graph with this qualified name and kind, with its
// graph.
std::vector<std::pair<const RepoGraph*, const Node*>> nodes_named(const MergedGraph& merged, std::string_view qname,
                                                                  NodeKind kind) {
    // Matches on both qualified name and kind through each graph's nav. A node missing from either
    // map is skipped rather than throwing, and every match is returned so tests can count
    // duplicates.
    std::vector<std::pair<const RepoGraph*, const Node*>> found;
    for (const RepoGraph& graph : merged.graphs) {
        for (const Node& node : graph.nodes) {
            const auto q = graph.nav.qnames.find(node.id);
            const auto k = graph.nav.kinds.find(node.id);
            if (q != graph.nav.qnames.end() && q->second == qname && k != graph.nav.kinds.end() && k->second == kind) {
                found.emplace_back(&graph, &node);
            }
        }
    }
    return found;
}

// The first of them, or nullptr.
const Node* find_node(const MergedGraph& merged, std::string_view qname, NodeKind kind, const CodeNav** nav_out) {
    // Returns the first match in graph order; nav_out, if given, is set only when a node is found.
    const auto found = nodes_named(merged, qname, kind);
    if (found.empty()) return nullptr;
    if (nav_out) *nav_out = &found.front().first->nav;
    return found.front().second;
}

// Lists the kind of each cell in the node's cell order.
std::vector<CellType> cell_kinds(const Node& node) {
    std::vector<CellType> kinds;
    for (const Cell& cell : node.cells) kinds.push_back(cell.kind);
    return kinds;
}

TEST(ExtractorPipeline, QueueConsumersOfARepository) {
    TempRepo repo;
    repo.write("tasks.py", "@shared_task\ndef send(): pass\n");
    repo.write("worker.py", "import amqplib\nchannel.consume('orders', handler)\n");
    const auto built = generate_full(repo.root);
    ASSERT_TRUE(built.ok()) << built.error();
    const MergedGraph& merged = built.value().merged;
    const RepoId repo_id = repo_id_for_path(repo.root);
    // The celery consumer comes from the @shared_task decorator and the orders consumer from
    // consume('orders', ...). Each id is derived from "code", the repository, the kind and the
    // full qualified name, while the nav name is the bare queue name.
    for (const std::string_view name : {"celery", "orders"}) {
        const std::string qname = "queue_consumer:" + std::string(name);
        const CodeNav* nav = nullptr;
        const Node* node = find_node(merged, qname, node_kind::QUEUE_CONSUMER, &nav);
        ASSERT_NE(node, nullptr) << qname;
        EXPECT_EQ(node->id, node_id("code", repo_id, node_kind::QUEUE_CONSUMER, qname));
        EXPECT_EQ(node->confidence, Confidence::Medium);
        EXPECT_EQ(nav->names.at(node->id), name);
    }
}

TEST(ExtractorPipeline, ImportsCellLastAndProvenanceAfterGenerate) {
    // Per file: the Python and TypeScript files' extracted nodes end with the
    // imports cell.
    const auto built = build_language_graphs(
        {SourceFile{"app/events.py", "import os\nbus.emit('user.created')\n"},
         SourceFile{"web/client.ts", "import x from 'y';\nel.addEventListener('click', f)\n"}},
        7, "", nullptr);
    ASSERT_TRUE(built.errors.empty());
    int event_nodes = 0;
    for (const RepoGraph& graph : built.graphs) {
        for (const Node& node : graph.nodes) {
            const NodeKind kind = graph.nav.kinds.at(node.id);
            if (kind == node_kind::EVENT_EMITTER || kind == node_kind::EVENT_HANDLER) {
                ++event_nodes;
                EXPECT_EQ(cell_kinds(node), (std::vector<CellType>{cell_type::IMPORTS}));
            }
        }
    }
    // One emitter, from bus.emit in Python, and one handler, from addEventListener in TypeScript.
    EXPECT_EQ(event_nodes, 2);

    TempRepo repo;
    repo.write("app/events.py", "import os\nbus.emit('user.created')\n");
    const auto generated = generate_full(repo.root);
    ASSERT_TRUE(generated.ok()) << generated.error();
    const Node* emitter =
        find_node(generated.value().merged, "event_emit:user.created", node_kind::EVENT_EMITTER, nullptr);
    ASSERT_NE(emitter, nullptr);
    // After generate_full the post-link pass has lowered the emitter to Weak and appended its
    // ORIGIN cell after the imports cell.
    EXPECT_EQ(emitter->confidence, Confidence::Weak);
    EXPECT_EQ(cell_kinds(*emitter), (std::vector<CellType>{cell_type::IMPORTS, cell_type::ORIGIN}));
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

TEST(ExtractorPipeline, GrpcServiceOfProtoFileAndClientOfCodeFile) {
    TempRepo repo;
    repo.write("user.proto",
               "syntax = \"proto3\";\n\nservice UserService {\n  rpc GetUser(GetUserRequest) returns (User);\n"
               "  rpc ListUsers(ListUsersRequest) returns (stream User);\n"
               "  rpc DeleteUser(DeleteUserRequest) returns (Empty);\n}\n");
    repo.write("client.py", "import grpc\nimport user_pb2_grpc\n\n"
                            "channel = grpc.insecure_channel('localhost:50051')\n"
                            "stub = user_pb2_grpc.UserServiceStub(channel)\n");
    const auto built = generate_full(repo.root);
    ASSERT_TRUE(built.ok()) << built.error();
    const MergedGraph& merged = built.value().merged;
    const RepoId repo_id = repo_id_for_path(repo.root);

    const CodeNav* nav = nullptr;
    // The .proto alone makes a Strong service whose only cell is an intent counting its three rpc
    // lines, the streaming one included.
    const Node* service = find_node(merged, "grpc:UserService", node_kind::GRPC_SERVICE, &nav);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->id, node_id("code", repo_id, node_kind::GRPC_SERVICE, "grpc:UserService"));
    EXPECT_EQ(service->confidence, Confidence::Strong);
    EXPECT_EQ(service->cells,
              (std::vector<Cell>{text_cell(cell_type::INTENT, "gRPC service UserService with 3 methods")}));
    EXPECT_EQ(nav->names.at(service->id), "UserService");

    // The generated stub call gives a Medium client node named after the service.
    const Node* client = find_node(merged, "grpc_client:UserService", node_kind::GRPC_CLIENT, &nav);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->confidence, Confidence::Medium);
    EXPECT_EQ(nav->names.at(client->id), "UserService");
}

TEST(ExtractorPipeline, OneGrpcServiceNodePerRepositoryAndName) {
    TempRepo repo;
    repo.write("protos/cart.proto", "syntax = \"proto3\";\nservice CartService {\n  rpc AddItem(A) returns (B);\n"
                                    "  rpc GetCart(A) returns (B);\n  rpc EmptyCart(A) returns (B);\n}\n");
    // Implemented in Go and in Python, declared in the .proto: one node.
    repo.write("cmd/cart/main.go", "package main\n\nimport pb \"example.com/cart/genproto\"\n\n"
                                   "func main() {\n\tpb.RegisterCartServiceServer(srv, &cart{})\n}\n");
    repo.write("py/serve.py", "import cart_pb2_grpc\n"
                              "cart_pb2_grpc.add_CartServiceServicer_to_server(Cart(), server)\n");
    // Implemented without a .proto.
    repo.write("cmd/catalog/main.go", "package main\n\nimport \"google.golang.org/grpc\"\n\n"
                                      "func main() {\n\tpb.RegisterProductCatalogServiceServer(grpc.NewServer(), &c{})\n}\n");
    // The generated registration declares it; a test registers a fake.
    repo.write("genproto/demo_grpc.pb.go", "package genproto\n\nfunc RegisterShippingServiceServer(s "
                                           "grpc.ServiceRegistrar, srv ShippingServiceServer) {\n\t"
                                           "s.RegisterService(&desc, srv)\n}\nvar _ = RegisterEmailServiceServer(s, x)\n");
    repo.write("cmd/cart/main_test.go", "package main\n\nfunc TestCart(t *testing.T) {\n\t"
                                        "pb.RegisterPaymentServiceServer(srv, &fakePayments{})\n}\n");
    repo.write("tests/fake_server.py", "add_CurrencyServiceServicer_to_server(Fake(), server)\n");
    const auto built = generate_full(repo.root);
    ASSERT_TRUE(built.ok()) << built.error();
    const MergedGraph& merged = built.value().merged;
    const RepoId repo_id = repo_id_for_path(repo.root);

    const auto cart = nodes_named(merged, "grpc:CartService", node_kind::GRPC_SERVICE);
    // The .proto declaration and the Go and Python registrations merge into a single node.
    ASSERT_EQ(cart.size(), 1u);
    const auto [cart_graph, cart_node] = cart.front();
    EXPECT_EQ(cart_node->id, node_id("code", repo_id, node_kind::GRPC_SERVICE, "grpc:CartService"));
    EXPECT_EQ(cart_node->confidence, Confidence::Strong);
    // The declaration's cells, as a .proto alone gives them; the node stands
    // under the module that registers it.
    EXPECT_EQ(cart_node->cells,
              (std::vector<Cell>{text_cell(cell_type::INTENT, "gRPC service CartService with 3 methods")}));
    EXPECT_TRUE(implemented_in_code(*cart_graph, cart_node->id));
    // The merged node hangs under the Go module that registers it.
    EXPECT_EQ(cart_graph->nav.qnames.at(cart_graph->nav.parents.at(cart_node->id)), "cmd::cart::main");

    const auto catalog = nodes_named(merged, "grpc:ProductCatalogService", node_kind::GRPC_SERVICE);
    ASSERT_EQ(catalog.size(), 1u);
    EXPECT_TRUE(implemented_in_code(*catalog.front().first, catalog.front().second->id));
    // With no .proto behind it, the registered service carries only the imports cell.
    EXPECT_EQ(cell_kinds(*catalog.front().second), (std::vector<CellType>{cell_type::IMPORTS}));

    for (const std::string_view qname :
         {"grpc:ShippingService", "grpc:EmailService", "grpc:PaymentService", "grpc:CurrencyService"}) {
        // Registrations inside a generated *_grpc.pb.go file, a Go test file and a tests/
        // directory leave no service node.
        EXPECT_TRUE(nodes_named(merged, qname, node_kind::GRPC_SERVICE).empty()) << qname;
    }
    // Every copy left the graphs' navs too.
    std::size_t registered = 0;
    for (const RepoGraph& graph : merged.graphs) {
        // Counts GRPC_SERVICE entries across every nav. Two, cart and catalog, show that the
        // dropped copies left no nav entries behind.
        for (const auto& [id, kind] : graph.nav.kinds) registered += kind == node_kind::GRPC_SERVICE ? 1 : 0;
    }
    EXPECT_EQ(registered, 2u);
}

}  // namespace
}  // namespace tarnwick
