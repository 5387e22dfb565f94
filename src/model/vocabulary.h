// The closed vocabularies of the graph: node kinds, edge categories, cell
// types and confidence. Records store the numbers; names are only looked up
// for output. The numbers flow into node identity and stored files, so they
// never change.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tarnwick {

using NodeKind = std::uint32_t;
using EdgeCategory = std::uint32_t;
using CellType = std::uint32_t;

namespace node_kind {
inline constexpr NodeKind MODULE = 1, CLASS = 2, FUNCTION = 3, METHOD = 4, ROUTE = 5,
    PACKAGE = 6, INTERFACE = 7, STRUCT = 8, ENDPOINT = 9, ENUM = 10, GRPC_SERVICE = 11,
    GRPC_CLIENT = 12, QUEUE_CONSUMER = 13, QUEUE_PRODUCER = 14, GRAPHQL_RESOLVER = 15,
    GRAPHQL_OPERATION = 16, WS_HANDLER = 17, WS_CLIENT = 18, EVENT_HANDLER = 19,
    EVENT_EMITTER = 20, CLI_COMMAND = 21, CLI_INVOCATION = 22, DATABASE = 23, CACHE = 24,
    BLOB_STORE = 25, SEARCH_INDEX = 26, EMAIL_SERVICE = 27, COMPONENT = 28, HOOK = 29,
    SERVICE = 30, DIRECTIVE = 31, PIPE = 32, GUARD = 33, COMPOSABLE = 34, ATTRIBUTE = 35,
    DATA_ENTITY = 36, CRON_JOB = 37, CONFIG_KEY = 38, INFRA_RESOURCE = 39, PACKAGE_DEP = 40,
    REGION = 41, DOC_SECTION = 42, STATE_VAR = 43, DOC_SPACE = 44;
}  // namespace node_kind

namespace edge_category {
inline constexpr EdgeCategory DEFINES = 1, CONTAINS = 2, IMPORTS = 3, CALLS = 4, USES = 5,
    DOCUMENTS = 6, TESTS = 7, INJECTS = 8, HANDLED_BY = 9, HTTP_CALLS = 10, GRPC_CALLS = 11,
    QUEUE_FLOWS = 12, GRAPHQL_CALLS = 13, WS_CONNECTS = 14, EVENT_FLOWS = 15,
    SHARES_SCHEMA = 16, CLI_INVOKES = 17, ACCESSES_DATA = 18, HAS_ATTRIBUTE = 19,
    INHERITS_FROM = 20, RETURNS_TYPE = 21, SHARES_DATA_ENTITY = 22, SCHEDULES = 23,
    SHARES_CRON_SCHEDULE = 24, READS_CONFIG = 25, DEFINES_CONFIG = 26, SHARES_CONFIG = 27,
    INFRA_REFERENCES = 28, SHARES_INFRA_REF = 29, DEPENDS_ON = 30, SHARES_DEPENDENCY = 31,
    IMPLEMENTS = 32;
}  // namespace edge_category

namespace cell_type {
inline constexpr CellType CODE = 1, DOC = 2, POSITION = 3, INTENT = 4, ROUTE_METHOD = 5,
    ENDPOINT_HIT = 6, TEST = 7, ATTN = 8, FAIL = 9, CONSTRAINT = 10, DECISION = 11, ENV = 12,
    CONV = 13, VECTOR = 14, ORIGIN = 15, IMPORTS = 16;
}  // namespace cell_type

// A larger number is a weaker confidence.
enum class Confidence : std::uint8_t { Strong = 0, Medium = 1, Weak = 2 };

// The weaker of two confidences.
constexpr Confidence weaker(Confidence a, Confidence b) { return a > b ? a : b; }

struct VocabularyRow {
    std::uint32_t number;
    std::string_view name;
};

// Names of kinds and categories; "UNKNOWN" for any number outside the table.
std::string_view node_kind_name(NodeKind kind);
std::string_view edge_category_name(EdgeCategory category);
// "strong", "medium" or "weak".
std::string_view confidence_name(Confidence confidence);

// The three tables in order, for the binding.
std::span<const VocabularyRow> node_kind_table();
std::span<const VocabularyRow> edge_category_table();
std::span<const VocabularyRow> cell_type_table();

// The 24 categories followed by cross-stack traces, blast radius and the
// live-code set, in their fixed order.
std::span<const EdgeCategory> flow_edge_categories();

// The version text shared by version(), the store manifest and the parse cache.
inline constexpr std::string_view engine_version = "0.4.27";

}  // namespace tarnwick
