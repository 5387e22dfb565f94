#include "extractors/grpc.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "extractors/extractor_output.h"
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

// Whether the client found at `at` is a generated test double, not a
// client: gomock's `NewMockCartServiceClient` (the name left after "New"
// begins with "Mock" and a capital), or a constructor of a mocks package
// (mockery's `mocks.NewCartServiceClient(t)`).
bool is_generated_mock(std::string_view text, std::size_t at, std::string_view identifier) {
    if (identifier.size() > 4 && identifier.starts_with("Mock") && is_ascii_upper(identifier[4])) return true;
    const std::size_t start = at - identifier_run_back(text, at).size();
    if (byte_before(text, start) != '.') return false;
    const std::string_view owner = identifier_run_back(text, start - 1);
    return owner == "mocks" || owner == "mock";
}

// Words that may stand right before a call: anything else there (a
// modifier, "class", "def", "func", a return type) makes the name a
// declaration.
constexpr std::array<std::string_view, 13> words_before_a_call{
    "new", "return", "await", "yield", "throw", "go", "defer", "else", "in", "case", "and", "or", "not",
};

// Whether the identifier starting at `start` is called or constructed rather
// than declared: `pb.NewCartServiceClient(conn)`, `new CartServiceClient(b)`
// and `stub = CartServiceStub(channel)` are calls; `public
// CartServiceClient(Builder b) {}`, `class CartServiceStub(object):` and
// `func NewCartServiceClient(cc ...)` declare the name.
bool is_call_site(std::string_view text, std::size_t start) {
    const std::size_t end = skip_white_space_back(text, start);
    const std::string_view word = identifier_run_back(text, end);
    if (word.empty()) return true;
    return std::find(words_before_a_call.begin(), words_before_a_call.end(), word) != words_before_a_call.end();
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

std::vector<std::string_view> grpc_client_triggers() { return table_patterns(client_rows); }

}  // namespace tarnwick
