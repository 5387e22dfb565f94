/*
 * Table-driven tests of the gRPC extractors: parse_proto_services reads .proto text into services
 * with their rpc names, extract_grpc_services makes a service node with an intent cell from each,
 * extract_grpc_clients finds client constructors and stub calls in source, and
 * extract_grpc_servers finds service registrations per language. Each row feeds one call, and the
 * loop then checks what every produced node shares: confidence, repo, parent module and an empty
 * edge list. Server nodes are checked to carry the id a .proto service of the same name gets, so
 * both sources land on one node.
 */
#include "extractors/grpc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extractors/output_qnames.h"

namespace tarnwick {
namespace {

// Fixed ids passed to every extractor call; the loops check that each node carries this repo and
// hangs under module_id in nav.parents.
constexpr RepoId repo = 9;
constexpr NodeId module_id = 1234;

using Names = std::vector<std::string>;

// Each row pairs .proto text with the expected services in file order, each with its rpc names in
// order. The last rows show what yields nothing: an rpc with no name, a bare "rpc", "servicex"
// (not the keyword) and a "service" with no name.
TEST(GrpcExtractors, ProtoServiceCases) {
    struct Case {
        std::string text;
        // Compared whole with EXPECT_EQ, so ProtoService must support == over its name and method
        // list.
        std::vector<ProtoService> services;
    };
    const Case cases[] = {
        {"syntax = \"proto3\";\nservice UserService {\n  rpc GetUser (Req) returns (Res);\n"
         "  rpc ListUsers(Req) returns (stream Res);\n  rpc DeleteUser(Req) returns (Res);\n}\n",
         {{"UserService", {"GetUser", "ListUsers", "DeleteUser"}}}},
        {"service Empty {}\n", {{"Empty", {}}}},
        // Each rpc goes to the service above it.
        {"service A {\nrpc One(X) returns (Y);\n}\nservice B {\nrpc Two(X) returns (Y);\nrpc Three(X)\n}",
         {{"A", {"One"}}, {"B", {"Two", "Three"}}}},
        // An rpc before any service counts for the first one.
        {"rpc Early(X) returns (Y);\nservice A {\n}\n", {{"A", {"Early"}}}},
        // A nameless service opens nothing: its rpcs wait for the next service.
        {"service {\nrpc Lost(X);\n}\nservice Next {\n}\n", {{"Next", {"Lost"}}}},
        // Unclosed braces and CRLF; the name runs to the line's end without "{".
        {"\r\n  service Open\r\n\trpc M ( X )\r\n", {{"Open", {"M"}}}},
        {"service A { rpc Inline(X) returns (Y); }\n", {{"A", {}}}},  // one line, one service line
        {"rpc (X)\nrpc\nservicex A\nservice\n", {}},
        {"", {}},
    };
    // The text is streamed into the failure message so a failing row can be told apart from the
    // others.
    for (const Case& c : cases) EXPECT_EQ(parse_proto_services(c.text), c.services) << c.text;
}

// Two identical "Idle" declarations show that output follows the declarations one for one. Since
// the id depends only on the qname, both copies share an id.
TEST(GrpcExtractors, ServicesCarryIntentCell) {
    const std::string proto = "service UserService {\n rpc A(X);\n rpc B(X);\n rpc C(X);\n}\n"
                              "service Idle {\n}\nservice Idle {\n}\n";
    // The module id becomes each service node's parent; the repo goes into both the node and its
    // id.
    const ExtractorOutput output = extract_grpc_services(proto, module_id, repo);
    // No deduplication: the repeated service stays, with the same id.
    ASSERT_EQ(output_qnames(output), (Names{"grpc:UserService", "grpc:Idle", "grpc:Idle"}));
    // The id is derived from "code", the repo, the GRPC_SERVICE kind and the qname; equal inputs
    // give equal ids, which is what the next check relies on.
    EXPECT_EQ(output.nodes[0].id, node_id("code", repo, node_kind::GRPC_SERVICE, "grpc:UserService"));
    EXPECT_EQ(output.nodes[1].id, output.nodes[2].id);
    // The intent cell counts rpcs: UserService has A, B and C, so it reads "with 3 methods"; Idle
    // has none, so "with 0 methods".
    EXPECT_EQ(output.nodes[0].cells,
              (std::vector<Cell>{text_cell(cell_type::INTENT, "gRPC service UserService with 3 methods")}));
    EXPECT_EQ(output.nodes[1].cells,
              (std::vector<Cell>{text_cell(cell_type::INTENT, "gRPC service Idle with 0 methods")}));
    for (const Node& node : output.nodes) {
        EXPECT_EQ(node.confidence, Confidence::Strong);
        EXPECT_EQ(node.repo, repo);
        // at() throws when the node has no parent entry, which fails the test instead of passing
        // silently.
        EXPECT_EQ(output.nav.parents.at(node.id), module_id);
    }
    // nav.names holds the bare service name, without the "grpc:" prefix the qname carries.
    EXPECT_EQ(output.nav.names.at(output.nodes[0].id), "UserService");
    EXPECT_TRUE(output.edges.empty());
}

// Each row pairs source text with the expected client qnames, "grpc_client:" followed by the
// service name. Worked example: "NewsletterServiceClient" loses "Client" and then a leading "New",
// leaving "sletterService". When nothing stands before Service or Svc, as in "NewServiceClient" or
// "Grpc.newStub", no node is made.
TEST(GrpcExtractors, ClientCases) {
    struct Case {
        std::string text;
        Names clients;
    };
    // In the ordering row, BServiceStub comes first in the text but is listed last. AServiceStub
    // adds nothing, because AService was already found through the Client row.
    const Case cases[] = {
        {"c := pb.NewUserServiceClient(conn)", {"grpc_client:UserService"}},
        {"c := pb.NewOrderSvcClient(conn)", {"grpc_client:OrderSvc"}},
        {"stub = user_pb2_grpc.UserServiceStub(channel)", {"grpc_client:UserService"}},
        {"var s = UserServiceGrpc.newBlockingStub(channel);", {"grpc_client:UserService"}},
        // Python and Java stubs of one service in one file: one node.
        {"a = user_pb2_grpc.UserServiceStub(ch)\nb = UserServiceGrpc.newFutureStub(ch)", {"grpc_client:UserService"}},
        {"c := pb.NewServiceClient(conn)", {}},  // "New" alone leaves nothing
        {"ServiceClient(conn)", {}},
        {"x := NewsletterServiceClient(conn)", {"grpc_client:sletterService"}},  // any leading "New" goes
        {"x := NeServiceClient(conn)", {"grpc_client:NeService"}},
        {"x := NewSvcStub(c)", {}},
        // Table order first, then position: the Stub row comes after the Client rows.
        {"a = BServiceStub(c)\nb = AServiceClient(c)\nc = COrderSvcClient(c)\nd = AServiceStub(c)",
         {"grpc_client:AService", "grpc_client:COrderSvc", "grpc_client:BService"}},
        {"Grpc.newStub(UserServiceGrpc.newStub(c))", {"grpc_client:UserService"}},
        // A declaration of the name is no call; a call or `new` is.
        {"public CustomersServiceClient(WebClient.Builder b) {}", {}},
        {"CustomersServiceClient c = new CustomersServiceClient(builder);", {"grpc_client:CustomersService"}},
        {"class CartServiceStub(object):\n    def __init__(self, channel):", {}},
        {"stub = CartServiceStub(channel)", {"grpc_client:CartService"}},
        {"func NewCartServiceClient(cc grpc.ClientConnInterface) CartServiceClient {", {}},
        {"return NewCartServiceClient(cc)", {"grpc_client:CartService"}},
        {"private static CartServiceClient(String host) {}", {}},
        {"  await  CartServiceClient(x)", {"grpc_client:CartService"}},
        // Generated test doubles are no clients: gomock's constructors, those
        // of a mocks package (mockery), mock classes of other languages.
        {"client := mocks.NewMockCommandServiceClient(ctrl)", {}},
        {"client := pb.NewCommandServiceClient(conn)", {"grpc_client:CommandService"}},
        {"client := mocks.NewCartServiceClient(t)", {}},
        {"m := mock_pb.NewMockCartServiceClient(ctrl)", {}},
        {"const client = new MockCartServiceClient();", {}},
        {"stub = MockCartServiceStub(channel)", {}},
        {"c := NewMockingbirdServiceClient(conn)", {"grpc_client:MockingbirdService"}},
        {"c := mockserver.NewCartServiceClient(conn)", {"grpc_client:CartService"}},
        {"", {}},
    };
    // Each row gets its own extractor call, so a repeated service is merged only within one text.
    for (const Case& c : cases) {
        const ExtractorOutput output = extract_grpc_clients(c.text, module_id, repo);
        EXPECT_EQ(output_qnames(output), c.clients) << c.text;
        for (const Node& node : output.nodes) {
            // Client nodes are Medium confidence with no cells, unlike service nodes, which are
            // Strong and carry an intent cell.
            EXPECT_EQ(node.confidence, Confidence::Medium);
            EXPECT_TRUE(node.cells.empty());
            EXPECT_EQ(output.nav.parents.at(node.id), module_id);
        }
        // Client detection only makes nodes; linking a client to its service is left to other
        // code.
        EXPECT_TRUE(output.edges.empty());
    }
}

// Rows are keyed by language, and the same text under another language yields nothing: the Go
// registration call gives no node as "python". Worked examples: RegisterCartServiceServer gives
// "grpc:CartService", add_CartServiceServicer_to_server gives "grpc:CartService", and
// AdServiceGrpc.AdServiceImplBase gives "grpc:AdService". Declarations, comments, string literals
// and an unclosed call give none.
TEST(GrpcExtractors, ServerRegistrationCases) {
    struct Case {
        // A string_view is enough here because every row uses a string literal, which lives for
        // the whole program.
        std::string_view language;
        std::string text;
        Names services;
    };
    const Case cases[] = {
        // Go: a call of the generated registration with the server and the
        // implementation.
        {"go", "\tpb.RegisterProductCatalogServiceServer(srv, svc)\n", {"grpc:ProductCatalogService"}},
        {"go", "RegisterGreeterServer(s, &server{})", {"grpc:Greeter"}},
        {"go", "hipstershop.RegisterCartServiceServer(\n\t\ts,\n\t\t&cart{store: f(a, b)},\n\t)", {"grpc:CartService"}},
        {"go", "func RegisterCartServiceServer(s grpc.ServiceRegistrar, srv CartServiceServer) {", {}},
        {"go", "// \tpb.RegisterYourOwnServer(s, &server{})\n", {}},
        {"go", "/* pb.RegisterCartServiceServer(s, impl) */", {}},
        {"go", "g.P(\"pb.RegisterCartServiceServer(s, impl)\")", {}},
        {"go", "id := channelz.RegisterServer(s, \"\")", {}},
        {"go", "service.RegisterChannelzServiceToServer(s)", {}},
        {"go", "gw.RegisterCartHandlerServer(ctx, mux, impl)", {}},
        {"go", "pb.RegisterCartServiceServer(srv, svc", {}},
        {"python", "pb.RegisterCartServiceServer(srv, svc)", {}},
        // Python: the generated adder, called.
        {"python", "cart_pb2_grpc.add_CartServiceServicer_to_server(CartServicer(), server)\n",
         {"grpc:CartService"}},
        {"python", "def add_CartServiceServicer_to_server(servicer, server):\n", {}},
        {"python", "# add_CartServiceServicer_to_server(CartServicer(), server)\n", {}},
        {"python", "add_Servicer_to_server(servicer, server)\n", {}},
        // Java and Kotlin: the base class reached through the service's class.
        {"java", "private static class AdServiceImpl extends hipstershop.AdServiceGrpc.AdServiceImplBase {",
         {"grpc:AdService"}},
        {"java", "import hipstershop.AdServiceGrpc.AdServiceImplBase;\n", {"grpc:AdService"}},
        {"java", "class CartService : CartServiceGrpcKt.CartServiceCoroutineImplBase() {", {"grpc:CartService"}},
        {"java", "class Greeter : GreeterGrpc.GreeterImplBase() {", {"grpc:Greeter"}},
        {"java", "public static abstract class AdServiceImplBase implements io.grpc.BindableService {", {}},
        {"java", "/** Extend AdServiceGrpc.AdServiceImplBase to serve ads. */", {}},
        {"java", "class X extends FooGrpc.BarImplBase {", {}},
        {"java", "class X extends AdServiceGrpc.AdServiceImplBaseAdapter {", {}},
        {"java", "class X extends GrpcKt.CoroutineImplBase {", {}},
        // C#: the base class nested in the service's generated class.
        {"csharp", "public class CartService : Hipstershop.CartService.CartServiceBase\n{", {"grpc:CartService"}},
        {"csharp", "public class GreeterService : Greeter.GreeterBase {", {"grpc:Greeter"}},
        {"csharp", "public abstract partial class CartServiceBase\n{", {}},
        {"csharp", "/// <see cref=\"CartService.CartServiceBase\"/>\n", {}},
        {"csharp", "class Orders : Data.RepositoryBase {", {}},
        // The mapped type is the implementing class, not the service.
        {"csharp", "endpoints.MapGrpcService<GreeterService>();", {}},
        // Node and NestJS.
        {"typescript", "server.addService(shopProto.CartService.service, { getCart: getCart });",
         {"grpc:CartService"}},
        {"typescript", "server.addService(hello_proto.Greeter.service, {sayHello: sayHello});", {"grpc:Greeter"}},
        {"typescript", "container.addService(definition, id);", {}},
        {"typescript", "server.addService(proto.CartService.serviceName, impl);", {}},
        {"typescript", "server.addService(service, impl);", {}},
        {"typescript", "// server.addService(proto.CartService.service, impl);", {}},
        {"typescript", "  @GrpcMethod('HeroesService', 'FindOne')\n  findOne(data: HeroById) {}", {"grpc:HeroesService"}},
        {"typescript", "  @GrpcStreamMethod(\"HeroesService\")\n", {"grpc:HeroesService"}},
        {"typescript", "  @GrpcMethod()\n  findOne(data: HeroById) {}", {}},
        {"typescript", "  @GrpcMethod('heroes.HeroesService')\n", {}},
        {"php", "$this->addService($definition, $id, $services);", {}},
        // Two registrations of one service in one file: one node.
        {"go", "pb.RegisterCartServiceServer(a, x)\npb.RegisterCartServiceServer(b, y)\n", {"grpc:CartService"}},
        {"go", "", {}},
    };
    for (const Case& c : cases) {
        // The language chooses which registration forms are looked for; the text is searched only
        // for those.
        const ExtractorOutput output = extract_grpc_servers(c.text, c.language, module_id, repo);
        // The language is printed beside the text because several rows share the same text under
        // different languages.
        EXPECT_EQ(output_qnames(output), c.services) << c.language << ": " << c.text;
        for (const Node& node : output.nodes) {
            // at() requires every node to have a qname entry in nav; a missing one throws and
            // fails the row.
            const std::string& qname = output.nav.qnames.at(node.id);
            // The node a .proto declaration of the service makes.
            EXPECT_EQ(node.id, node_id("code", repo, node_kind::GRPC_SERVICE, qname));
            // substr(5) drops the five characters of "grpc:", so "grpc:Greeter" must have the nav
            // name "Greeter".
            EXPECT_EQ(output.nav.names.at(node.id), qname.substr(5));
            // A registration is Strong confidence, the same as a .proto declaration, unlike a
            // client call, which is Medium.
            EXPECT_EQ(node.confidence, Confidence::Strong);
            EXPECT_TRUE(node.cells.empty());
            EXPECT_EQ(output.nav.parents.at(node.id), module_id);
        }
        // Registrations, like declarations, produce nodes only; no edge ties them to the module
        // beyond nav.parents.
        EXPECT_TRUE(output.edges.empty());
    }
}

}  // namespace
}  // namespace tarnwick
