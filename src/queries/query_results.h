// The located records the queries return; the binding writes them as JSON.
// NodeLocation owns its texts. The query records hold views into the graph
// index they were built with (names, qualified names, files), so building
// hundreds of thousands of them copies no text: they stay valid while the
// index lives, which is for the whole call that writes them out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/records.h"

namespace tarnwick {

struct NodeLocation {
    std::string name;
    std::string qname;
    std::string_view kind;  // a kind name, or "UNKNOWN"
    std::optional<std::string> file;
    std::optional<std::int64_t> line;  // stored 0-based start row
};

struct NodeHit {
    NodeId id = 0;
    std::string_view qname;
    std::string_view name;
    std::string_view kind;
    double score = 0.0;
    std::optional<std::string_view> file;
    std::optional<std::int64_t> line;
};

struct BlastRecord {
    NodeId id = 0;
    std::string_view qname;
    std::string_view name;
    std::string_view kind;
    std::string_view reason;  // category name of the edge that first reached the node
    std::uint64_t depth = 0;
    double score = 0.0;
    bool live = false;
    std::optional<std::string_view> file;
    std::optional<std::int64_t> line;
};

struct CrossStackHop {
    std::uint64_t depth = 0;
    std::string_view mechanism;
    bool cross_service = false;
    std::string_view from_qname;
    std::string_view to_qname;
    std::string_view to_kind;
    std::optional<std::string_view> to_file;
    std::optional<std::int64_t> to_line;
};

struct CoverageNote {
    std::string_view language;
    std::string_view edge_category;
    std::string_view note;
    std::string_view verify;
    std::uint64_t edges_found = 0;
};

}  // namespace tarnwick
