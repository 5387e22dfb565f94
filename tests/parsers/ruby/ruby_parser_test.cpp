#include "parsers/code/ruby/ruby_parser.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "parsers/code/frame/frame_syntax.h"
#include "ruby_test_support.h"

namespace tarnwick::ruby_test {
namespace {

TEST(RubyDeclarations, FunctionsMethodsClassesAndModules) {
    const FileParse parse = ruby_test::parse(
        "def tally; end\n"
        "class Report\n  def tally; end\nend\n"
        "module Tools\n  def tally; end\nend\n");
    EXPECT_EQ(nodes_of(parse), (Strings{"MODULE lib::util", "FUNCTION lib::util::tally", "CLASS lib::util::Report",
                                        "METHOD lib::util::Report::tally", "PACKAGE lib::util::Tools",
                                        "METHOD lib::util::Tools::tally"}));
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES),
              (Strings{"lib::util -> lib::util::tally", "lib::util -> lib::util::Report",
                       "lib::util::Report -> lib::util::Report::tally", "lib::util::Tools -> lib::util::Tools::tally"}));
    EXPECT_EQ(edges_of(parse, edge_category::CONTAINS), (Strings{"lib::util -> lib::util::Tools"}));
    const NodeId method = id_of(node_kind::METHOD, "lib::util::Report::tally");
    EXPECT_EQ(parse.nav.parents.at(method), id_of(node_kind::CLASS, "lib::util::Report"));
    const Node* function = find_node(parse, node_kind::FUNCTION, "lib::util::tally");
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->confidence, Confidence::Strong);
    EXPECT_EQ(cell_text(*function, cell_type::CODE), "def tally; end");
    EXPECT_EQ(cell_text(*function, cell_type::POSITION), R"({"file":"lib/util.rb","start_line":0,"end_line":0})");
}

TEST(RubyDeclarations, NamesAndScopes) {
    struct Case {
        std::string source;
        Strings nodes;  // after the MODULE node
    };
    const std::vector<Case> cases = {
        {"module A; class B; end; end\n", {"PACKAGE lib::util::A", "CLASS lib::util::A::B"}},
        // The name is written as is, scope resolution included.
        {"class Admin::User < Base\n  def self.build; end\nend\n",
         {"CLASS lib::util::Admin::User", "METHOD lib::util::Admin::User::build"}},
        // Methods of class << self are not found; private def records a call only.
        {"class A\n  class << self\n    def hidden; end\n  end\n  private def secret; end\nend\n", {"CLASS lib::util::A"}},
        // Definitions nested in a method body make no node.
        {"def outer\n  def inner; end\n  class Local; end\nend\n", {"FUNCTION lib::util::outer"}},
        // Deeper nesting: a module's methods are METHODs, scopes chain.
        {"module A\n  module B\n    def f; end\n  end\n  def g; end\nend\n",
         {"PACKAGE lib::util::A", "PACKAGE lib::util::A::B", "METHOD lib::util::A::B::f", "METHOD lib::util::A::g"}},
        // Conditionals and begin blocks are not entered.
        {"if x\n  def hidden; end\nend\nbegin\n  class Hidden; end\nend\n", {}},
        // A syntax error keeps what the tree still shows.
        {"class Good\n  def ok; end\nend\nclass (\n", {"CLASS lib::util::Good", "METHOD lib::util::Good::ok"}},
    };
    for (const Case& c : cases) {
        Strings expected{"MODULE lib::util"};
        expected.insert(expected.end(), c.nodes.begin(), c.nodes.end());
        EXPECT_EQ(nodes_of(ruby_test::parse(c.source)), expected) << c.source;
    }
}

TEST(RubyDeclarations, EmptyFileIsTheModuleNodeAlone) {
    const FileParse parse = ruby_test::parse("", "app/report.rb");
    EXPECT_EQ(nodes_of(parse), (Strings{"MODULE app::report"}));
    EXPECT_EQ(parse.nav.names.at(parse.nodes[0].id), "report");
    EXPECT_TRUE(parse.edges.empty() && parse.calls.empty() && parse.imports.empty() && parse.unresolved.empty());
}

TEST(RubyDeclarations, DeepNestingDoesNotExhaustTheStack) {
    constexpr int depth = 1000;
    std::string source;
    for (int i = 0; i < depth; ++i) source += "module M\n";
    source += "def leaf; end\n";
    for (int i = 0; i < depth; ++i) source += "end\n";
    const FileParse parse = ruby_test::parse(source);
    // The module node and the modules down to the depth limit; the method
    // below it makes none.
    ASSERT_EQ(parse.nodes.size(), max_definition_depth + 1);
    std::string deepest = "lib::util";
    for (std::size_t i = 0; i < max_definition_depth; ++i) deepest += "::M";
    EXPECT_EQ(std::ranges::count_if(parse.nav.qnames, [&](const auto& entry) { return entry.second == deepest; }), 1);
    EXPECT_TRUE(qnames_of_kind(parse, node_kind::METHOD).empty());
}

std::string import_text(const ImportStmt& import) {
    const auto& module = std::get<ModuleImport>(import.target);
    return import.from_module + " <- " + module.path;
}

TEST(RubyImports, RequireArgumentsInTheirScope) {
    const FileParse parse = ruby_test::parse(
        "require 'json'\n"
        "require_relative '../lib/x', \"y\", z, \"#{base}/w\"\n"
        "require 'active_support/core_ext'\n"
        "load 'not_an_import'\n"
        "class Foo\n  require 'inside'\nend\n"
        "module Bar\n  require_relative 'mod'\nend\n"
        "def f\n  require 'in_method'\nend\n");
    Strings imports;
    for (const ImportStmt& import : parse.imports) imports.push_back(import_text(import));
    EXPECT_EQ(imports, (Strings{"lib::util <- json", "lib::util <- ../lib/x", "lib::util <- y",
                                "lib::util <- #{base}/w", "lib::util <- active_support/core_ext",
                                "lib::util::Foo <- inside", "lib::util::Bar <- mod"}));
    for (const ImportStmt& import : parse.imports) EXPECT_FALSE(std::get<ModuleImport>(import.target).alias);
    // A require is a call as well; the one in a method body is only a call.
    EXPECT_EQ(calls_of(parse), (Strings{"lib::util -> Bare(require)", "lib::util -> Bare(require_relative)",
                                        "lib::util -> Bare(require)", "lib::util -> Bare(load)",
                                        "lib::util::Foo -> Bare(require)", "lib::util::Bar -> Bare(require_relative)",
                                        "lib::util::f -> Bare(require)"}));
}

TEST(RubyCalls, ScopeLevelCallsAreNotEntered) {
    const FileParse parse = ruby_test::parse(
        "puts format(x)\n"
        "x = User.find(1)\n"
        "class Foo\n"
        "  include Bar\n"
        "  attr_accessor :name\n"
        "  scope :active, -> { where(active: true) }\n"
        "  Config.load\n"
        "end\n");
    EXPECT_EQ(calls_of(parse), (Strings{"lib::util -> Bare(puts)", "lib::util::Foo -> Bare(include)",
                                        "lib::util::Foo -> Bare(attr_accessor)", "lib::util::Foo -> Bare(scope)",
                                        "lib::util::Foo -> Attr(Config,load)"}));
    EXPECT_TRUE(qnames_of_kind(parse, node_kind::DATA_ENTITY).empty());
}

TEST(RubyCalls, MethodBodyQualifiersInStackOrder) {
    const FileParse parse = ruby_test::parse(
        "def m\n"
        "  self.save\n"
        "  user.save\n"
        "  Admin::User.find(1)\n"
        "  @repo.find(1)\n"
        "  Rails.logger.info(m)\n"
        "  items.each { |i| puts i }\n"
        "  run = -> { go(1) }\n"
        "  foo.()\n"
        "end\n");
    // Later statements first; a call's children after the call itself.
    EXPECT_EQ(calls_of(parse), (Strings{"lib::util::m -> Bare(go)", "lib::util::m -> Attr(items,each)",
                                        "lib::util::m -> Bare(puts)", "lib::util::m -> Attr(Rails,logger)",
                                        "lib::util::m -> Attr(user,save)", "lib::util::m -> Self(save)"}));
    EXPECT_TRUE(qnames_of_kind(parse, node_kind::DATA_ENTITY).empty());  // Rails is a stop name
}

TEST(RubyDataAccess, OneEntityPerModelOneEdgePerMethod) {
    const FileParse parse = ruby_test::parse(
        "class Report\n"
        "  def a\n    User.where(active: true)\n    User.where(active: false)\n  end\n"
        "  def b\n    User.find(1)\n    Order.find_or_create_by(x)\n    User.new\n"
        "    ApplicationRecord.find(1)\n    Admin::User.find(1)\n  end\n"
        "end\n");
    EXPECT_EQ(qnames_of_kind(parse, node_kind::DATA_ENTITY), (Strings{"data_entity:sql:User", "data_entity:sql:Order"}));
    EXPECT_EQ(edges_of(parse, edge_category::ACCESSES_DATA),
              (Strings{"lib::util::Report::a -> data_entity:sql:User", "lib::util::Report::b -> data_entity:sql:Order",
                       "lib::util::Report::b -> data_entity:sql:User"}));
    for (const Edge& edge : parse.edges) {
        if (edge.category == edge_category::ACCESSES_DATA) {
            EXPECT_EQ(edge.confidence, Confidence::Medium);
        }
    }
    const NodeId user = id_of(node_kind::DATA_ENTITY, "data_entity:sql:User");
    const Node* entity = find_node(parse, node_kind::DATA_ENTITY, "data_entity:sql:User");
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(entity->confidence, Confidence::Medium);
    EXPECT_TRUE(entity->cells.empty());
    EXPECT_EQ(parse.nav.names.at(user), "User");
    EXPECT_EQ(parse.nav.parents.at(user), id_of(node_kind::METHOD, "lib::util::Report::a"));
    EXPECT_EQ(parse.nav.parents.at(id_of(node_kind::DATA_ENTITY, "data_entity:sql:Order")),
              id_of(node_kind::METHOD, "lib::util::Report::b"));
}

TEST(RubyDataAccess, QueryMethodsAndStopNames) {
    const Strings query_methods = {"all",       "find",       "last",       "where",       "first",
                                   "pluck",     "count",      "create",     "find_by",     "exists?",
                                   "create!",   "find_by!",   "find_each",  "update_all",  "delete_all",
                                   "destroy_all", "find_or_create_by", "find_or_initialize_by"};
    for (const std::string& method : query_methods) {
        const FileParse parse = ruby_test::parse("def f\n  Photo." + method + "(1)\nend\n");
        EXPECT_EQ(qnames_of_kind(parse, node_kind::DATA_ENTITY), (Strings{"data_entity:sql:Photo"})) << method;
    }
    for (const std::string method : {"new", "save", "joins", "order", "includes", "update", "destroy", "Where"}) {
        const FileParse parse = ruby_test::parse("def f\n  Photo." + method + "(1)\nend\n");
        EXPECT_TRUE(qnames_of_kind(parse, node_kind::DATA_ENTITY).empty()) << method;
    }
    const Strings stop_names = {"Dir",    "ENV",    "Set",    "Time",    "Date",     "Math",         "File",
                                "JSON",   "Hash",   "Rails",  "Array",   "Float",    "Range",        "Kernel",
                                "Logger", "String", "Struct", "Integer", "DateTime", "ActiveRecord", "ApplicationRecord"};
    for (const std::string& name : stop_names) {
        const FileParse parse = ruby_test::parse("def f\n  " + name + ".find(1)\nend\n");
        EXPECT_TRUE(qnames_of_kind(parse, node_kind::DATA_ENTITY).empty()) << name;
        EXPECT_EQ(calls_of(parse), (Strings{"lib::util::f -> Attr(" + name + ",find)"})) << name;
    }
    // A lower-case receiver is a variable, not a model; a block counts for the method.
    EXPECT_TRUE(qnames_of_kind(ruby_test::parse("def f\n  user.find(1)\nend\n"), node_kind::DATA_ENTITY).empty());
    EXPECT_EQ(qnames_of_kind(ruby_test::parse("def f\n  [1].map { |i| Post.find(i) }\nend\n"), node_kind::DATA_ENTITY),
              (Strings{"data_entity:sql:Post"}));
}

}  // namespace
}  // namespace tarnwick::ruby_test
