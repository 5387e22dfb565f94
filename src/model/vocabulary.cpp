/*
 * Holds fixed number-to-name tables for node kinds, edge categories and cell types, and answers
 * name lookups and whole-table requests from them. A lookup indexes its table by number minus one,
 * so each table's rows must stay in number order from 1 with no gaps. The table functions hand out
 * spans over these constant arrays.
 */
#include "model/vocabulary.h"

#include <array>

namespace tarnwick {
namespace {

// Row i holds number i + 1. A new kind must take the next number and the array size must grow with
// it, or name_in reads the wrong row.
constexpr std::array<VocabularyRow, 44> node_kinds{{
    {1, "MODULE"}, {2, "CLASS"}, {3, "FUNCTION"}, {4, "METHOD"}, {5, "ROUTE"},
    {6, "PACKAGE"}, {7, "INTERFACE"}, {8, "STRUCT"}, {9, "ENDPOINT"}, {10, "ENUM"},
    {11, "GRPC_SERVICE"}, {12, "GRPC_CLIENT"}, {13, "QUEUE_CONSUMER"}, {14, "QUEUE_PRODUCER"},
    {15, "GRAPHQL_RESOLVER"}, {16, "GRAPHQL_OPERATION"}, {17, "WS_HANDLER"}, {18, "WS_CLIENT"},
    {19, "EVENT_HANDLER"}, {20, "EVENT_EMITTER"}, {21, "CLI_COMMAND"}, {22, "CLI_INVOCATION"},
    {23, "DATABASE"}, {24, "CACHE"}, {25, "BLOB_STORE"}, {26, "SEARCH_INDEX"},
    {27, "EMAIL_SERVICE"}, {28, "COMPONENT"}, {29, "HOOK"}, {30, "SERVICE"}, {31, "DIRECTIVE"},
    {32, "PIPE"}, {33, "GUARD"}, {34, "COMPOSABLE"}, {35, "ATTRIBUTE"}, {36, "DATA_ENTITY"},
    {37, "CRON_JOB"}, {38, "CONFIG_KEY"}, {39, "INFRA_RESOURCE"}, {40, "PACKAGE_DEP"},
    {41, "REGION"}, {42, "DOC_SECTION"}, {43, "STATE_VAR"}, {44, "DOC_SPACE"},
}};

constexpr std::array<VocabularyRow, 32> edge_categories{{
    {1, "DEFINES"}, {2, "CONTAINS"}, {3, "IMPORTS"}, {4, "CALLS"}, {5, "USES"},
    {6, "DOCUMENTS"}, {7, "TESTS"}, {8, "INJECTS"}, {9, "HANDLED_BY"}, {10, "HTTP_CALLS"},
    {11, "GRPC_CALLS"}, {12, "QUEUE_FLOWS"}, {13, "GRAPHQL_CALLS"}, {14, "WS_CONNECTS"},
    {15, "EVENT_FLOWS"}, {16, "SHARES_SCHEMA"}, {17, "CLI_INVOKES"}, {18, "ACCESSES_DATA"},
    {19, "HAS_ATTRIBUTE"}, {20, "INHERITS_FROM"}, {21, "RETURNS_TYPE"},
    {22, "SHARES_DATA_ENTITY"}, {23, "SCHEDULES"}, {24, "SHARES_CRON_SCHEDULE"},
    {25, "READS_CONFIG"}, {26, "DEFINES_CONFIG"}, {27, "SHARES_CONFIG"},
    {28, "INFRA_REFERENCES"}, {29, "SHARES_INFRA_REF"}, {30, "DEPENDS_ON"},
    {31, "SHARES_DEPENDENCY"}, {32, "IMPLEMENTS"},
}};

constexpr std::array<VocabularyRow, 16> cell_types{{
    {1, "CODE"}, {2, "DOC"}, {3, "POSITION"}, {4, "INTENT"}, {5, "ROUTE_METHOD"},
    {6, "ENDPOINT_HIT"}, {7, "TEST"}, {8, "ATTN"}, {9, "FAIL"}, {10, "CONSTRAINT"},
    {11, "DECISION"}, {12, "ENV"}, {13, "CONV"}, {14, "VECTOR"}, {15, "ORIGIN"}, {16, "IMPORTS"},
}};

namespace ec = edge_category;
// Holds 24 of the 32 categories. It leaves out DEFINES, CONTAINS, IMPORTS, HAS_ATTRIBUTE and the
// SHARES_ categories for cron schedules, config, infra refs and dependencies. Callers see this
// order.
constexpr std::array<EdgeCategory, 24> flow_categories{
    ec::CALLS, ec::USES, ec::HTTP_CALLS, ec::GRPC_CALLS, ec::GRAPHQL_CALLS, ec::QUEUE_FLOWS,
    ec::WS_CONNECTS, ec::EVENT_FLOWS, ec::CLI_INVOKES, ec::HANDLED_BY, ec::INJECTS,
    ec::ACCESSES_DATA, ec::TESTS, ec::DOCUMENTS, ec::IMPLEMENTS, ec::INHERITS_FROM,
    ec::RETURNS_TYPE, ec::SHARES_SCHEMA, ec::SHARES_DATA_ENTITY, ec::INFRA_REFERENCES,
    ec::DEPENDS_ON, ec::SCHEDULES, ec::READS_CONFIG, ec::DEFINES_CONFIG,
};

template <std::size_t N>
std::string_view name_in(const std::array<VocabularyRow, N>& table, std::uint32_t number) {
    // Numbers start at 1, so 0 and anything past the last row give UNKNOWN instead of reading
    // outside the array. With 44 kinds, 45 gives UNKNOWN.
    if (number == 0 || number > N) return "UNKNOWN";
    // For example, node kind 3 reads row 2, which is FUNCTION.
    return table[number - 1].name;
}

}  // namespace

std::string_view node_kind_name(NodeKind kind) { return name_in(node_kinds, kind); }
std::string_view edge_category_name(EdgeCategory category) {
    return name_in(edge_categories, category);
}

std::string_view confidence_name(Confidence confidence) {
    switch (confidence) {
        case Confidence::Strong: return "strong";
        case Confidence::Medium: return "medium";
        case Confidence::Weak: return "weak";
    }
    // Only a value outside the three named enumerators reaches this line, and it is reported as
    // weak.
    return "weak";
}

// These spans view static constant arrays, so they stay valid after the call returns.
std::span<const VocabularyRow> node_kind_table() { return node_kinds; }
std::span<const VocabularyRow> edge_category_table() { return edge_categories; }
std::span<const VocabularyRow> cell_type_table() { return cell_types; }
std::span<const EdgeCategory> flow_edge_categories() { return flow_categories; }

}  // namespace tarnwick
