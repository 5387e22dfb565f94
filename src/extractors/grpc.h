// Text scanner: gRPC clients in code files and gRPC services of .proto files.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "extractors/extractor_output.h"

namespace tarnwick {

// One service declaration of a .proto file and its method names, in file order.
struct ProtoService {
    std::string name;
    std::vector<std::string> methods;
    bool operator==(const ProtoService&) const = default;
};

// The services of a .proto file, read line by line: a "service Name" line
// closes the open service and opens the next, an "rpc Name(" line adds a
// method to the list that the next closed service takes. Unclosed braces do
// not matter: the last open service is kept at the end of the text.
std::vector<ProtoService> parse_proto_services(std::string_view text);

// GRPC_CLIENT "grpc_client:{service}" per generated client or stub built in
// the text; generated test doubles (gomock's NewMock...Client, a mocks
// package's constructors) are no clients.
ExtractorOutput extract_grpc_clients(std::string_view text, NodeId module_id, RepoId repo);
ExtractorOutput extract_grpc_services(std::string_view proto_text, NodeId module_id, RepoId repo);

// GRPC_SERVICE "grpc:{service}" (the node a .proto declaration makes, Strong,
// no cells) per service whose implementation the code hands to a server, in
// the forms generated code gives each language: Go
// `pb.RegisterCartServiceServer(srv, impl)`, Python
// `add_CartServiceServicer_to_server(impl, server)`, Java and Kotlin
// `CartServiceGrpc.CartServiceImplBase` (and Kotlin's
// `CartServiceGrpcKt.CartServiceCoroutineImplBase`), C#
// `Shop.CartService.CartServiceBase`, Node `server.addService(
// proto.CartService.service, impl)` and NestJS `@GrpcMethod('CartService')`.
// Comments and strings do not count, nor does a declaration of the name.
ExtractorOutput extract_grpc_servers(std::string_view text, std::string_view language, NodeId module_id,
                                     RepoId repo);

// The words without one of which the extractor of the same name finds
// nothing (case-sensitive), taken from its pattern table.
std::vector<std::string_view> grpc_client_triggers();
std::vector<std::string_view> grpc_server_triggers();

// The languages whose code the server forms are read in.
std::span<const std::string_view> grpc_server_languages();

}  // namespace tarnwick
