#include "parsers/code/go/go_parser.h"

#include <gtest/gtest.h>

#include "parsers/go/go_test_support.h"

namespace tarnwick {
namespace {

using namespace go_test;

TEST(GoParser, PackageClauseAloneGivesTheModuleNode) {
    const FileParse parse = go_test::parse("package server\n");
    ASSERT_EQ(parse.nodes.size(), 1u);
    EXPECT_EQ(parse.nodes[0].id, module_id());
    EXPECT_TRUE(parse.imports.empty());
    EXPECT_TRUE(parse.calls.empty());
    EXPECT_TRUE(parse.edges.empty());
}

TEST(GoParser, TypesAndFunctions) {
    const FileParse parse = go_test::parse(R"(package server
type Handler func(int)
type ID int
type Box[T any] struct{ v T }
type A = B
type Store interface{ Get() }
// Start starts.
func Start() {}
)");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::STRUCT), (std::vector<std::string>{"pkg::server::Box"}));
    EXPECT_EQ(qnames_of_kind(parse, node_kind::INTERFACE), (std::vector<std::string>{"pkg::server::Store"}));
    EXPECT_EQ(qnames_of_kind(parse, node_kind::FUNCTION), (std::vector<std::string>{"pkg::server::Start"}));
    const NodeId box = id_of(node_kind::STRUCT, "pkg::server::Box");
    EXPECT_EQ(count_edges(parse, module_id(), box, edge_category::DEFINES), 1u);
    EXPECT_EQ(parse.nav.parents.at(box), module_id());
    // A type's cells come from its spec, which begins with the name.
    for (const Node& node : parse.nodes) {
        if (node.id != box) continue;
        EXPECT_EQ(*payload_text(node.cells[0].payload), "Box[T any] struct{ v T }");
    }
    const NodeId start = id_of(node_kind::FUNCTION, "pkg::server::Start");
    for (const Node& node : parse.nodes) {
        if (node.id != start) continue;
        ASSERT_EQ(node.cells.size(), 3u);
        EXPECT_EQ(*payload_text(node.cells[2].payload), "Start starts.");
    }
}

TEST(GoParser, MethodsHangUnderTheirReceiverType) {
    const FileParse parse = go_test::parse(R"(package server
func (s *Server[T]) Run() {}
func (Server[T]) Stop() {}
func (c pkg.Client) Call() {}
func (o Other) Work() {}
type Server[T any] struct{}
)");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::METHOD),
              (std::vector<std::string>{"pkg::server::Server::Run", "pkg::server::Server::Stop",
                                        "pkg::server::Client::Call", "pkg::server::Other::Work"}));
    const NodeId server = id_of(node_kind::STRUCT, "pkg::server::Server");
    const NodeId run = id_of(node_kind::METHOD, "pkg::server::Server::Run");
    const NodeId work = id_of(node_kind::METHOD, "pkg::server::Other::Work");
    // The type is declared after the method and still found.
    EXPECT_EQ(parse.nav.parents.at(run), server);
    EXPECT_EQ(count_edges(parse, server, run, edge_category::DEFINES), 1u);
    // A receiver type of another file: the module is the parent.
    EXPECT_EQ(parse.nav.parents.at(work), module_id());
    EXPECT_EQ(count_edges(parse, module_id(), work, edge_category::DEFINES), 1u);
}

TEST(GoParser, CallQualifiersInSourceOrder) {
    const FileParse parse = go_test::parse(R"(package server
func (s *Server) Run() {
	s.start()
	s.db.Close()
	start()
	fmt.Println()
	a.b().c()
	go func() { hidden() }()
	defer func() { hidden() }()
	[]byte(x)
}
func (Server) Quiet() { s.start() }
)");
    const std::vector<CallQualifier> expected = {
        SelfMethodCall{"start"},
        ComplexReceiverCall{"s.db", "Close"},
        BareCall{"start"},
        AttributeCall{"fmt", "Println"},
        ComplexReceiverCall{"a.b()", "c"},
        AttributeCall{"a", "b"},
        // no receiver variable: s is a plain identifier
        AttributeCall{"s", "start"},
    };
    EXPECT_EQ(qualifiers(parse), expected);
    const NodeId run = id_of(node_kind::METHOD, "pkg::server::Server::Run");
    EXPECT_EQ(parse.calls[0].first, run);
}

TEST(GoParser, StateVariables) {
    const FileParse parse = go_test::parse(R"(package server
const (
	A = iota
	B
	C
)
// Limit is documented.
const Limit = 10
var a, b = 1, 2
var _ = register()
var plain int
const Neg = -1
const Joined = "a" + "b"
var lit = "x"
var (
	grouped = compute()
)
)");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::STATE_VAR),
              (std::vector<std::string>{"pkg::server::Limit", "pkg::server::a", "pkg::server::b", "pkg::server::_",
                                        "pkg::server::Neg", "pkg::server::Joined", "pkg::server::grouped"}));
    // Both names of one spec share the spec's cells.
    const NodeId a = id_of(node_kind::STATE_VAR, "pkg::server::a");
    for (const Node& node : parse.nodes)
        if (node.id == a) { EXPECT_EQ(*payload_text(node.cells[0].payload), "a, b = 1, 2"); }
    EXPECT_EQ(parse.nav.parents.at(a), module_id());
}

TEST(GoParser, ImportTable) {
    struct Case {
        std::string_view import_path, go_module;
        std::optional<std::string> module;
    };
    const Case cases[] = {
        {"shop/core/internal/cart", "shop/core", "::internal::cart"},
        {"other/lib/x", "shop/core", "other::lib::x"},
        {"fmt", "shop/core", "fmt"},
        {"shop/core", "shop/core", std::nullopt},
        // Another module whose path merely begins with the same bytes keeps
        // its whole path.
        {"shop/core/x", "shop/cor", "shop::core::x"},
        {"shop/corex", "shop/core", "shop::corex"},
        {"shop/core/x", "", "shop::core::x"},
        {"github.com/a/b", "", "github.com::a::b"},
    };
    for (const Case& c : cases) EXPECT_EQ(go_import_module(c.import_path, c.go_module), c.module) << c.import_path;

    const FileParse parse = go_test::parse(R"(package server
import "fmt"
import (
	_ "shop/core/db"
	. "shop/core/util"
	x "shop/cor/x"
	"shop/core"
	`raw/path`
)
)",
                                           "shop/core");
    const std::vector<ImportStmt> expected = {
        {"pkg::server", ModuleImport{"fmt", std::nullopt}},
        {"pkg::server", ModuleImport{"::db", "_"}},
        {"pkg::server", ModuleImport{"::util", "."}},
        {"pkg::server", ModuleImport{"shop::cor::x", "x"}},
        {"pkg::server", ModuleImport{"`raw::path`", std::nullopt}},  // backquotes stay
    };
    EXPECT_EQ(parse.imports, expected);
}

TEST(GoParser, SyntaxErrorsKeepWhatTheTreeShows) {
    const FileParse parse = go_test::parse("package server\nfunc Good() {}\nfunc Bad( {\n");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::FUNCTION).front(), "pkg::server::Good");
}

TEST(GoParser, DeepNestingDoesNotOverflow) {
    const int depth = 100000;
    std::string source = "package server\nfunc f() {\n\tx := ";
    for (int i = 0; i < depth; ++i) source += "g(";
    source.append(depth, ')');
    source += "\n}\n";
    const FileParse parse = go_test::parse(source);
    EXPECT_EQ(parse.calls.size(), static_cast<std::size_t>(depth));
}

}  // namespace
}  // namespace tarnwick
