// Small fixtures shared by the store tests: temporary directories, file
// helpers and a graph that exercises every stored record kind.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/parse_records.h"
#include "model/repo_graph.h"
#include "support/temp_repo.h"

namespace tarnwick::store_test {

namespace fs = std::filesystem;

// The scratch directory of the engine tests, seen as a path.
struct TempDir {
    testing_support::TempRepo dir;
    fs::path path{dir.root};
    std::string str() const { return path.string(); }
    std::string operator/(std::string_view name) const { return (path / name).string(); }
};

// The names in a directory, sorted.
inline std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Sets an environment variable for the life of the object.
struct ScopedEnv {
    std::string name;
    ScopedEnv(std::string variable, const char* value) : name(std::move(variable)) {
        if (value) {
            ::setenv(name.c_str(), value, 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    ~ScopedEnv() { ::unsetenv(name.c_str()); }
};

// A repository graph with every record kind: all payload forms (empty and
// long texts, empty and non-empty bytes), all confidences, every call
// qualifier form, nested scope maps and children lists with duplicates.
inline RepoGraph rich_graph(RepoId repo) {
    RepoGraph g;
    g.repo = repo;
    const std::string long_text(300, 'q');
    Node module{100, repo, Confidence::Strong,
                {text_cell(cell_type::CODE, ""), text_cell(cell_type::DOC, long_text),
                 json_cell(cell_type::POSITION, R"({"file":"src/a.py","start_line":0,"end_line":9})"),
                 Cell{cell_type::VECTOR, BytesPayload{}},
                 Cell{cell_type::VECTOR, BytesPayload{Bytes{0, 1, 0xFF, 0x80}}},
                 text_cell(cell_type::INTENT, "exactly8"), text_cell(cell_type::INTENT, "ninebytes"),
                 text_cell(cell_type::ATTN, "h\xC3\xA9llo \xE2\x80\x94 \xF0\x9F\x98\x80")}};
    Node function{200, repo, Confidence::Medium, {text_cell(cell_type::CODE, "def f(): pass")}};
    Node bare{300, repo, Confidence::Weak, {}};
    g.nodes = {module, function, bare};
    g.edges = {{100, 200, edge_category::DEFINES, Confidence::Strong},
               {200, 300, edge_category::CALLS, Confidence::Weak},
               {200, 300, edge_category::CALLS, Confidence::Weak},
               {300, 999999, 0, Confidence::Medium}};
    add_node(g.nav, 100, "a", "src::a", node_kind::MODULE, std::nullopt);
    add_node(g.nav, 200, "f", "src::a::f_with_a_long_qualified_name", node_kind::FUNCTION, 100);
    add_node(g.nav, 300, "", "", node_kind::CLASS, 100);
    add_node(g.nav, 300, "C", "src::a::C", node_kind::CLASS, 100);  // duplicate child kept
    g.module_index = {{"src::a", 100}, {"a", 1}, {"ab", 2}, {"B", 3}, {"", 4}};
    g.module_members[100] = {{"f", 200}, {"C", 300}, {"a_very_long_member_name", 7}};
    g.module_members[5] = {};
    g.class_methods[300] = {{"method", 8}};
    g.imported_names[100] = {{"os", 9}, {"path_of_something_long", 10}};
    g.unresolved_calls = compact_calls({{200, BareCall{"print"}},
                                        {200, SelfMethodCall{"helper_method_name"}},
                                        {200, SuperMethodCall{""}},
                                        {300, AttributeCall{"os.path", "join_all_the_things"}},
                                        {300, ComplexReceiverCall{"factory().build()", "run"}}});
    g.unresolved_refs = {{200, 100, BareCall{"x"}, edge_category::USES},
                         {300, 100, AttributeCall{"a", "b"}, edge_category::INHERITS_FROM},
                         {300, 100, ComplexReceiverCall{"receiver_text_long", "n"}, 77}};
    return g;
}

}  // namespace tarnwick::store_test
