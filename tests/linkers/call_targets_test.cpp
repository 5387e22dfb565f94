// Which target a call binds to when the obvious match is the wrong one: a
// super call, a call through another receiver, a name that reaches only an
// extension of a type.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "graph_fixtures.h"
#include "linkers/generic_linker.h"
#include "linkers/typescript_linkers.h"

namespace tarnwick {
namespace {

using namespace fixtures;

struct CallCase {
    const char* what;
    std::string caller;
    CallQualifier qualifier;
    std::optional<std::string> target;  // none: the call stays unresolved
};

std::vector<Edge> edges_of(const RepoGraph& graph, EdgeCategory category) {
    std::vector<Edge> found;
    for (const Edge& edge : graph.edges) {
        if (edge.category == category) found.push_back(edge);
    }
    return found;
}

// Puts every case's call into the last file, links with `link` and checks
// the CALLS edges and the unresolved calls, both in call order.
template <class Link>
void check_calls(Group& g, const std::vector<CallCase>& cases, Link link) {
    std::vector<Edge> expected;
    std::vector<Call> open;
    for (const CallCase& c : cases) {
        g.parses.back().calls.push_back({g.id(c.caller), c.qualifier});
        if (c.target) {
            expected.push_back(strong(g.id(c.caller), g.id(*c.target), edge_category::CALLS));
        } else {
            open.push_back({g.id(c.caller), c.qualifier});
        }
    }
    const RepoGraph graph = link(g.parses);
    EXPECT_EQ(edges_of(graph, edge_category::CALLS), expected);
    EXPECT_EQ(expand_unlinked_calls(graph.unresolved_calls), open);
}

void inherit(Group& g, const std::string& type, const std::string& base_name) {
    const std::string module = type.substr(0, type.rfind("::"));
    g.parses.at(g.file_of_module.at(module))
        .unresolved.push_back(UnresolvedRef{g.id(type), g.id(module), BareCall{base_name}, edge_category::INHERITS_FROM});
}

// contracts::Context      : class Context { msgSender }
// contracts::Ownable      : class Ownable is Context { transferOwnership, owner }
// contracts::Ownable2Step : class Ownable2Step is Ownable { transferOwnership, accept }
// contracts::Votes        : class A { update }, class B { update }, class Token is A, B { update }
// app::test               : class EnvironBuilder(lib.test.EnvironBuilder) { init }
// app::plain              : function helper
struct SuperGroup {
    Group g;
    SuperGroup() {
        g.file("contracts::Context");
        g.member("contracts::Context::Context", node_kind::CLASS);
        g.add("contracts::Context::Context::msgSender", node_kind::METHOD, "contracts::Context::Context");
        g.file("contracts::Ownable");
        g.member("contracts::Ownable::Ownable", node_kind::CLASS);
        g.add("contracts::Ownable::Ownable::transferOwnership", node_kind::METHOD, "contracts::Ownable::Ownable");
        g.add("contracts::Ownable::Ownable::owner", node_kind::METHOD, "contracts::Ownable::Ownable");
        g.file("contracts::Ownable2Step");
        g.member("contracts::Ownable2Step::Ownable2Step", node_kind::CLASS);
        g.add("contracts::Ownable2Step::Ownable2Step::transferOwnership", node_kind::METHOD,
              "contracts::Ownable2Step::Ownable2Step");
        g.add("contracts::Ownable2Step::Ownable2Step::accept", node_kind::METHOD,
              "contracts::Ownable2Step::Ownable2Step");
        g.file("contracts::Votes");
        for (const char* type : {"A", "B", "Token"}) {
            const std::string qname = std::string("contracts::Votes::") + type;
            g.member(qname, node_kind::CLASS);
            g.add(qname + "::update", node_kind::METHOD, qname);
        }
        g.file("app::test");
        g.member("app::test::EnvironBuilder", node_kind::CLASS);
        g.add("app::test::EnvironBuilder::init", node_kind::METHOD, "app::test::EnvironBuilder");
        g.file("app::plain");
        g.member("app::plain::helper");
        inherit(g, "contracts::Ownable::Ownable", "Context");
        inherit(g, "contracts::Ownable2Step::Ownable2Step", "Ownable");
        inherit(g, "contracts::Votes::Token", "A");
        inherit(g, "contracts::Votes::Token", "B");
        inherit(g, "app::test::EnvironBuilder", "EnvironBuilder");
    }
};

std::vector<CallCase> super_cases(const char* token_update_target) {
    const std::string step = "contracts::Ownable2Step::Ownable2Step::";
    return {
        // Wrong before: the caller's own method of that name.
        {"a super call binds to the base's method", step + "transferOwnership", SuperMethodCall{"transferOwnership"},
         "contracts::Ownable::Ownable::transferOwnership"},
        {"a self call binds to the class's own method", step + "accept", SelfMethodCall{"transferOwnership"},
         step + "transferOwnership"},
        {"a base's base is searched after the bases", step + "accept", SuperMethodCall{"msgSender"},
         "contracts::Context::Context::msgSender"},
        {"a method only the class itself has", step + "transferOwnership", SuperMethodCall{"accept"}, std::nullopt},
        {"a method no class has", step + "accept", SuperMethodCall{"renounce"}, std::nullopt},
        {"bases in the language's order", "contracts::Votes::Token::update", SuperMethodCall{"update"},
         token_update_target},
        // Wrong before: the class's own __init__, its base taken to be itself.
        {"a base named like the class is not the class", "app::test::EnvironBuilder::init", SuperMethodCall{"init"},
         std::nullopt},
        {"a super call outside any class", "app::plain::helper", SuperMethodCall{"update"}, std::nullopt},
    };
}

TEST(CallTargets, SuperCallsSearchTheBasesOnly) {
    struct Order {
        SuperBaseOrder order;
        const char* token_update_target;
    };
    for (const Order o : {Order{SuperBaseOrder::FirstWrittenFirst, "contracts::Votes::A::update"},
                          Order{SuperBaseOrder::LastWrittenFirst, "contracts::Votes::B::update"}}) {
        SCOPED_TRACE(o.token_update_target);
        SuperGroup fx;
        check_calls(fx.g, super_cases(o.token_update_target), [&](std::vector<FileParse> parses) {
            return link_with_import_pass(kRepo, std::move(parses), resolve_imports, o.order);
        });
    }
}

// A base that resolves to the class itself makes no INHERITS_FROM edge; the
// other bases make theirs, in reference order.
TEST(CallTargets, ABaseThatIsTheClassItselfIsNoBase) {
    SuperGroup fx;
    const RepoGraph graph = link_generic(kRepo, fx.g.parses);
    const auto id = [&](const std::string& qname) { return fx.g.id(qname); };
    EXPECT_EQ(edges_of(graph, edge_category::INHERITS_FROM),
              (std::vector<Edge>{
                  strong(id("contracts::Ownable::Ownable"), id("contracts::Context::Context"), edge_category::INHERITS_FROM),
                  strong(id("contracts::Ownable2Step::Ownable2Step"), id("contracts::Ownable::Ownable"),
                         edge_category::INHERITS_FROM),
                  strong(id("contracts::Votes::Token"), id("contracts::Votes::A"), edge_category::INHERITS_FROM),
                  strong(id("contracts::Votes::Token"), id("contracts::Votes::B"), edge_category::INHERITS_FROM),
              }));
    ASSERT_EQ(graph.unresolved_refs.size(), 1u);
    EXPECT_EQ(graph.unresolved_refs[0].from, id("app::test::EnvironBuilder"));
}

// shop::uow     : class UnitOfWork { Dispose }, class ShopContext { Dispose }
// shop::errors  : function New
// The bindings stand for imports, right or wrong, that reach these.
TEST(CallTargets, ACallThroughAnotherReceiverNeverMeansTheCaller) {
    Group g;
    g.file("shop::errors");
    g.member("shop::errors::New");
    g.file("shop::uow");
    g.member("shop::uow::UnitOfWork", node_kind::CLASS);
    g.add("shop::uow::UnitOfWork::Dispose", node_kind::METHOD, "shop::uow::UnitOfWork");
    g.member("shop::uow::ShopContext", node_kind::CLASS);
    g.add("shop::uow::ShopContext::Dispose", node_kind::METHOD, "shop::uow::ShopContext");
    g.parses[0].imports = {symbol_import("shop::errors", "shop", "errors", "errors")};
    g.parses[1].imports = {
        symbol_import("shop::uow", "shop.uow", "UnitOfWork", "_context"),
        symbol_import("shop::uow", "shop.uow", "UnitOfWork"),
        symbol_import("shop::uow", "shop.uow", "ShopContext", "ctx"),
        symbol_import("shop::uow", "shop", "errors"),
    };
    const std::string dispose = "shop::uow::UnitOfWork::Dispose";
    const std::vector<CallCase> cases = {
        // Wrong before: the calling method itself.
        {"a field receiver bound to the caller's class", dispose, AttributeCall{"_context", "Dispose"}, std::nullopt},
        {"a package receiver naming the caller's own package", "shop::errors::New", AttributeCall{"errors", "New"},
         std::nullopt},
        {"a receiver bound to another class", dispose, AttributeCall{"ctx", "Dispose"},
         "shop::uow::ShopContext::Dispose"},
        {"the class's own name", dispose, AttributeCall{"UnitOfWork", "Dispose"}, dispose},
        {"a self call", dispose, SelfMethodCall{"Dispose"}, dispose},
        {"a module receiver reaching another function", dispose, AttributeCall{"errors", "New"}, "shop::errors::New"},
    };
    check_calls(g, cases, [](std::vector<FileParse> parses) { return link_generic(kRepo, std::move(parses)); });
}

// App::Response    : class Response { send }
// App::ResponseExt : extension Response { reply }, extension Array { bytes }
// App::Request     : class Request { make }, extension Request (the same node)
// App::Twice, App::Again : class Twice each
// App::TwiceExt    : extension Twice { grow }
// App::Point       : struct Point, extension Point { shift }
TEST(CallTargets, ANameReachingAnExtensionMeansTheDeclaration) {
    Group g;
    g.file("App::Response");
    g.member("App::Response::Response", node_kind::CLASS);
    g.add("App::Response::Response::send", node_kind::METHOD, "App::Response::Response");
    g.file("App::ResponseExt");
    g.member("App::ResponseExt::Response", node_kind::CLASS);
    g.add("App::ResponseExt::Response::reply", node_kind::METHOD, "App::ResponseExt::Response");
    g.member("App::ResponseExt::Array", node_kind::CLASS);
    g.add("App::ResponseExt::Array::bytes", node_kind::METHOD, "App::ResponseExt::Array");
    g.parses.back().type_extensions = {g.id("App::ResponseExt::Response"), g.id("App::ResponseExt::Array")};
    g.file("App::Request");
    g.member("App::Request::Request", node_kind::CLASS);
    g.add("App::Request::Request::make", node_kind::METHOD, "App::Request::Request");
    g.file("App::Twice");
    g.member("App::Twice::Twice", node_kind::CLASS);
    g.file("App::Again");
    g.member("App::Again::Twice", node_kind::CLASS);
    g.file("App::TwiceExt");
    g.member("App::TwiceExt::Twice", node_kind::CLASS);
    g.add("App::TwiceExt::Twice::grow", node_kind::METHOD, "App::TwiceExt::Twice");
    g.parses.back().type_extensions = {g.id("App::TwiceExt::Twice")};
    // A struct and its extension in one file: two nodes of one name, the
    // extension's made last.
    g.file("App::Point");
    const NodeId point = g.member("App::Point::Point", node_kind::STRUCT);
    g.member("App::Point::Point", node_kind::CLASS);
    g.add("App::Point::Point::shift", node_kind::METHOD, "App::Point::Point");
    g.parses.back().type_extensions = {g.id("App::Point::Point")};
    g.ids["App::Point::Point (struct)"] = point;
    const std::vector<CallCase> cases = {
        // Wrong before: the extension's node.
        {"an extended type declared in another file", "App::ResponseExt::Response::reply", BareCall{"Response"},
         "App::Response::Response"},
        {"a type the repository only extends", "App::ResponseExt::Array::bytes", BareCall{"Array"}, std::nullopt},
        {"a type declared and extended in one file", "App::Request::Request::make", BareCall{"Request"},
         "App::Request::Request"},
        {"an extended type declared twice", "App::TwiceExt::Twice::grow", BareCall{"Twice"}, std::nullopt},
        {"a struct extended in its own file", "App::Point::Point::shift", BareCall{"Point"},
         "App::Point::Point (struct)"},
        {"a self call inside an extension", "App::ResponseExt::Response::reply", SelfMethodCall{"reply"},
         "App::ResponseExt::Response::reply"},
    };
    check_calls(g, cases, [](std::vector<FileParse> parses) { return link_by_file_path(kRepo, std::move(parses)); });
}

}  // namespace
}  // namespace tarnwick
