// Short aliases for long, frequent scopes of qualified names, declared once in
// the dense text and substituted into every qualified name it prints.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/repo_graph.h"

namespace tarnwick {

struct ScopeAlias {
    std::string alias;
    std::string scope;
    bool operator==(const ScopeAlias&) const = default;
};

// The alias list of one rendering: scope length descending, then scope bytes
// ascending; at most one pair per scope.
std::vector<ScopeAlias> build_scope_aliases(std::span<const RepoGraph* const> graphs);

// Assignment order key: the estimated bytes saved (never negative) and the
// scope. Scopes are handed aliases by savings descending, then scope bytes.
std::pair<std::int64_t, std::string_view> scope_savings_key(std::string_view scope,
                                                            std::size_t count);

// Initials of a scope of two or more segments.
std::string scope_alias_base(std::span<const std::string_view> segments);

// Scope -> alias lookup over an alias list, so that shortening a name costs a
// few hash probes instead of a walk over every alias.
struct ScopeAliasIndex {
    std::unordered_map<std::string_view, std::string_view> alias_of_scope;
};
ScopeAliasIndex index_scope_aliases(const std::vector<ScopeAlias>& aliases);

// A qualified name as printed: `alias` replaces the longest aliased scope
// that ends at a "::" boundary (or is the whole name); `rest` follows it.
// With no alias applying, `alias` is empty and `rest` is the whole name.
struct ShortQname {
    std::string_view alias;
    std::string_view rest;
};
ShortQname split_short_qname(std::string_view qname, const ScopeAliasIndex& index);
void append_short_qname(std::string& out, std::string_view qname, const ScopeAliasIndex& index);
std::string shorten_qname(std::string_view qname, const ScopeAliasIndex& index);
std::string shorten_qname(std::string_view qname, const std::vector<ScopeAlias>& aliases);

}  // namespace tarnwick
