#include "extractors/grpc.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "extractors/code_text.h"
#include "extractors/extractor_output.h"
#include "text/literal_layout.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

// A generated client or stub constructor and what its name ends with: the
// pattern starts inside the service name ("UserServiceStub(" is found at
// "ServiceStub("), so the suffix gives back the part the pattern swallowed.
struct ClientRow {
    std::string_view pattern;
    std::string_view suffix;
};

constexpr std::array<ClientRow, 7> client_rows{{
    {"ServiceClient(", "Service"},
    {"SvcClient(", "Svc"},
    {"ServiceStub(", "Service"},
    {"SvcStub(", "Svc"},
    {"ServiceGrpc.newBlockingStub(", "Service"},
    {"ServiceGrpc.newStub(", "Service"},
    {"ServiceGrpc.newFutureStub(", "Service"},
}};

// The trimmed text after `keyword` up to the first `stop` byte (or the end).
std::string_view declared_name(std::string_view line, std::string_view keyword, char stop) {
    std::string_view rest = line.substr(keyword.size());
    rest = rest.substr(0, rest.find(stop));
    return trim_whitespace(rest);
}

// The service name of a client found at `at`: the identifier before it, with
// Go's constructor prefix "New" taken off (NewUserServiceClient -> User).
// Nothing when no identifier is left.
std::optional<std::string_view> client_identifier(std::string_view text, std::size_t at) {
    std::string_view identifier = identifier_run_back(text, at);
    if (identifier.size() >= 3 && identifier.starts_with("New")) identifier.remove_prefix(3);
    if (identifier.empty()) return std::nullopt;
    return identifier;
}

// The identifier before the "." that precedes the identifier `name` ending at `at`.
std::string_view owner_before(std::string_view text, std::size_t at, std::string_view name) {
    const std::size_t start = at - name.size();
    if (byte_before(text, start) != '.') return {};
    return identifier_run_back(text, start - 1);
}

// Whether the client found at `at` is a generated test double, not a
// client: gomock's `NewMockCartServiceClient` (the name left after "New"
// begins with "Mock" and a capital), or a constructor of a mocks package
// (mockery's `mocks.NewCartServiceClient(t)`).
bool is_generated_mock(std::string_view text, std::size_t at, std::string_view identifier) {
    if (identifier.size() > 4 && identifier.starts_with("Mock") && is_ascii_upper(identifier[4])) return true;
    const std::string_view owner = owner_before(text, at, identifier_run_back(text, at));
    return owner == "mocks" || owner == "mock";
}

// How a repository's own code hands its implementation of a service to a
// server, read from the generated names it writes. The generated code itself
// only declares these names (`func RegisterCartServiceServer(`, `def
// add_CartServiceServicer_to_server(`, `class CartServiceImplBase`), and
// generated protocol files are not read at all.
enum class ServerForm : std::uint8_t {
    GoRegister,         // pb.RegisterCartServiceServer(srv, impl)
    PythonAddServicer,  // cart_pb2_grpc.add_CartServiceServicer_to_server(impl, server)
    JavaImplBase,       // extends CartServiceGrpc.CartServiceImplBase; Kotlin's
                        // CartServiceGrpcKt.CartServiceCoroutineImplBase too
    CsharpBase,         // class CartService : Shop.CartService.CartServiceBase
    NodeAddService,     // server.addService(proto.CartService.service, impl)
    NestGrpcMethod,     // @GrpcMethod('CartService', 'GetCart')
};

constexpr std::string_view go_only[] = {"go"};
constexpr std::string_view python_only[] = {"python"};
constexpr std::string_view java_only[] = {"java"};  // Kotlin files are read as Java
constexpr std::string_view csharp_only[] = {"csharp"};
constexpr std::string_view script_family[] = {"typescript", "react", "angular", "vue"};

struct ServerRow {
    std::string_view pattern;
    ServerForm form;
    std::span<const std::string_view> languages;
};

constexpr std::array<ServerRow, 7> server_rows{{
    {"Server(", ServerForm::GoRegister, go_only},
    {"Servicer_to_server(", ServerForm::PythonAddServicer, python_only},
    {"ImplBase", ServerForm::JavaImplBase, java_only},
    {"Base", ServerForm::CsharpBase, csharp_only},
    {"addService(", ServerForm::NodeAddService, script_family},
    {"@GrpcMethod(", ServerForm::NestGrpcMethod, script_family},
    {"@GrpcStreamMethod(", ServerForm::NestGrpcMethod, script_family},
}};

// What the forms ask of one file, made at the first question: where its
// comments and string literals lie, and its brackets.
struct ServerScan {
    std::string_view text;
    std::string_view language;
    std::optional<SourceLayout> layout;
    std::optional<BracketMatcher> brackets;
};

bool is_code_at(ServerScan& scan, std::size_t pos) {
    if (!scan.layout) scan.layout = source_layout(scan.text, literal_syntax_of(scan.language));
    SpanCursor comments{scan.layout->comments};
    SpanCursor literals{scan.layout->literals};
    return !span_holding(comments, pos) && !span_holding(literals, pos);
}

BracketMatcher& brackets_of(ServerScan& scan) {
    if (!scan.brackets) scan.brackets = bracket_matcher(scan.text, BracketRule{"([{", ")]}", "\"'`"});
    return *scan.brackets;
}

// The name after `prefix` in the identifier that ends at `at`, when the
// identifier is called there (not declared) and the name is not empty:
// "Register" + CartService before "Server(", "add_" + CartService before
// "Servicer_to_server(".
std::optional<std::string_view> called_name_after(std::string_view text, std::size_t at, std::string_view prefix) {
    const std::string_view identifier = identifier_run_back(text, at);
    if (!identifier.starts_with(prefix) || identifier.size() == prefix.size()) return std::nullopt;
    if (!is_call_site(text, at - identifier.size())) return std::nullopt;
    return identifier.substr(prefix.size());
}

std::optional<std::string_view> go_registered_name(ServerScan& scan, std::size_t at, std::size_t open) {
    const auto name = called_name_after(scan.text, at, "Register");
    // The generated function takes the server and the implementation; a
    // helper such as RegisterChannelzServiceToServer(s), or the gateway's
    // RegisterCartHandlerServer(ctx, mux, impl), is no such registration.
    if (!name || count_list_items(brackets_of(scan), open, ',') != 2) return std::nullopt;
    return name;
}

// The identifier that ends where the `suffix` found at `at` begins, when the
// suffix ends a word there and the identifier is not empty.
std::optional<std::string_view> name_before_suffix(std::string_view text, std::size_t at, std::string_view suffix) {
    const auto after = byte_at(text, at + suffix.size());
    if (after && is_identifier_byte(*after)) return std::nullopt;
    const std::string_view name = identifier_run_back(text, at);
    if (name.empty()) return std::nullopt;
    return name;
}

// CartServiceGrpc.CartServiceImplBase, or Kotlin's
// CartServiceGrpcKt.CartServiceCoroutineImplBase: the base class only an
// implementation names through its service's class.
std::optional<std::string_view> java_implemented_name(std::string_view text, std::size_t at) {
    const auto name = name_before_suffix(text, at, "ImplBase");
    if (!name) return std::nullopt;
    const std::string_view owner = owner_before(text, at, *name);
    if (owner.size() == name->size() + 4 && owner.starts_with(*name) && owner.ends_with("Grpc")) return name;
    constexpr std::string_view coroutine = "Coroutine";
    if (!name->ends_with(coroutine) || name->size() == coroutine.size()) return std::nullopt;
    const std::string_view service = name->substr(0, name->size() - coroutine.size());
    if (owner.size() == service.size() + 6 && owner.starts_with(service) && owner.ends_with("GrpcKt")) return service;
    return std::nullopt;
}

// Shop.CartService.CartServiceBase: the base class nested in the generated
// class of its service.
std::optional<std::string_view> csharp_implemented_name(std::string_view text, std::size_t at) {
    const auto name = name_before_suffix(text, at, "Base");
    if (!name || owner_before(text, at, *name) != *name) return std::nullopt;
    return name;
}

// addService(proto.CartService.service, impl): the first argument is a
// dotted path ending in the service's definition.
std::optional<std::string_view> node_added_name(std::string_view text, std::size_t open) {
    std::size_t pos = skip_white_space(text, open + 1);
    std::string_view last;
    std::string_view before_last;
    for (;;) {
        const std::string_view segment = identifier_run(text, pos, "$");
        if (segment.empty()) return std::nullopt;
        before_last = last;
        last = segment;
        pos += segment.size();
        if (byte_at(text, pos) != '.') break;
        ++pos;
    }
    const auto next = byte_at(text, skip_white_space(text, pos));
    if (next != ',' && next != ')') return std::nullopt;
    if (last != "service" || before_last.empty()) return std::nullopt;
    return before_last;
}

// @GrpcMethod('CartService', ...): the service named by the first argument.
std::optional<std::string_view> nest_method_name(std::string_view text, std::size_t open) {
    constexpr LiteralRule rule{Quotes::DoubleSingleBacktick, Escapes::None, false, false, 1, 128};
    const auto body = literal_body_at(text, open + 1, rule);
    if (!body || identifier_run(*body, 0).size() != body->size()) return std::nullopt;
    return body;
}

// The service the form found at `at` implements.
std::optional<std::string_view> served_name(ServerScan& scan, const ServerRow& row, std::size_t at) {
    const std::string_view text = scan.text;
    const std::size_t open = at + row.pattern.size() - 1;
    switch (row.form) {
        case ServerForm::GoRegister: return go_registered_name(scan, at, open);
        case ServerForm::PythonAddServicer: return called_name_after(text, at, "add_");
        case ServerForm::JavaImplBase: return java_implemented_name(text, at);
        case ServerForm::CsharpBase: return csharp_implemented_name(text, at);
        case ServerForm::NodeAddService: return node_added_name(text, open);
        case ServerForm::NestGrpcMethod: return nest_method_name(text, open);
    }
    return std::nullopt;
}

std::string intent_text(const ProtoService& service) {
    return "gRPC service " + service.name + " with " + std::to_string(service.methods.size()) + " methods";
}

}  // namespace

std::vector<ProtoService> parse_proto_services(std::string_view text) {
    constexpr std::string_view service_keyword = "service ";
    constexpr std::string_view rpc_keyword = "rpc ";
    std::vector<ProtoService> services;
    std::optional<std::string> open;
    std::vector<std::string> methods;
    // Methods are kept until a service closes, so rpc lines met while none
    // is open count for the next service that opens.
    const auto close_open = [&] {
        if (!open) return;
        services.push_back(ProtoService{std::move(*open), std::move(methods)});
        open.reset();
        methods.clear();
    };
    std::string_view rest = text;
    while (const auto raw_line = next_line(rest)) {
        const std::string_view line = trim_whitespace(*raw_line);
        if (line.starts_with(service_keyword)) {
            close_open();
            const std::string_view name = declared_name(line, service_keyword, '{');
            if (!name.empty()) open = std::string(name);
        } else if (line.starts_with(rpc_keyword)) {
            const std::string_view method = declared_name(line, rpc_keyword, '(');
            if (!method.empty()) methods.emplace_back(method);
        }
    }
    close_open();
    return services;
}

ExtractorOutput extract_grpc_services(std::string_view proto_text, NodeId module_id, RepoId repo) {
    // No deduplication: two services of one name make two nodes with one id,
    // which the language group's merge folds together.
    OutputBuilder builder = start_output(module_id, repo, Confidence::Strong);
    for (const ProtoService& service : parse_proto_services(proto_text)) {
        push_node(builder, node_kind::GRPC_SERVICE, service.name, "grpc:" + service.name,
                  {text_cell(cell_type::INTENT, intent_text(service))});
    }
    return finish_output(std::move(builder));
}

ExtractorOutput extract_grpc_clients(std::string_view text, NodeId module_id, RepoId repo) {
    static const PatternSet patterns = make_table_pattern_set(client_rows);
    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    const auto occurrences = all_occurrences(patterns, text);
    for (std::size_t row = 0; row < client_rows.size(); ++row) {
        for (const std::size_t at : occurrences[row]) {
            if (!is_call_site(text, at - identifier_run_back(text, at).size())) continue;
            const auto identifier = client_identifier(text, at);
            if (!identifier || is_generated_mock(text, at, *identifier)) continue;
            const std::string name = std::string(*identifier) + std::string(client_rows[row].suffix);
            add_finding(builder, name, node_kind::GRPC_CLIENT, "grpc_client:", name);
        }
    }
    return finish_output(std::move(builder));
}

ExtractorOutput extract_grpc_servers(std::string_view text, std::string_view language, NodeId module_id,
                                     RepoId repo) {
    OutputBuilder builder = start_output(module_id, repo, Confidence::Strong);
    ServerScan scan{text, language, std::nullopt, std::nullopt};
    for (const ServerRow& row : server_rows) {
        if (std::find(row.languages.begin(), row.languages.end(), language) == row.languages.end()) continue;
        for_each_occurrence(text, row.pattern, [&](std::size_t at) {
            // A form in a comment or a string (an example, a code generator's
            // template) registers nothing.
            const auto name = served_name(scan, row, at);
            if (name && is_code_at(scan, at)) add_finding(builder, *name, node_kind::GRPC_SERVICE, "grpc:", *name);
            return at + row.pattern.size();
        });
    }
    return finish_output(std::move(builder));
}

std::vector<std::string_view> grpc_client_triggers() { return table_patterns(client_rows); }

std::vector<std::string_view> grpc_server_triggers() { return table_patterns(server_rows); }

std::span<const std::string_view> grpc_server_languages() {
    static const std::vector<std::string_view> languages = [] {
        std::vector<std::string_view> all;
        for (const ServerRow& row : server_rows) {
            for (const std::string_view language : row.languages) {
                if (std::find(all.begin(), all.end(), language) == all.end()) all.push_back(language);
            }
        }
        return all;
    }();
    return languages;
}

}  // namespace tarnwick
