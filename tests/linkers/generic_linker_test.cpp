/*
 * Tests the repository-wide link step, link_generic: import binding, call and reference
 * resolution, emitted events and data entities, base-chain searches at depth, and the order of the
 * output. Most tests build a Group of per-file parses through the fixtures, attach imports, calls
 * or unresolved references, run the linker once, and compare the resulting edges and unresolved
 * lists in exact order. CallGroup is one shared layout that the call-pass and reference-pass
 * tables both use. ContractChain builds inheritance chains of any length, for a correctness table
 * and for a timing check. The scope-walk and path tests call the linker's helper functions
 * directly on a hand-built CodeNav.
 */
#include "linkers/generic_linker.h"

#include <gtest/gtest.h>

#include "graph_fixtures.h"
#include "import_pass_fixture.h"
#include "support/scaling.h"

namespace tarnwick {
namespace {

using namespace fixtures;

// Each row reads as a label, the group's modules, its member nodes and the imports, followed by
// the expected IMPORTS targets and name bindings. For example, "dotted module path binds its first
// part" imports a.b.c into main, which makes an edge to a::b::c and binds the name "a". In the
// level-5 row the relative level exceeds the three segments of a::b::c, so the module lib.sub is
// taken as written.
TEST(GenericLinker, ImportPassTable) {
    const ImportCase cases[] = {
        {"importer that is no module of the group", {"a::b"}, {}, {module_import("nosuch", "a.b")}, {}, {}},
        {"dotted module path binds its first part", {"main", "a::b::c"}, {},
         {module_import("main", "a.b.c")}, {"a::b::c"}, {{"a", "a::b::c"}}},
        {"module alias", {"main", "a::b::c"}, {}, {module_import("main", "a.b.c", "abc")},
         {"a::b::c"}, {{"abc", "a::b::c"}}},
        {"unique member beats a module with that last segment", {"main", "lib", "other::y"},
         {"lib::y"}, {module_import("main", "x.y")}, {"lib::y"}, {{"y", "lib::y"}}},
        {"unique module by last segment", {"main", "lib::tools"}, {},
         {module_import("main", "x.tools", "t")}, {"lib::tools"}, {{"t", "lib::tools"}}},
        {"member name in two tables falls back to the module", {"main", "p", "q", "z::y"},
         {"p::y", "q::y"}, {module_import("main", "y")}, {"z::y"}, {{"y", "z::y"}}},
        {"two modules with one last segment: dropped", {"main", "a::utils", "b::utils"}, {},
         {module_import("main", "utils")}, {}, {}},
        {"relative symbol naming a module", {"a::b::c", "a::b", "a::b::x"}, {},
         {symbol_import("a::b::c", "", "x", std::nullopt, 1)}, {"a::b::x"}, {{"x", "a::b::x"}}},
        {"relative symbol naming a member", {"a::b::c", "a::b"}, {"a::b::x"},
         {symbol_import("a::b::c", "", "x", std::nullopt, 1)}, {"a::b"}, {{"x", "a::b::x"}}},
        {"relative symbol missing from its module: edge, no binding", {"a::b::c", "a::b", "z"},
         {"z::x"}, {symbol_import("a::b::c", "", "x", std::nullopt, 1)}, {"a::b"}, {}},
        {"relative module under the base", {"a::b::c", "a::b::d"}, {"a::b::d::e"},
         {symbol_import("a::b::c", "d", "e", "E", 1)}, {"a::b::d"}, {{"E", "a::b::d::e"}}},
        {"level beyond the segments leaves the module alone", {"a::b::c", "lib::sub"},
         {"lib::sub::f"}, {symbol_import("a::b::c", "lib.sub", "f", std::nullopt, 5)},
         {"lib::sub"}, {{"f", "lib::sub::f"}}},
        {"absolute symbol that is itself a module", {"main", "pkg::mod", "pkg::mod::f"}, {},
         {symbol_import("main", "pkg.mod", "f")}, {"pkg::mod::f"}, {{"f", "pkg::mod::f"}}},
        {"symbol's module without it: no search elsewhere", {"main", "m", "other"}, {"other::f"},
         {symbol_import("main", "m", "f")}, {"m"}, {}},
        {"symbol of an unknown module: unique member", {"main", "lib"}, {"lib::helper"},
         {symbol_import("main", "nowhere", "helper", "h")}, {"lib::helper"}, {{"h", "lib::helper"}}},
        {"symbol of an unknown module, no unique member: dropped", {"main", "p", "q"},
         {"p::f", "q::f"}, {symbol_import("main", "nowhere", "f")}, {}, {}},
        {"the same import twice: two edges, one binding", {"main", "a"}, {},
         {module_import("main", "a"), module_import("main", "a")}, {"a", "a"}, {{"a", "a"}}},
        {"a later binding of one name replaces the earlier", {"main", "a", "b"}, {},
         {module_import("main", "a", "x"), module_import("main", "b", "x")}, {"a", "b"},
         {{"x", "b"}}},
    };
    // Each case builds its own group and is checked on its own, so a binding made in one row
    // cannot leak into another.
    for (const ImportCase& c : cases) check_import_case(link_generic, c);
}

// One group for the call and reference passes:
//   app::main  (M): run, helper, class Svc { handle { fn inner } }
//   app::util  (U): helper, package subpkg { x }
//   app::models   : class Model { save }, class Other { save2 }, class Base
//   app::more     : class More { save2 }, Base2 (FUNCTION), clash
//   pkg (PACKAGE) : pkgfn, module pkg::mod { f2 }
//   orphan FUNCTION without a parent
struct CallGroup {
    // The import list at the end of the constructor is what gives app::main its names; the other
    // modules bind nothing.
    Group g;
    CallGroup() {
        g.file("app::main");
        g.member("app::main::run");
        g.member("app::main::helper");
        g.member("app::main::Svc", node_kind::CLASS);
        g.add("app::main::Svc::handle", node_kind::METHOD, "app::main::Svc");
        g.add("app::main::Svc::handle::inner", node_kind::FUNCTION, "app::main::Svc::handle");
        g.file("app::util");
        g.member("app::util::helper");
        g.add("app::util::subpkg", node_kind::PACKAGE, "app::util");
        g.add("app::util::subpkg::x", node_kind::FUNCTION, "app::util::subpkg");
        g.file("app::models");
        g.member("app::models::Model", node_kind::CLASS);
        g.add("app::models::Model::save", node_kind::METHOD, "app::models::Model");
        g.member("app::models::Other", node_kind::CLASS);
        g.add("app::models::Other::save2", node_kind::METHOD, "app::models::Other");
        g.member("app::models::Base", node_kind::CLASS);
        g.member("app::models::clash");
        g.file("app::more");
        g.member("app::more::More", node_kind::STRUCT);
        g.add("app::more::More::save2", node_kind::METHOD, "app::more::More");
        g.member("app::more::clash");
        // pkg is a PACKAGE and not a MODULE, so a call from pkg::mod::f2 can reach pkg::pkgfn
        // through the enclosing-package search.
        g.file("pkg", node_kind::PACKAGE);
        g.member("pkg::pkgfn");
        g.add("pkg::mod", node_kind::MODULE, "pkg");
        g.add("pkg::mod::f2", node_kind::FUNCTION, "pkg::mod");
        // orphan is a file-level FUNCTION with no parent, so no self, module or class scope exists
        // for calls made from it.
        g.file("orphan", node_kind::FUNCTION);
        // These four imports are the only imports in the group, so every link of CallGroup begins
        // with exactly four IMPORTS edges, which the tests below skip.
        g.parses.front().imports = {
            symbol_import("app::main", "app.util", "helper"),
            module_import("app::main", "app.util", "u"),
            symbol_import("app::main", "app.models", "Model"),
            symbol_import("app::main", "app.util", "subpkg"),
        };
    }
    // A shorthand for looking up the id of a qualified name, so the tables can refer to nodes by
    // name.
    NodeId operator()(const std::string& qname) const { return g.id(qname); }
};

TEST(GenericLinker, CallPassTable) {
    CallGroup fx;
    struct Case {
        std::string caller;
        CallQualifier qualifier;
        std::optional<std::string> target;
    };
    // The first row shows the precedence: app::main declares its own helper, but the symbol import
    // of app.util's helper wins. Receivers bound to a FUNCTION or a PACKAGE stay open because only
    // modules and classes serve as receivers here.
    const Case cases[] = {
        {"app::main::run", BareCall{"helper"}, "app::util::helper"},  // import beats own member
        {"app::main::run", BareCall{"run"}, "app::main::run"},
        {"app::main", BareCall{"run"}, "app::main::run"},  // the module calls at top level
        {"app::main::run", BareCall{"nothing"}, std::nullopt},
        {"app::main::Svc::handle", SelfMethodCall{"handle"}, "app::main::Svc::handle"},
        {"app::main::Svc::handle::inner", SelfMethodCall{"handle"}, "app::main::Svc::handle"},
        {"app::main::run", SelfMethodCall{"handle"}, std::nullopt},
        {"orphan", BareCall{"run"}, std::nullopt},
        {"orphan", SelfMethodCall{"run"}, std::nullopt},
        {"app::main::run", AttributeCall{"u", "helper"}, "app::util::helper"},
        {"app::main::run", AttributeCall{"Model", "save"}, "app::models::Model::save"},
        {"app::main::run", AttributeCall{"helper", "x"}, std::nullopt},  // bound to a FUNCTION
        {"app::main::run", AttributeCall{"subpkg", "x"}, std::nullopt},  // bound to a PACKAGE
        {"app::main::run", AttributeCall{"app", "helper"}, std::nullopt},  // unbound base
        {"app::main::Svc::handle", SuperMethodCall{"handle"}, std::nullopt},
        {"app::main::run", ComplexReceiverCall{"this.u", "helper"}, std::nullopt},
        {"pkg::mod::f2", BareCall{"pkgfn"}, "pkg::pkgfn"},  // member of the enclosing package
        {"pkg::mod::f2", BareCall{"f2"}, "pkg::mod::f2"},
    };
    // The calls are spread over the group's files (a file may hold none):
    // edges and unlinked calls come in file order, then in call order.
    std::vector<std::vector<const Case*>> by_file(fx.g.parses.size());
    // Spreads the cases with the step i*3 modulo one less than the file count, so the last file
    // never gets a call. With six parses the modulus is 5 and cases 0, 1 and 2 land in files 0, 3
    // and 1.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        by_file[(i * 3) % (by_file.size() - 1)].push_back(&cases[i]);
    }
    for (std::size_t file = 0; file < by_file.size(); ++file) {
        // The file a call sits in only sets where it appears in the output; the caller's id still
        // decides how it resolves.
        for (const Case* c : by_file[file]) fx.g.parses[file].calls.push_back({fx(c->caller), c->qualifier});
    }
    const RepoGraph graph = link_generic(kRepo, fx.g.parses);

    std::vector<Edge> calls;
    std::vector<Call> unresolved;
    // The expectations are rebuilt by walking by_file in the same file-then-call order the linker
    // emits, so the expected order matches without any sorting.
    for (const auto& file : by_file) {
        for (const Case* c : file) {
            if (c->target) {
                calls.push_back(strong(fx(c->caller), fx(*c->target), edge_category::CALLS));
            } else {
                unresolved.push_back({fx(c->caller), c->qualifier});
            }
        }
    }
    // Four IMPORTS edges come first, then the CALLS edges in call order.
    ASSERT_EQ(graph.edges.size(), 4 + calls.size());
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(graph.edges[i].category, edge_category::IMPORTS);
    EXPECT_EQ(std::vector<Edge>(graph.edges.begin() + 4, graph.edges.end()), calls);
    EXPECT_EQ(expand_unlinked_calls(graph.unresolved_calls), unresolved);
    // Only calls were added, so any leftover unresolved reference would mean a call had leaked
    // into the reference pass.
    EXPECT_TRUE(graph.unresolved_refs.empty());
}

TEST(GenericLinker, ReferencePassTable) {
    CallGroup fx;
    struct Case {
        std::string from;
        CallQualifier qualifier;
        EdgeCategory category;
        std::optional<std::string> target;
    };
    using namespace edge_category;
    // A bare name used for INHERITS_FROM, IMPLEMENTS or INJECTS may resolve to a definition in
    // exactly one member table, but the same name under USES does not. HANDLED_BY with an unknown
    // receiver accepts a method name held by only one class: handle is held only by Svc, while
    // save2 is held by Other and More, so that row stays open.
    const Case cases[] = {
        {"app::main::run", BareCall{"helper"}, USES, "app::util::helper"},
        {"app::main::run", BareCall{"Svc"}, USES, "app::main::Svc"},
        // Defined, not imported, in exactly one member table.
        {"app::main::Svc", BareCall{"Base"}, INHERITS_FROM, "app::models::Base"},
        {"app::main::Svc", BareCall{"Base"}, IMPLEMENTS, "app::models::Base"},
        {"app::main::Svc", BareCall{"Base"}, INJECTS, "app::models::Base"},
        {"app::main::Svc", BareCall{"Base"}, USES, std::nullopt},
        {"app::main::Svc", BareCall{"clash"}, INJECTS, std::nullopt},  // two modules hold it
        {"app::main::Svc", BareCall{"pkgfn"}, USES, std::nullopt},     // no package search
        {"app::main::run", AttributeCall{"Model", "save"}, USES, "app::models::Model::save"},
        {"app::main::run", AttributeCall{"u", "helper"}, CALLS, "app::util::helper"},
        {"app::main::run", AttributeCall{"nobody", "handle"}, HANDLED_BY, "app::main::Svc::handle"},
        // A handler that names its class resolves only to that class's method.
        {"app::main::run", AttributeCall{"Model", "handle"}, HANDLED_BY, std::nullopt},
        {"app::main::run", AttributeCall{"Svc", "handle"}, HANDLED_BY, "app::main::Svc::handle"},
        {"app::main::run", AttributeCall{"HealthController", "handle"}, HANDLED_BY, std::nullopt},
        {"app::main::run", AttributeCall{"nobody", "save2"}, HANDLED_BY, std::nullopt},
        {"app::main::run", AttributeCall{"nobody", "handle"}, USES, std::nullopt},
        {"app::main::Svc::handle", SelfMethodCall{"handle"}, HANDLED_BY, std::nullopt},
        {"app::main::Svc::handle", SuperMethodCall{"handle"}, HANDLED_BY, std::nullopt},
        {"app::main::run", ComplexReceiverCall{"a.b", "handle"}, HANDLED_BY, std::nullopt},
    };
    // Every reference claims app::main as its module, which is why names imported there, such as u
    // and helper, resolve.
    const NodeId from_module = fx("app::main");
    std::vector<Edge> expected_edges;
    std::vector<UnresolvedRef> expected_open;
    for (const Case& c : cases) {
        UnresolvedRef ref{fx(c.from), from_module, c.qualifier, c.category};
        // The references are stored in the last file, orphan, yet they resolve against app::main's
        // imports, so the holding file does not decide a reference's scope.
        fx.g.parses.back().unresolved.push_back(ref);
        if (c.target) {
            expected_edges.push_back(strong(fx(c.from), fx(*c.target), c.category));
        } else {
            // An unresolved reference must come back identical to the one put in, with its
            // qualifier and category unchanged.
            expected_open.push_back(ref);
        }
    }
    const RepoGraph graph = link_generic(kRepo, fx.g.parses);
    // The four IMPORTS edges from CallGroup come first; reference edges follow in input order.
    ASSERT_EQ(graph.edges.size(), 4 + expected_edges.size());
    EXPECT_EQ(std::vector<Edge>(graph.edges.begin() + 4, graph.edges.end()), expected_edges);
    EXPECT_EQ(graph.unresolved_refs, expected_open);
}

// Emitted events wait for the base references, whatever their order, and
// are found in the emitter's container, then its bases breadth first, then
// as the one event of their name. A data access names an entity: a Medium
// edge when the group has it.
TEST(GenericLinker, EventAndEntityReferences) {
    Group g;
    g.file("c::a");
    g.member("c::a::A", node_kind::CLASS);
    g.add("c::a::A::Own", node_kind::EVENT_EMITTER, "c::a::A");
    g.add("c::a::A::f", node_kind::METHOD, "c::a::A");
    g.member("c::a::Base", node_kind::CLASS);
    g.add("c::a::Base::Up", node_kind::EVENT_EMITTER, "c::a::Base");
    // The entity is added under the plain name Order, with A as its parent, so the ACCESSES_DATA
    // row looks it up by that bare name.
    g.add("Order", node_kind::DATA_ENTITY, "c::a::A");
    g.file("c::b");
    g.member("c::b::I", node_kind::INTERFACE);
    g.add("c::b::I::Far", node_kind::EVENT_EMITTER, "c::b::I");
    g.add("c::b::I::Twin", node_kind::EVENT_EMITTER, "c::b::I");
    g.member("c::b::X", node_kind::CLASS);
    g.add("c::b::X::Twin", node_kind::EVENT_EMITTER, "c::b::X");
    g.add("c::b::X::Solo", node_kind::EVENT_EMITTER, "c::b::X");
    g.member("c::b::Y", node_kind::CLASS);
    g.add("c::b::Y::Twin", node_kind::EVENT_EMITTER, "c::b::Y");
    g.add("c::b::Y::g", node_kind::METHOD, "c::b::Y");
    g.member("c::b::Z", node_kind::CLASS);
    g.add("c::b::Z::h", node_kind::METHOD, "c::b::Z");
    // Every reference names c::a as its module, including those made from c::b's classes, so event
    // lookup has to go through the emitter's container and bases rather than through the module.
    const NodeId a_module = g.id("c::a");
    using namespace edge_category;
    const struct {
        std::string from;
        std::string name;
        EdgeCategory category;
        std::optional<std::string> target;
    } cases[] = {
        {"c::a::A::f", "Own", EVENT_FLOWS, "c::a::A::Own"},
        {"c::a::A::f", "Far", EVENT_FLOWS, "c::b::I::Far"},      // the base's base
        {"c::a::A::f", "Twin", EVENT_FLOWS, "c::b::I::Twin"},    // in a base, though declared thrice
        {"c::b::Y::g", "Twin", EVENT_FLOWS, "c::b::Y::Twin"},    // its own
        {"c::b::Z::h", "Twin", EVENT_FLOWS, std::nullopt},       // not in scope, not one of its name
        {"c::a::A::f", "Solo", EVENT_FLOWS, "c::b::X::Solo"},    // the one of its name
        {"c::a::A::f", "Nowhere", EVENT_FLOWS, std::nullopt},
        {"c::a::A", "Base", INHERITS_FROM, "c::a::Base"},
        {"c::a::Base", "I", IMPLEMENTS, "c::b::I"},
        {"c::a::Base", "Missing", INHERITS_FROM, std::nullopt},
        {"c::a::A", "Order", ACCESSES_DATA, "Order"},
        {"c::a::A", "Item", ACCESSES_DATA, std::nullopt},
        {"c::a::A", "A", ACCESSES_DATA, std::nullopt},  // a class, not an entity
    };
    std::vector<Edge> expected_refs_first, expected_events;
    std::vector<UnresolvedRef> open_refs, open_events;
    for (const auto& c : cases) {
        const UnresolvedRef ref{g.id(c.from), a_module, BareCall{c.name}, c.category};
        g.parses.back().unresolved.push_back(ref);
        // Events are sorted into separate lists because the linker emits all event edges and open
        // events after every other reference, whatever their input order.
        const bool event = c.category == EVENT_FLOWS;
        if (!c.target) {
            (event ? open_events : open_refs).push_back(ref);
            continue;
        }
        Edge edge = strong(g.id(c.from), g.id(*c.target), c.category);
        // Data-access edges carry Medium confidence; every other resolved edge here is strong.
        if (c.category == ACCESSES_DATA) edge.confidence = Confidence::Medium;
        (event ? expected_events : expected_refs_first).push_back(edge);
    }
    const RepoGraph graph = link_generic(kRepo, g.parses);
    std::vector<Edge> expected = expected_refs_first;
    expected.insert(expected.end(), expected_events.begin(), expected_events.end());
    EXPECT_EQ(graph.edges, expected);
    std::vector<UnresolvedRef> open = open_refs;
    open.insert(open.end(), open_events.begin(), open_events.end());
    EXPECT_EQ(graph.unresolved_refs, open);
}

// A chain of contracts, each inheriting the one before and emitting `event`
// from its method f; the first contract declares E0, and `twin` declares
// another E0 outside the chain.
struct ContractChain {
    // Every node lives in the single file c::chain, so all references go into parses[0].
    Group g;
    explicit ContractChain(std::size_t length, bool twin = false) {
        g.file("c::chain");
        for (std::size_t i = 0; i < length; ++i) {
            const std::string contract = "c::chain::C" + std::to_string(i);
            g.member(contract, node_kind::CLASS);
            // Only C0 declares E0, so every other contract has to reach it through its bases or by
            // name.
            if (i == 0) g.add(contract + "::E0", node_kind::EVENT_EMITTER, contract);
            const NodeId method = g.add(contract + "::f", node_kind::METHOD, contract);
            if (i > 0) {
                // Each Ci names C(i-1) as its base by bare name, which gives a single straight
                // chain from the newest contract back to C0.
                g.parses[0].unresolved.push_back(UnresolvedRef{g.id(contract), g.id("c::chain"),
                                                               BareCall{"C" + std::to_string(i - 1)},
                                                               edge_category::INHERITS_FROM});
            }
            // Every f, including C0's own, emits E0; C0's f finds it in its own container.
            g.parses[0].unresolved.push_back(
                UnresolvedRef{method, g.id("c::chain"), BareCall{"E0"}, edge_category::EVENT_FLOWS});
        }
        // With twin set, Other declares a second E0 outside the chain, so the fallback to a name
        // declared once can no longer find it.
        if (twin) {
            g.member("c::chain::Other", node_kind::CLASS);
            g.add("c::chain::Other::E0", node_kind::EVENT_EMITTER, "c::chain::Other");
        }
    }
    // The event each contract's f emits, by contract index; none when open.
    std::vector<std::optional<NodeId>> emitted(const RepoGraph& graph) const {
        // Maps each emitting method to the event it was linked to. Each f has one EVENT_FLOWS
        // reference, so each method has at most one edge.
        std::unordered_map<NodeId, NodeId> by_method;
        for (const Edge& edge : graph.edges)
            if (edge.category == edge_category::EVENT_FLOWS) by_method[edge.from] = edge.to;
        std::vector<std::optional<NodeId>> events;
        // Counts up through C0::f, C1::f and so on, stopping at the first index with no such node,
        // so the result has one entry per contract.
        for (std::size_t i = 0;; ++i) {
            const auto method = g.ids.find("c::chain::C" + std::to_string(i) + "::f");
            if (method == g.ids.end()) break;
            const auto found = by_method.find(method->second);
            events.push_back(found == by_method.end() ? std::nullopt : std::optional<NodeId>(found->second));
        }
        return events;
    }
};

// An emitted event is looked for through the bases as far as a super call
// looks; past that, only an event of a name declared once is found.
TEST(GenericLinker, EventsThroughFlatAndDeepChains) {
    struct Case {
        std::string label;
        std::size_t length;
        bool twin;
        std::size_t found;  // how many contracts, from the first, reach the first's event
    };
    // In the third row, contracts 0 to 255 reach E0 through their bases and the rest stay open
    // because the name is no longer unique. In the second row the unique name carries all 600
    // contracts, even past that depth.
    const Case cases[] = {
        {"a flat chain: every contract reaches it through its bases", 3, true, 3},
        {"a deep chain, the name declared once: every contract reaches it", 600, false, 600},
        {"a deep chain, the name declared twice: only as far as a super call searches", 600, true, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ContractChain chain(c.length, c.twin);
        const RepoGraph graph = link_generic(kRepo, chain.g.parses);
        const auto events = chain.emitted(graph);
        ASSERT_EQ(events.size(), c.length);
        for (std::size_t i = 0; i < c.length; ++i) {
            const std::optional<NodeId> expected =
                i < c.found ? std::optional<NodeId>(chain.g.id("c::chain::C0::E0")) : std::nullopt;
            // ASSERT stops at the first wrong contract, so a failure reports one index instead of
            // hundreds.
            ASSERT_EQ(events[i], expected) << "contract " << i;
        }
    }
}

// Four times the chain costs about four times the work, not sixteen.
TEST(GenericLinker, EventsThroughADeepChainCostWhatTheChainCosts) {
    // The chain is timed at lengths 1500 and 6000. A cost that grows with the chain gives a ratio
    // near 4 and one that grows with its square gives near 16, so the bound of 9 separates the
    // two.
    const double ratio = testing_support::growth(1500, 6000, [](std::size_t length) {
        const ContractChain chain(length);
        const RepoGraph graph = link_generic(kRepo, chain.g.parses);
        // The last contract must still reach E0, so a quick run that skipped resolution would fail
        // here and not pass as fast.
        ASSERT_EQ(chain.emitted(graph).back(), chain.g.id("c::chain::C0::E0"));
    });
    EXPECT_LT(ratio, 9.0);
}

TEST(ScopeWalks, CyclicParentChainsEnd) {
    // A damaged cache could hold a parent cycle; the walks must still end.
    CodeNav nav;
    add_node(nav, 1, "a", "a", node_kind::FUNCTION, NodeId{2});
    add_node(nav, 2, "b", "b", node_kind::FUNCTION, NodeId{1});
    add_node(nav, 3, "self", "self", node_kind::METHOD, NodeId{3});
    // Starting inside each cycle, none of the three walks may loop; each must report that no scope
    // was found.
    for (NodeId start : {NodeId{1}, NodeId{3}}) {
        EXPECT_EQ(enclosing_module(nav, start), std::nullopt);
        EXPECT_EQ(enclosing_package(nav, start), std::nullopt);
        EXPECT_EQ(enclosing_class(nav, start), std::nullopt);
    }
    // Calls from inside the cycle become unresolved instead of hanging.
    FileParse parse;
    parse.nav = nav;
    // The parse carries only a nav and two calls, so both calls can resolve only through the
    // cyclic scopes.
    parse.calls = {{1, BareCall{"x"}}, {3, SelfMethodCall{"self"}}};
    const RepoGraph graph = link_generic(kRepo, {parse});
    EXPECT_EQ(unlinked_call_count(graph.unresolved_calls), 2u);
}

TEST(ScopeWalks, WhereEachWalkStarts) {
    CodeNav nav;
    add_node(nav, 1, "p", "p", node_kind::PACKAGE, std::nullopt);
    add_node(nav, 2, "m", "p::m", node_kind::MODULE, NodeId{1});
    add_node(nav, 3, "C", "p::m::C", node_kind::STRUCT, NodeId{2});
    add_node(nav, 4, "f", "p::m::C::f", node_kind::METHOD, NodeId{3});
    EXPECT_EQ(enclosing_module(nav, 2), NodeId{2});  // the node itself counts
    EXPECT_EQ(enclosing_module(nav, 4), NodeId{2});
    EXPECT_EQ(enclosing_package(nav, 1), std::nullopt);  // never the node itself
    EXPECT_EQ(enclosing_package(nav, 4), NodeId{1});
    EXPECT_EQ(enclosing_class(nav, 3), std::nullopt);
    // A STRUCT counts as an enclosing class for the method inside it.
    EXPECT_EQ(enclosing_class(nav, 4), NodeId{3});
    EXPECT_EQ(enclosing_module(nav, 99), std::nullopt);  // unknown node
}

TEST(PathFunctions, Table) {
    struct Case {
        std::string_view text, segment;
    };
    // last_path_segment splits on '.', '/' and ':', so "x::y" gives "y", and a trailing separator,
    // as in "ends.", leaves an empty segment.
    const Case cases[] = {{"a.b/c:d", "d"}, {"plain", "plain"}, {"ends.", ""}, {"", ""},
                          {"x::y", "y"}};
    for (const Case& c : cases) EXPECT_EQ(last_path_segment(c.text), c.segment) << c.text;
    EXPECT_EQ(last_qualified_segment("a::b::c"), "c");
    // Scanning left to right finds "::" at the first two colons, leaving ":b" as the last segment.
    EXPECT_EQ(last_qualified_segment("a:::b"), ":b");  // split left to right
    EXPECT_EQ(last_qualified_segment("a::"), "");
    EXPECT_EQ(last_qualified_segment("abc"), "abc");
}

// Only last_path_segment and last_qualified_segment are exercised; the table covers each separator
// and the empty cases.
TEST(GenericLinker, ProducerEdgesStayFirstAndNothingIsDeduplicated) {
    Group g;
    g.file("main");
    g.file("a");
    g.member("a::f");
    // This parse's own edge, Weak and written with raw ids, has to come out first and unchanged,
    // ahead of the IMPORTS and CALLS edges the linker adds.
    g.parses[0].edges = {Edge{1, 2, edge_category::DEFINES, Confidence::Weak}};
    g.parses[0].imports = {symbol_import("main", "a", "f")};
    g.parses[0].calls = {{g.id("main"), BareCall{"f"}}};
    const RepoGraph graph = link_generic(kRepo, g.parses);
    EXPECT_EQ(graph.edges,
              (std::vector<Edge>{Edge{1, 2, edge_category::DEFINES, Confidence::Weak},
                                 strong(g.id("main"), g.id("a"), edge_category::IMPORTS),
                                 strong(g.id("main"), g.id("a::f"), edge_category::CALLS)}));
}

// A call never runs a module: `a()` after `import a` stays unresolved, in
// every linker but the script family's, where a module stands for its
// default export.
TEST(GenericLinker, ACallThatNamesAModuleStaysUnresolved) {
    Group g;
    g.file("main");
    g.file("a");
    // The module import alone creates the IMPORTS edge; the bare call to the name a then finds
    // only a module, and it stays unresolved.
    g.parses[0].imports = {module_import("main", "a")};
    g.parses[0].calls = {{g.id("main"), BareCall{"a"}}};
    const RepoGraph graph = link_generic(kRepo, g.parses);
    EXPECT_EQ(graph.edges, (std::vector<Edge>{strong(g.id("main"), g.id("a"), edge_category::IMPORTS)}));
    // Exactly one entry is expected: the call a(), kept unresolved rather than dropped.
    EXPECT_EQ(graph.unresolved_calls.entries.size(), 1u);
}

}  // namespace
}  // namespace tarnwick
