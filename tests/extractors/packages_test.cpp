#include "extractors/packages.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/build.h"
#include "engine/build_loop.h"
#include "extractors/output_qnames.h"
#include "support/temp_repo.h"

namespace tarnwick {
namespace {

constexpr RepoId repo = 5;
constexpr NodeId module_id = 77;

using Names = std::vector<std::string>;
using Views = std::vector<std::string_view>;

Names deps_of(std::string_view path, std::string_view text) {
    return output_qnames(extract_package_deps(text, path, module_id, repo));
}

TEST(PackageDeps, ManifestNames) {
    for (const std::string_view path : {"package.json", "web/package.json", "go.mod", "Gemfile", "a/b/Cargo.toml",
                                        "composer.json", "pyproject.toml", "requirements.txt"}) {
        EXPECT_TRUE(is_package_manifest(path)) << path;
    }
    for (const std::string_view path : {"Package.json", "package-lock.json", "requirements-dev.txt", "pyproject.TOML",
                                        "web\\package.json", "package.json/x", ""}) {
        EXPECT_FALSE(is_package_manifest(path)) << path;
        EXPECT_TRUE(deps_of(path, "{\"dependencies\":{\"a\":\"1\"}}").empty()) << path;
    }
}

TEST(PackageDeps, NodesEdgesAndNav) {
    const std::string text = R"({"dependencies": {"left-pad": "^1.0"}, "devDependencies": {"left-pad": "1", "@scope/x": "2"}})";
    const ExtractorOutput output = extract_package_deps(text, "package.json", module_id, repo);
    ASSERT_EQ(output_qnames(output), (Names{"package:npm:left-pad", "package:npm:@scope/x"}));
    ASSERT_EQ(output.edges.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Node& node = output.nodes[i];
        EXPECT_EQ(node.id, node_id("code", repo, node_kind::PACKAGE_DEP, output_qnames(output)[i]));
        EXPECT_EQ(node.confidence, Confidence::Medium);
        EXPECT_TRUE(node.cells.empty());
        EXPECT_EQ(output.nav.parents.at(node.id), module_id);
        EXPECT_EQ(output.edges[i].from, module_id);
        EXPECT_EQ(output.edges[i].to, node.id);
        EXPECT_EQ(output.edges[i].category, edge_category::DEPENDS_ON);
        EXPECT_EQ(output.edges[i].confidence, Confidence::Medium);
    }
    EXPECT_EQ(output.nav.names.at(output.nodes[1].id), "@scope/x");
    const ExtractorOutput empty = extract_package_deps("", "package.json", module_id, repo);
    EXPECT_TRUE(empty.nodes.empty() && empty.edges.empty() && empty.nav.names.empty());
}

TEST(PackageDeps, JsonManifests) {
    struct Case {
        std::string path;
        std::string text;
        Names deps;
    };
    const Case cases[] = {
        {"package.json", R"({"dependencies": {}})", {}},
        // Keys of nested objects and string values followed by a colon
        // inside a nested value are not keys of the dependencies object.
        {"package.json", R"({"dependencies": {"a": {"inner": "1"}, "b": "x", "c": ["d":1]}})",
         {"package:npm:a", "package:npm:b", "package:npm:c"}},
        // Key order of the four objects decides the node order.
        {"package.json", R"({"optionalDependencies": {"o": "1"}, "peerDependencies": {"p": "1"}, "dependencies": {"d": "1"}})",
         {"package:npm:d", "package:npm:p", "package:npm:o"}},
        // Braces inside strings of any quote do not end the object; inside
        // it only double quotes make strings, so the '}' ends its top level.
        {"package.json", "{\"dependencies\": {\"a\": \"}\", \"b\": '}', \"c\": `}`}}",
         {"package:npm:a", "package:npm:b"}},
        // A key string ending in an escaped backslash closes at its last quote.
        {"package.json", R"({"dependencies": {"a\\": "1", "b": "2"}})", {"package:npm:a\\\\", "package:npm:b"}},
        // Never closes: nothing from it, later occurrences still read.
        {"package.json", R"({"dependencies": {"a": "1", "devDependencies": {"b": "2"})", {"package:npm:b"}},
        {"package.json", R"("dependencies")", {}},
        {"composer.json", R"({"require": {"php": ">=8", "ext-mbstring": "*", "laravel/framework": "^10"}, "require-dev": {"phpunit/phpunit": "1"}})",
         {"package:composer:ext-mbstring", "package:composer:laravel/framework", "package:composer:phpunit/phpunit"}},
    };
    for (const Case& c : cases) EXPECT_EQ(deps_of(c.path, c.text), c.deps) << c.text;
}

TEST(PackageDeps, LineManifests) {
    struct Case {
        std::string path;
        std::string text;
        Names deps;
    };
    const Case cases[] = {
        {"go.mod",
         "module example.com/me\n\ngo 1.21\nrequire github.com/a/b v1.2.3\nrequire (\n\tgolang.org/x/c v0.1.0 // "
         "indirect\n)\nreplace (\n\tgithub.com/r/s => ../s\n)\nrequire(\n",
         {"package:gomod:github.com/a/b", "package:gomod:golang.org/x/c"}},
        {"Gemfile", "gem 'rails', '~> 7.0'\ngem \"pg\" # db\ngem rails\ngem\t'puma'\ngem 'open\n#gem 'x'\n",
         {"package:rubygems:rails", "package:rubygems:pg", "package:rubygems:puma"}},
        {"Cargo.toml",
         "[package]\nname = \"me\"\n[dependencies]\nfoo = { version = \"1\" }\nbar.workspace = true\n\"q\" = \"1\"\n"
         "bad key = 1\n[target.x.dependencies]\nz = 1\n[dev-dependencies]\nt = \"1\"\n[[bin]]\nname = \"b\"\n",
         {"package:cargo:foo", "package:cargo:bar.workspace", "package:cargo:q", "package:cargo:t",
          "package:cargo:name"}},
        {"pyproject.toml",
         "[project]\ndependencies = [\"rich>=13\", 'click', [\"nested\"]]\noptional-dependencies = [\"x[extra]\"]\n"
         "[tool.poetry.dependencies]\npython = \"^3.11\"\nfastapi = \"*\"\n[tool.poetry.group.test.dependencies]\nu = 1\n",
         {"package:pypi:rich", "package:pypi:click", "package:pypi:nested", "package:pypi:x", "package:pypi:fastapi"}},
        {"pyproject.toml", "[project]\ndependencies=[\"rich\"]\n", {}},
        {"pyproject.toml", "[project]\ndependencies = [\"rich\"\n", {}},
        {"requirements.txt",
         "-r base.txt\n--index-url https://x/simple\n# c\nnumpy==1.26 ; python_version>'3.9'\nfoo?bar\n"
         "requests[socks]>=2\r\npkg @ https://example.com/pkg.whl\n",
         {"package:pypi:numpy", "package:pypi:foo?bar", "package:pypi:requests", "package:pypi:pkg"}},
    };
    for (const Case& c : cases) EXPECT_EQ(deps_of(c.path, c.text), c.deps) << c.text;
}

TEST(PackageDeps, DirectUrlReferencesAreNotPackages) {
    // The name would be the URL up to the "@", credentials included.
    const std::string url = "git+https://deploy:ghp_SECRET@github.com/org/lib.git";
    EXPECT_EQ(requirement_name(url), std::nullopt);
    EXPECT_TRUE(deps_of("requirements.txt", url + "\n").empty());
    EXPECT_TRUE(deps_of("pyproject.toml", "[project]\ndependencies = [\"" + url + "\"]\n").empty());
    EXPECT_EQ(requirement_name("lib @ " + url), "lib");
}

TEST(PackageDeps, NameLengthBounds) {
    const std::string ok(256, 'a');
    const std::string long_name(257, 'b');
    EXPECT_EQ(deps_of("requirements.txt", ok + "\n" + long_name + "\n"), (Names{"package:pypi:" + ok}));
}

TEST(PackageDeps, ScanningSteps) {
    const std::vector<TomlTable> tables = split_toml_tables("x = 1\n[ a ]\nk = 1\n[]\nlost = 1\n[b\n[c]\n  v = 2\n");
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].header, "a");
    EXPECT_EQ(tables[0].body, "k = 1\n");
    EXPECT_EQ(tables[1].header, "c");
    EXPECT_EQ(tables[1].body, "  v = 2\n");
    // A backquoted string is no item; read alone, the double quote inside it
    // is unclosed and passed over.
    EXPECT_EQ(toml_string_array("deps = [\"a\", 'b\\'c', `\"`]\n", "deps"), (Views{"a", "b\\'c"}));
    EXPECT_EQ(toml_string_array("deps = [\"a\", \"b\n", "deps"), std::nullopt);
    EXPECT_EQ(json_object_keys("\"a\" :1, \"b\"\r\n:2, \"c\"\n\t: 3, \"open"), (Views{"a", "c"}));
}

TEST(PackageDeps, UnclosedObjectsStayLinear) {
    // Many keys inside one object that never closes: each occurrence asks for
    // a closer once; the answers come from the one scan that failed.
    std::string text = "{\"dependencies\": {";
    for (int i = 0; i < 200000; ++i) text += "\"dependencies\": {\"p\": \"1\"}, ";
    const Names deps = deps_of("package.json", text);
    EXPECT_EQ(deps, (Names{"package:npm:p"}));
}

TEST(PackageDeps, NamesStayViewsUntilTheyBecomeNodes) {
    // A name far past the bound is passed over without a copy, and one name
    // given many times is one node.
    const std::string huge(4 << 20, 'a');
    for (const auto& [path, text] : std::vector<std::pair<std::string, std::string>>{
             {"requirements.txt", huge + "\nserde\n"},
             {"Cargo.toml", "[dependencies]\n" + huge + " = 1\nserde = 1\n"},
             {"pyproject.toml", "[project]\ndependencies = [\"" + huge + "\", \"serde\"]\n"},
             {"Gemfile", "gem '" + huge + "'\ngem 'serde'\n"},
         }) {
        const Names deps = deps_of(path, text);
        ASSERT_EQ(deps.size(), 1u) << path;
        EXPECT_TRUE(deps[0].ends_with(":serde")) << path;
    }
    std::string repeated = "[dependencies]\n";
    for (int i = 0; i < 100000; ++i) repeated += "serde = 1\n";
    EXPECT_EQ(deps_of("Cargo.toml", repeated), (Names{"package:cargo:serde"}));
}

TEST(PackageDeps, TableBodiesAreTheTextBetweenHeaders) {
    const std::string text = "[a]\r\nk = 1\r\n[[arr]]\nx = 2\n[b]\nlast = 3";
    const std::vector<TomlTable> tables = split_toml_tables(text);
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].body, "k = 1\r\n[[arr]]\nx = 2\n");
    EXPECT_EQ(tables[1].body, "last = 3");
    EXPECT_EQ(deps_of("Cargo.toml", "[dependencies]\r\nserde = 1\r\n"), (Names{"package:cargo:serde"}));
}

TEST(PackageDeps, GenerateLinksRootManifest) {
    testing_support::TempRepo dir;
    dir.write("package.json", R"({"dependencies": {"left-pad": "1"}, "devDependencies": {"left-pad": "1"}})");
    const auto built = generate_full(dir.root);
    ASSERT_TRUE(built.ok()) << built.error();
    const RepoId repo_id = repo_id_for_path(dir.root);
    const NodeId dep = node_id("code", repo_id, node_kind::PACKAGE_DEP, "package:npm:left-pad");
    int nodes = 0;
    int edges = 0;
    for (const RepoGraph& graph : built.value().merged.graphs) {
        for (const Node& node : graph.nodes) nodes += node.id == dep;
        for (const Edge& edge : graph.edges) edges += edge.to == dep && edge.category == edge_category::DEPENDS_ON;
    }
    EXPECT_EQ(nodes, 1);
    EXPECT_EQ(edges, 1);
}

// Every kind of manifest is held to the same two limits. One past either is
// a failure of that file alone, "{path}: ..."; the build goes on with the
// rest, and a manifest at a limit is read whole.
struct ManifestKind {
    const char* file_name;
    const char* ecosystem;
    std::string (*listing)(const std::vector<std::string>& names);
};

std::string joined(const std::vector<std::string>& names, const char* before, const char* after,
                   const char* between = "") {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += between;
        text.append(before).append(names[i]).append(after);
    }
    return text;
}

const ManifestKind manifest_kinds[] = {
    {"package.json", "npm",
     [](const std::vector<std::string>& n) { return "{\"dependencies\": {" + joined(n, "\"", "\": \"1\"", ", ") + "}}"; }},
    {"composer.json", "composer",
     [](const std::vector<std::string>& n) { return "{\"require\": {" + joined(n, "\"", "\": \"1\"", ", ") + "}}"; }},
    {"go.mod", "gomod",
     [](const std::vector<std::string>& n) { return "module m\nrequire (\n" + joined(n, "\t", " v1.0.0\n") + ")\n"; }},
    {"Gemfile", "rubygems", [](const std::vector<std::string>& n) { return joined(n, "gem '", "'\n"); }},
    {"Cargo.toml", "cargo", [](const std::vector<std::string>& n) { return "[dependencies]\n" + joined(n, "", " = \"1\"\n"); }},
    {"pyproject.toml", "pypi",
     [](const std::vector<std::string>& n) { return "[project]\ndependencies = [" + joined(n, "\"", "\"", ", ") + "]\n"; }},
    {"requirements.txt", "pypi", [](const std::vector<std::string>& n) { return joined(n, "", "\n"); }},
};

std::vector<std::string> package_names(const std::string& prefix, std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back(prefix + std::to_string(i));
    return names;
}

TEST(PackageDeps, ManifestsPastTheirLimitsFailAloneAndTheBuildGoesOn) {
    testing_support::TempRepo dir;
    dir.write("a.py", "def f():\n    pass\n");
    std::set<std::string> expected_errors;
    for (std::size_t k = 0; k < std::size(manifest_kinds); ++k) {
        const ManifestKind& kind = manifest_kinds[k];
        // Each kind's names apart from the others' (two kinds share pypi).
        const std::string tag = "k" + std::to_string(k);
        const auto write = [&](const std::string& folder, const std::string& text) {
            dir.write(folder + "/" + kind.file_name, text);
        };
        write("at-count", kind.listing(package_names(tag + "count", max_manifest_packages)));
        write("past-count", kind.listing(package_names(tag + "past", max_manifest_packages + 1)));
        const std::string small = kind.listing(package_names(tag + "size", 3));
        ASSERT_LT(small.size(), max_manifest_bytes);
        write("at-size", small + std::string(max_manifest_bytes - small.size(), '\n'));
        write("past-size", small + std::string(max_manifest_bytes - small.size() + 1, '\n'));
        expected_errors.insert("past-count/" + std::string(kind.file_name) + ": package manifest declares more than " +
                               std::to_string(max_manifest_packages) + " packages");
        expected_errors.insert("past-size/" + std::string(kind.file_name) + ": package manifest larger than " +
                               std::to_string(max_manifest_bytes) + " bytes");
    }
    const auto built = generate_full(dir.root);
    ASSERT_TRUE(built.ok()) << built.error();
    EXPECT_EQ(std::set<std::string>(built->errors.begin(), built->errors.end()), expected_errors);

    std::map<std::string, std::size_t> found;  // by "{ecosystem}:{name without its number}"
    bool python_module = false;
    for (const RepoGraph& graph : built->merged.graphs) {
        for (const auto& [id, qname] : graph.nav.qnames) {
            python_module = python_module || qname == "a";
            if (!qname.starts_with("package:")) continue;
            const std::size_t digits = qname.find_last_not_of("0123456789") + 1;
            ++found[qname.substr(8, digits - 8)];
        }
    }
    EXPECT_TRUE(python_module);
    std::map<std::string, std::size_t> expected;
    for (std::size_t k = 0; k < std::size(manifest_kinds); ++k) {
        const std::string prefix = std::string(manifest_kinds[k].ecosystem) + ":k" + std::to_string(k);
        expected[prefix + "count"] = max_manifest_packages;
        expected[prefix + "size"] = 3;
    }
    EXPECT_EQ(found, expected);
}

// The crate a Cargo.toml declares, as other crates name it in their use
// paths, and whether its paths read from the crate root (2015).
TEST(CargoCrate, NameAndEdition) {
    struct Case {
        std::string_view text;
        std::optional<std::string> name;
        bool edition_2015 = false;
    };
    const Case cases[] = {
        {"[package]\nname = \"shop-core\"\nedition = \"2021\"\n", "shop_core", false},
        {"[package]\nname = 'winapi'\nversion = \"0.3.9\"\n", "winapi", true},
        {"[package]\nname = \"old\"\nedition = \"2015\"\n", "old", true},
        {"[package]\nname = \"inherits\"\nedition.workspace = true\n", "inherits", false},
        // [lib] name is what paths use; an [[example]] after [lib] is no part of it.
        {"[package]\nname = \"clap\"\nedition = \"2021\"\n[lib]\nbench = false\n\n[[example]]\nname = \"demo\"\n",
         "clap", false},
        {"[package]\nname = \"syn-mid\"\nedition = \"2018\"\n[lib]\nname = \"mid\"\n", "mid", false},
        {"[[bin]]\nname = \"tool\"\n[package]\nname = \"real\" # the crate\nedition = \"2018\"\n", "real", false},
        // A dependency's name or version is no crate name.
        {"[dependencies]\nname = \"x\"\n[package]\nedition = \"2018\"\n", std::nullopt},
        {"[workspace]\nmembers = [\"core\", \"app\"]\n", std::nullopt},
        {"[package]\nname = \"\"\n", std::nullopt},
        {"[package]\nname = \"unclosed\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto crate = cargo_crate(c.text);
        ASSERT_EQ(crate.has_value(), c.name.has_value()) << c.text;
        if (!crate) continue;
        EXPECT_EQ(crate->name, *c.name) << c.text;
        EXPECT_EQ(crate->edition_2015, c.edition_2015) << c.text;
    }
}

}  // namespace
}  // namespace tarnwick
