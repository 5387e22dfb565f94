#include "engine/post_link.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/parallel_runs.h"
#include "base/stop_check.h"
#include "engine/build_loop.h"
#include "engine/language.h"
#include "model/position.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

constexpr std::array<std::string_view, 13> test_words{
    "test",     "tests",     "spec",     "specs",    "mocks",     "__mocks__", "fixture",
    "fixtures", "example",   "examples", "testdata", "__tests__", "e2e",
};

constexpr std::array<NodeKind, 10> documentable_kinds{
    node_kind::CLASS,     node_kind::FUNCTION, node_kind::METHOD,      node_kind::INTERFACE,
    node_kind::STRUCT,    node_kind::ENUM,     node_kind::COMPONENT,   node_kind::SERVICE,
    node_kind::DATA_ENTITY, node_kind::STATE_VAR,
};

constexpr std::array<std::string_view, 8> test_file_suffixes{
    "_test.go", "_test.dart", ".spec.ts", ".test.ts", ".spec.js", ".test.js", "_test.py", "_spec.rb",
};

constexpr std::array<std::string_view, 3> test_dir_markers{"/tests/", "/__tests__/", "/test/"};

template <std::size_t N>
bool ends_with_any(std::string_view text, const std::array<std::string_view, N>& suffixes) {
    return std::any_of(suffixes.begin(), suffixes.end(),
                       [&](std::string_view s) { return text.ends_with(s); });
}

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view s) { return text.find(s) != std::string_view::npos; });
}

bool is_test_word(std::string_view segment) {
    // Most segments differ in length or first letter from every word (all in
    // lower case): only the others are compared letter by letter.
    return std::any_of(test_words.begin(), test_words.end(), [&](std::string_view word) {
        return segment.size() == word.size() && ascii_lower(segment.front()) == word.front() &&
               ascii_equal_ignoring_case(segment, word);
    });
}

// Pieces between "::", empty ones included.
std::vector<std::string_view> qname_segments(std::string_view qname) {
    std::vector<std::string_view> segments;
    for (;;) {
        const std::size_t at = qname.find("::");
        segments.push_back(qname.substr(0, at));
        if (at == std::string_view::npos) return segments;
        qname.remove_prefix(at + 2);
    }
}

std::string_view last_segment(std::string_view qname) {
    const std::size_t at = qname.rfind("::");
    return at == std::string_view::npos ? qname : qname.substr(at + 2);
}

// The two ways a test module's last segment names the module it tests:
// test_parser gives parser by its prefix, parser_test by its suffix (also
// _spec, .test and .spec). Each is none when the segment has no such form.
std::optional<std::string_view> cut_test_prefix(std::string_view last) {
    // The separator after "test" is looked at first: it rules out nearly
    // every segment.
    if (last.size() < 5 || last[4] != '_' || !ascii_equal_ignoring_case(last.substr(0, 5), "test_")) {
        return std::nullopt;
    }
    return last.substr(5);
}

std::optional<std::string_view> cut_test_suffix(std::string_view last) {
    if (last.size() < 5) return std::nullopt;
    const std::string_view tail = last.substr(last.size() - 5);
    if (tail.front() != '_' && tail.front() != '.') return std::nullopt;
    for (const std::string_view suffix : {"_test", "_spec", ".test", ".spec"}) {
        if (ascii_equal_ignoring_case(tail, suffix)) return last.substr(0, last.size() - 5);
    }
    return std::nullopt;
}

// Whether text starts with `word` (any case) followed by "::". The two
// colons are looked for first: they rule out nearly every text.
bool starts_with_scope_word(std::string_view text, std::string_view word) {
    return text.size() >= word.size() + 2 && text[word.size()] == ':' && text[word.size() + 1] == ':' &&
           ascii_equal_ignoring_case(text.substr(0, word.size()), word);
}

bool starts_with_test_scope(std::string_view text) {
    for (const std::string_view word : {"tests", "test", "__tests__", "spec"}) {
        if (starts_with_scope_word(text, word)) return true;
    }
    return false;
}

// What a node's file alone says of its provenance.
struct FileProvenance {
    bool generated_proto = false;
    bool test_file = false;
};

// Go's fixture folders, which the Go tools never build: what lies in one,
// at the root or deeper, is test material. Known from the file, or for a
// node without one (a configuration file's module, a service) from a
// testdata segment of its qualified name.
constexpr std::string_view fixture_folder = "testdata";

bool in_fixture_folder(std::string_view file) {
    return file.starts_with("testdata/") || file.find("/testdata/") != std::string_view::npos;
}

bool in_fixture_scope(std::string_view qname) {
    if (starts_with_scope_word(qname, fixture_folder)) return true;
    for (std::size_t at = qname.find("::"); at != std::string_view::npos; at = qname.find("::", at + 1)) {
        if (starts_with_scope_word(qname.substr(at + 2), fixture_folder)) return true;
    }
    return false;
}

FileProvenance file_provenance(std::string_view file) {
    return {is_generated_protocol_file(file), ends_with_any(file, test_file_suffixes) ||
                                                  contains_any(file, test_dir_markers) || in_fixture_folder(file)};
}

// The provenance words. A node's word is kept as its index here while the
// pass runs; each word has one payload that every node marked with it
// shares (a large repository marks hundreds of thousands of nodes).
constexpr std::array<std::string_view, 5> provenance_words{"dependency", "synthetic", "generated", "generated_proto",
                                                           "test_fixture"};
enum ProvenanceWord : std::uint8_t { dependency, synthetic, generated, generated_proto, test_fixture };

std::optional<ProvenanceWord> provenance_index_for(std::optional<NodeKind> kind, std::string_view qname,
                                                   FileProvenance file) {
    if (kind == node_kind::PACKAGE_DEP) return dependency;
    if (kind == node_kind::EVENT_HANDLER || kind == node_kind::EVENT_EMITTER) return synthetic;
    if (qname.find("ExampleInstrumentedTest") != std::string_view::npos ||
        qname.starts_with("androidTest::")) {
        return generated;
    }
    if (file.generated_proto) return generated_proto;
    if (file.test_file || is_test_qname(qname) || in_fixture_scope(qname)) return test_fixture;
    return std::nullopt;
}

bool is_test_last_segment(std::string_view last) {
    return cut_test_prefix(last).has_value() || cut_test_suffix(last).has_value();
}

// What the passes ask of every node's nav entries, looked up once per node
// for all of them: a missing name or qualified name is a null pointer.
struct NodeFacts {
    const std::string* qname = nullptr;
    const std::string* name = nullptr;
    NodeKind kind = 0;
    bool has_kind = false;

    std::optional<NodeKind> kind_or_none() const {
        return has_kind ? std::optional<NodeKind>(kind) : std::nullopt;
    }
    bool is(NodeKind wanted) const { return has_kind && kind == wanted; }
};

using AllFacts = std::vector<std::vector<NodeFacts>>;

const std::string* find_text(const FlatMap<NodeId, std::string>& map, NodeId id) {
    const auto found = map.find(id);
    return found == map.end() ? nullptr : &found->second;
}

// A large build has its nodes visited in chunks on several threads: each
// visit reads and changes its own node only.
std::size_t visiting_threads(const MergedGraph& merged) {
    std::size_t nodes = 0;
    for (const RepoGraph& graph : merged.graphs) nodes += graph.nodes.size();
    return nodes >= parallel_graph_nodes ? threads_for(nodes, parallel_graph_nodes / 8) : 1;
}

// Calls visit(g, begin, end) for runs of the nodes of every graph g, on
// several threads for a large build. Each run keeps to its own nodes.
template <typename VisitRun>
void for_each_node_run(const MergedGraph& merged, std::size_t threads, VisitRun visit) {
    for (std::size_t g = 0; g < merged.graphs.size(); ++g) {
        const std::size_t count = merged.graphs[g].nodes.size();
        run_chunks(count, chunk_count(count, threads), threads,
                   [&](std::size_t, std::size_t begin, std::size_t end) { visit(g, begin, end); });
        if (stop_polled_now()) return;
    }
}

// One list per graph, in the order of its nodes. The pointers stay valid
// through the pass: it changes nodes, never the nav tables.
AllFacts gather_node_facts(const MergedGraph& merged, std::size_t threads) {
    AllFacts facts(merged.graphs.size());
    for (std::size_t g = 0; g < merged.graphs.size(); ++g) facts[g].resize(merged.graphs[g].nodes.size());
    for_each_node_run(merged, threads, [&](std::size_t g, std::size_t begin, std::size_t end) {
        const RepoGraph& graph = merged.graphs[g];
        for (std::size_t i = begin; i < end; ++i) {
            const NodeId id = graph.nodes[i].id;
            NodeFacts& fact = facts[g][i];
            fact.qname = find_text(graph.nav.qnames, id);
            fact.name = find_text(graph.nav.names, id);
            if (const auto kind = graph.nav.kinds.find(id); kind != graph.nav.kinds.end()) {
                fact.kind = kind->second;
                fact.has_kind = true;
            }
        }
    });
    return facts;
}

template <typename Visit>
void for_each_node(MergedGraph& merged, const AllFacts& facts, Visit visit) {
    for (std::size_t g = 0; g < merged.graphs.size(); ++g) {
        std::vector<Node>& nodes = merged.graphs[g].nodes;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (stop_polled()) return;
            visit(facts[g][i], nodes[i]);
        }
    }
}

// for_each_node for a visit that touches its own node only, on `threads`
// threads.
template <typename Visit>
void for_each_node_apart(MergedGraph& merged, const AllFacts& facts, std::size_t threads, Visit visit) {
    for_each_node_run(merged, threads, [&](std::size_t g, std::size_t begin, std::size_t end) {
        std::vector<Node>& nodes = merged.graphs[g].nodes;
        for (std::size_t i = begin; i < end && !stop_polled(); ++i) visit(facts[g][i], nodes[i]);
    });
}

void demote_test_paths(MergedGraph& merged, const AllFacts& facts, std::size_t threads) {
    for_each_node_apart(merged, facts, threads, [](const NodeFacts& fact, Node& node) {
        const std::string* qname = fact.qname;
        if (qname == nullptr || qname->starts_with("route:")) return;
        std::string_view rest = *qname;
        for (;;) {
            const std::size_t at = rest.find("::");
            if (is_test_word(rest.substr(0, at))) {
                node.confidence = Confidence::Weak;
                return;
            }
            if (at == std::string_view::npos) return;
            rest.remove_prefix(at + 2);
        }
    });
}

// A route or endpoint that no HTTP pairing of the build confirmed is only
// Medium; Weak ones stay Weak.
void mark_unconfirmed_http(MergedGraph& merged, const AllFacts& facts) {
    std::unordered_set<NodeId> paired;
    for (const Edge& edge : merged.cross_edges) {
        if (edge.category != edge_category::HTTP_CALLS) continue;
        paired.insert(edge.from);
        paired.insert(edge.to);
    }
    for_each_node(merged, facts, [&](const NodeFacts& fact, Node& node) {
        if (!fact.is(node_kind::ROUTE) && !fact.is(node_kind::ENDPOINT)) return;
        if (node.confidence == Confidence::Weak || paired.contains(node.id)) return;
        node.confidence = Confidence::Medium;
    });
}

// The node's file; the empty text when its position names none.
std::string node_file(const Node& node) {
    auto members = node_position_members(node.cells);
    return members && members->file ? std::move(*members->file) : std::string();
}

// How a language names its test files. Go builds a file as a test only when
// its name ends in _test, so its decoder_spec.go is code a test runs and its
// test_helpers.go is no test; the other languages' tests take every mark.
enum class TestNames : std::uint8_t { any_mark, go_test_suffix };

TestNames test_names_of(std::optional<std::string_view> language) {
    return language == "go" ? TestNames::go_test_suffix : TestNames::any_mark;
}

// The cut of a module's last segment to the name of the module it tests, by
// its language's marks: the prefix (test_parser) and the suffix
// (parser_test).
std::optional<std::string_view> cut_own_test_prefix(std::string_view last, TestNames names) {
    return names == TestNames::any_mark ? cut_test_prefix(last) : std::nullopt;
}

std::optional<std::string_view> cut_own_test_suffix(std::string_view last, TestNames names) {
    const std::optional<std::string_view> base = cut_test_suffix(last);
    if (!base || names == TestNames::any_mark) return base;
    return ascii_equal_ignoring_case(last.substr(base->size()), "_test") ? base : std::nullopt;
}

struct ModuleName {
    NodeId id;
    RepoId repo;
    std::string qname;
    TestNames test_names = TestNames::any_mark;
    // The module of a file the build parsed as code. Only such a module is a
    // test or what a test runs: a configuration file (a Kubernetes or Compose
    // file, a package manifest, an .env file) named like a test
    // (docker-compose.test.yml) tests nothing, and one named like the code
    // (shippingservice.yaml) holds at most what a test reads.
    bool code = false;
    // Whether a test can be what runs it: code whose own name is no test's.
    bool testable = false;
};

// The code language of the module's file, none for a file the build did not
// parse as code: a configuration file's module has no position, and the file
// of any other is asked what the build made of it.
std::optional<std::string_view> code_module_language(const Node& node) {
    if (const auto plain = plain_position_file(node.cells)) return code_language_of(*plain);
    return code_language_of(node_file(node));
}

// Leading parent segments the two names share.
std::size_t shared_parent_depth(std::string_view a, std::string_view b) {
    const auto sa = qname_segments(a);
    const auto sb = qname_segments(b);
    const std::size_t parents = std::min(sa.size(), sb.size()) - 1;
    std::size_t n = 0;
    while (n < parents && sa[n] == sb[n]) ++n;
    return n;
}

using ModulesByLastSegment = std::unordered_map<std::string_view, std::vector<std::size_t>>;

// What one base name finds for a test: the modules of that name that it can
// run, in list order, and whether its repository holds any module of that
// name at all.
struct TestedModules {
    std::vector<std::size_t> testable;
    bool found_any = false;
};

TestedModules tested_modules(std::string_view base, const ModuleName& test, const std::vector<ModuleName>& modules,
                             const ModulesByLastSegment& by_last_segment) {
    TestedModules found;
    const auto named = by_last_segment.find(base);
    if (named == by_last_segment.end()) return found;
    for (const std::size_t index : named->second) {
        const ModuleName& candidate = modules[index];
        // A test exercises its own repository's code: another repository's
        // module of the same name (each service keeps its own copy of a
        // helper) is not what it runs.
        if (candidate.id == test.id || candidate.repo != test.repo) continue;
        found.found_any = true;
        if (candidate.testable) found.testable.push_back(index);
    }
    return found;
}

// The modules a test module tests: those of the name its own name cuts to,
// sharing the most leading parent segments with it, three at most. A name
// that bears both marks (test_fixtures_test) is cut at its prefix first; when
// that finds modules but only tests or configuration files (fixtures_test),
// the module it tests is the one its suffix cut names (test_fixtures).
std::vector<NodeId> modules_tested_by(const ModuleName& test, const std::vector<ModuleName>& modules,
                                      const ModulesByLastSegment& by_last_segment) {
    const std::string_view last = last_segment(test.qname);
    std::optional<std::string_view> base = cut_own_test_prefix(last, test.test_names);
    std::optional<std::string_view> other_base = cut_own_test_suffix(last, test.test_names);
    if (!base) std::swap(base, other_base);
    if (!base || base->empty()) return {};
    TestedModules found = tested_modules(*base, test, modules, by_last_segment);
    if (found.testable.empty() && found.found_any && other_base && !other_base->empty()) {
        found = tested_modules(*other_base, test, modules, by_last_segment);
    }
    if (found.testable.empty()) return {};
    // Only modules the test can run are scored: one it cannot neither takes
    // a place nor sets the best score.
    std::vector<std::pair<std::size_t, NodeId>> scored;  // (score, id) in list order
    for (const std::size_t index : found.testable) {
        scored.emplace_back(shared_parent_depth(modules[index].qname, test.qname), modules[index].id);
    }
    std::size_t best = 0;
    for (const auto& entry : scored) best = std::max(best, entry.first);
    std::vector<NodeId> tested;
    for (const auto& [score, id] : scored) {
        if (score != best) continue;
        tested.push_back(id);
        if (tested.size() == max_tested_per_module) break;
    }
    return tested;
}

std::vector<Edge> tests_edges(MergedGraph& merged, const AllFacts& facts) {
    std::vector<ModuleName> modules;
    for_each_node(merged, facts, [&](const NodeFacts& fact, Node& node) {
        if (!fact.is(node_kind::MODULE)) return;
        if (const std::string* qname = fact.qname) {
            const std::optional<std::string_view> language = code_module_language(node);
            const TestNames names = test_names_of(language);
            const bool code = language.has_value();
            const bool testable = code && !cut_own_test_suffix(last_segment(*qname), names);
            modules.push_back(ModuleName{node.id, node.repo, *qname, names, code, testable});
        }
    });
    ModulesByLastSegment by_last_segment;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        by_last_segment[last_segment(modules[i].qname)].push_back(i);
    }

    std::vector<Edge> edges;
    for (const ModuleName& test : modules) {
        if (stop_polled()) break;
        if (!test.code || !is_test_qname(test.qname)) continue;
        for (const NodeId tested : modules_tested_by(test, modules, by_last_segment)) {
            edges.push_back(Edge{test.id, tested, edge_category::TESTS, Confidence::Strong});
        }
    }
    return edges;
}

// The name a backtick span points at: trimmed, without trailing "()", after
// its last '.' or ':'; nothing unless it looks like an identifier of at least
// three characters.
std::optional<std::string_view> documented_name(std::string_view span) {
    std::string_view name = trim_whitespace(span);
    while (name.ends_with("()")) name.remove_suffix(2);
    const std::size_t sep = name.find_last_of(".:");
    if (sep != std::string_view::npos) name.remove_prefix(sep + 1);
    if (name.size() <= 2) return std::nullopt;
    if (!is_ascii_letter(name.front()) && name.front() != '_') return std::nullopt;
    for (const char c : name) {
        if (!is_ascii_alnum(c) && c != '_') return std::nullopt;
    }
    return name;
}

const SharedText* section_excerpt(const Node& node) {
    for (const Cell& cell : node.cells) {
        if (cell.kind != cell_type::CODE) continue;
        if (const auto* text = std::get_if<TextPayload>(&cell.payload)) return &text->text;
    }
    return nullptr;
}

// Calls visit(name) with the name of every backtick span of text in order,
// while visit returns true.
template <typename Visit>
void for_each_documented_name(std::string_view text, Visit visit) {
    bool inside = false;  // the piece before the first backtick is plain text
    for (;;) {
        const std::size_t tick = text.find('`');
        if (inside) {
            if (const auto name = documented_name(text.substr(0, tick))) {
                if (!visit(*name)) return;
            }
        }
        if (tick == std::string_view::npos) return;
        text.remove_prefix(tick + 1);
        inside = !inside;
    }
}

template <typename Visit>
void for_each_doc_section(MergedGraph& merged, const AllFacts& facts, Visit visit) {
    for_each_node(merged, facts, [&](const NodeFacts& fact, Node& node) {
        if (!fact.is(node_kind::DOC_SECTION)) return;
        if (const SharedText* text = section_excerpt(node)) visit(node, text->view());
    });
}

std::vector<Edge> documents_edges(MergedGraph& merged, const AllFacts& facts) {
    // Only names some section mentions can be linked: the table of short
    // names holds those alone, not every definition of the build.
    std::unordered_set<std::string_view> mentioned;
    for_each_doc_section(merged, facts, [&](const Node&, std::string_view text) {
        for_each_documented_name(text, [&](std::string_view name) {
            mentioned.insert(name);
            return true;
        });
    });
    std::vector<Edge> edges;
    if (mentioned.empty()) return edges;
    // A section documents its own repository's code: a bare name in one
    // repository's README says nothing of another repository's namesake.
    // Per repository, the smallest id per short name.
    std::unordered_map<RepoId, std::unordered_map<std::string_view, NodeId>> by_repo;
    for_each_node(merged, facts, [&](const NodeFacts& fact, Node& node) {
        if (!fact.has_kind || !is_one_of(fact.kind, documentable_kinds)) return;
        const std::string* name = fact.name;
        if (name == nullptr || !mentioned.contains(*name)) return;
        const auto [at, inserted] = by_repo[node.repo].emplace(*name, node.id);
        if (!inserted) at->second = std::min(at->second, node.id);
    });
    if (by_repo.empty()) return edges;
    for_each_doc_section(merged, facts, [&](const Node& node, std::string_view text) {
        const auto repo_names = by_repo.find(node.repo);
        if (repo_names == by_repo.end()) return;
        const auto& by_name = repo_names->second;
        std::vector<NodeId> linked;
        for_each_documented_name(text, [&](std::string_view name) {
            const auto target = by_name.find(name);
            if (target != by_name.end() &&
                std::find(linked.begin(), linked.end(), target->second) == linked.end()) {
                linked.push_back(target->second);
                edges.push_back(Edge{node.id, target->second, edge_category::DOCUMENTS, Confidence::Medium});
            }
            return linked.size() < max_documented_per_section;
        });
    });
    return edges;
}

bool has_origin_cell(const Node& node) {
    return std::any_of(node.cells.begin(), node.cells.end(),
                       [](const Cell& cell) { return cell.kind == cell_type::ORIGIN; });
}

// Which provenance word each node of each graph takes (none: no_word). Read
// on several threads for a large build; the cells are added on this one, so
// that the cell lists they grow are made where the lists they replace are
// given back.
constexpr std::uint8_t no_word = 0xff;

std::vector<std::vector<std::uint8_t>> provenance_of_nodes(const MergedGraph& merged, const AllFacts& facts,
                                                           std::size_t threads) {
    std::vector<std::vector<std::uint8_t>> words(merged.graphs.size());
    for (std::size_t g = 0; g < merged.graphs.size(); ++g) words[g].assign(merged.graphs[g].nodes.size(), no_word);
    for_each_node_run(merged, threads, [&](std::size_t g, std::size_t begin, std::size_t end) {
        // A file's nodes come one after another: its tests are made once for
        // them.
        std::string last_file;
        FileProvenance last_provenance = file_provenance(last_file);
        const std::vector<Node>& nodes = merged.graphs[g].nodes;
        for (std::size_t i = begin; i < end && !stop_polled(); ++i) {
            const Node& node = nodes[i];
            if (has_origin_cell(node)) continue;
            const std::string* qname = facts[g][i].qname;
            std::string read_file;
            const auto plain_file = plain_position_file(node.cells);
            if (!plain_file) read_file = node_file(node);
            const std::string_view file = plain_file ? *plain_file : std::string_view(read_file);
            if (file != last_file) {
                last_provenance = file_provenance(file);
                last_file.assign(file);
            }
            const auto word = provenance_index_for(facts[g][i].kind_or_none(),
                                                   qname ? std::string_view(*qname) : std::string_view(),
                                                   last_provenance);
            if (word) words[g][i] = *word;
        }
    });
    return words;
}

void add_provenance_cells(MergedGraph& merged, const AllFacts& facts, std::size_t threads) {
    const std::vector<std::vector<std::uint8_t>> words = provenance_of_nodes(merged, facts, threads);
    if (stop_polled_now()) return;
    std::vector<SharedText> payloads;
    for (const std::string_view word : provenance_words)
        payloads.emplace_back("{\"provenance\":\"" + std::string(word) + "\"}");
    for (std::size_t g = 0; g < merged.graphs.size(); ++g) {
        std::vector<Node>& nodes = merged.graphs[g].nodes;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (words[g][i] == no_word) continue;
            // The cells were given exactly the room they fill: one more, not
            // twice as many.
            nodes[i].cells.reserve(nodes[i].cells.size() + 1);
            nodes[i].cells.push_back(json_cell(cell_type::ORIGIN, payloads[words[g][i]]));
        }
    }
}

}  // namespace

bool is_test_qname(std::string_view qname) {
    // A tests, test, __tests__ or spec segment inside: one after some "::"
    // (overlapping ones too, as in ":::test::"), followed by "::".
    for (std::size_t at = qname.find("::"); at != std::string_view::npos; at = qname.find("::", at + 1)) {
        if (starts_with_test_scope(qname.substr(at + 2))) return true;
    }
    for (const std::string_view word : {"tests", "test", "spec"}) {
        if (starts_with_scope_word(qname, word)) return true;
    }
    return is_test_last_segment(last_segment(qname));
}

std::optional<std::string_view> provenance_word(std::optional<NodeKind> kind, std::string_view qname,
                                                std::string_view file) {
    const auto word = provenance_index_for(kind, qname, file_provenance(file));
    if (!word) return std::nullopt;
    return provenance_words[*word];
}

void post_link_pass(MergedGraph& merged) {
    const std::size_t threads = visiting_threads(merged);
    const AllFacts facts = gather_node_facts(merged, threads);
    demote_test_paths(merged, facts, threads);
    mark_unconfirmed_http(merged, facts);
    std::vector<Edge> tests = tests_edges(merged, facts);
    merged.cross_edges.insert(merged.cross_edges.end(), tests.begin(), tests.end());
    std::vector<Edge> documents = documents_edges(merged, facts);
    merged.cross_edges.insert(merged.cross_edges.end(), documents.begin(), documents.end());
    add_provenance_cells(merged, facts, threads);
    if (stop_polled_now()) return;
    // The resolvers append in their own order; the result must not show it.
    std::sort(merged.cross_edges.begin(), merged.cross_edges.end(), [](const Edge& a, const Edge& b) {
        return std::tie(a.from, a.to, a.category, a.confidence) <
               std::tie(b.from, b.to, b.category, b.confidence);
    });
}

}  // namespace tarnwick
