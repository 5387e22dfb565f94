/*
 * Checks parse_clojure: which top-level forms become nodes and imports, how calls inside a
 * definition are recorded, that reader metadata never enters a name, that empty, broken and deeply
 * nested input still parse, and which route patterns the text scan turns into ROUTE nodes. Every
 * source goes through parse_clj, which derives the module from the relative path.
 */
#include "parsers/code/clojure/clojure_parser.h"

#include <gtest/gtest.h>

#include "parsers/code/clojure/clojure_routes.h"
#include "parsers/parse_test_support.h"

namespace tarnwick::parse_test {
namespace {

// module_path_of turns src/app/handler.clj into src::app::handler, the module name the first test
// expects.
FileParse parse_clj(std::string_view source, std::string_view rel_path = "src/app/handler.clj") {
    return parsed_or_empty(parse_clojure(SharedText(source), rel_path, module_path_of(rel_path), kRepo));
}

TEST(ClojureDeclarations, FormsAndImports) {
    const FileParse parse = parse_clj(
        "(ns app.core\n"
        "  (:require [clojure.string :as str] [app.db :refer [q]] app.util)\n"
        "  (:import (some.pkg Thing))\n"
        "  (:use [app.legacy]))\n"
        "(require '[clojure.set :as set])\n"
        "(require 'app.quoted app.plain)\n"
        "(defn handler [req] (println req))\n"
        "(defn- fmt-name [] nil)\n"
        "(def routes [])\n"
        "(defmacro unless [c & body] nil)\n"
        "(defn ^:private secret [x] x)\n"
        "(defrecord User [id name])\n"
        "(deftype Box [v])\n"
        "(defprotocol Store (fetch [this id]) (save! [this x]) \"docs\" [])\n"
        "(defmulti area :shape)\n"
        "(comment (defn hidden [] 1))\n"
        "(defn)\n"
        "(defprotocol)\n");
    const std::string m = "src::app::handler";
    // def, defn, defn- and defmacro all become FUNCTION, defrecord and deftype become STRUCT, and
    // defprotocol becomes INTERFACE with a METHOD for each signature list; defmulti, forms inside
    // comment, and the nameless (defn) and (defprotocol) make no node.
    EXPECT_EQ(nodes_of(parse),
              (Strings{"MODULE " + m, "FUNCTION " + m + "::handler", "FUNCTION " + m + "::fmt-name",
                       "FUNCTION " + m + "::routes", "FUNCTION " + m + "::unless",
                       "FUNCTION " + m + "::secret", "STRUCT " + m + "::User", "STRUCT " + m + "::Box",
                       "INTERFACE " + m + "::Store", "METHOD " + m + "::Store::fetch",
                       "METHOD " + m + "::Store::save!"}));
    // Index 8 holds this edge because the eight module-level DEFINES edges, handler through Store,
    // come first, followed by Store to fetch.
    EXPECT_EQ(edges_of(parse, edge_category::DEFINES)[8], m + "::Store -> " + m + "::Store::fetch");
    const Node* fetch = find_node(parse, node_kind::METHOD, m + "::Store::fetch");
    ASSERT_NE(fetch, nullptr);
    // A protocol method's code is its signature list alone.
    EXPECT_EQ(cell_text(*fetch, cell_type::CODE), "(fetch [this id])");
    // Unquoted entries under :require and :use are imported, as is app.plain from the bare
    // require; quoted requires and the :import class list are not.
    EXPECT_EQ(imports_of(parse), (Strings{m + ": Module(clojure.string)", m + ": Module(app.db)", m + ": Module(app.util)",
                                          m + ": Module(app.legacy)", m + ": Module(app.plain)"}));
    // Only the call inside handler's body is recorded; the other definitions make no calls.
    EXPECT_EQ(calls_of(parse), (Strings{m + "::handler -> Bare(println)"}));
    EXPECT_TRUE(parse.unresolved.empty());
}

TEST(ClojureDeclarations, CallsOfADefinition) {
    const FileParse parse = parse_clj(
        "(defn f [xs]\n"
        "  (str/join \",\" xs)\n"
        "  (clojure.string/upper-case s)\n"
        "  (.toUpperCase s)\n"
        "  (println x)\n"
        "  (:name user)\n"
        "  (let [x (compute)] (when x (save x)))\n"
        "  (fn [x] (inc x))\n"
        "  (defn inner [] (foo))\n"
        "  #(inc %)\n"
        "  #(do (foo2 %)))\n",
        "src/f.clj");
    // Listed from the last call in the source to the first; calls inside the fn form, the nested
    // defn and #(inc %) do not appear, while foo2 inside #(do ...) does.
    EXPECT_EQ(calls_of(parse), (Strings{"src::f::f -> Bare(foo2)", "src::f::f -> Bare(save)", "src::f::f -> Bare(compute)",
                                        "src::f::f -> Bare(user)", "src::f::f -> Bare(println)",
                                        "src::f::f -> Self(toUpperCase)", "src::f::f -> Attr(clojure.string,upper-case)",
                                        "src::f::f -> Attr(str,join)"}));
}

TEST(ClojureDeclarations, ReaderMetadataIsNotPartOfTheName) {
    // Each form with metadata beside the same form without it: the same
    // nodes, named by the symbol alone.
    struct Case {
        std::string with_metadata;
        std::string without;
        Strings nodes;  // after the MODULE node
    };
    const std::string m = "src::x";
    const std::vector<Case> cases = {
        {"(def ^:private store (atom {}))", "(def store (atom {}))", {"FUNCTION " + m + "::store"}},
        {"(defn ^{:doc \"Answers.\" :added \"1.0\"} handler [req] (respond req))",
         "(defn handler [req] (respond req))",
         {"FUNCTION " + m + "::handler"}},
        {"(defn ^String fmt [x] x)", "(defn fmt [x] x)", {"FUNCTION " + m + "::fmt"}},
        {"(defn #^String old-fmt [x] x)", "(defn old-fmt [x] x)", {"FUNCTION " + m + "::old-fmt"}},
        {"(defn- ^:private ^:dynamic\n  twice [x] x)", "(defn- twice [x] x)", {"FUNCTION " + m + "::twice"}},
        {"(def ^:private, ^long limit 10)", "(def limit 10)", {"FUNCTION " + m + "::limit"}},
        {"(defmacro ^:private unless [c & body] nil)", "(defmacro unless [c & body] nil)",
         {"FUNCTION " + m + "::unless"}},
        {"(defprotocol ^:private Store (^String fetch [this id]))", "(defprotocol Store (fetch [this id]))",
         {"INTERFACE " + m + "::Store", "METHOD " + m + "::Store::fetch"}},
        {"(defrecord ^:private User [id])", "(defrecord User [id])", {"STRUCT " + m + "::User"}},
        {"(deftype ^{:private true} Box [v])", "(deftype Box [v])", {"STRUCT " + m + "::Box"}},
        // Metadata on the value, or on a later symbol, leaves the name alone.
        {"(def store ^:const (atom {}))", "(def store (atom {}))", {"FUNCTION " + m + "::store"}},
        {"(def limit ^long max-limit)", "(def limit max-limit)", {"FUNCTION " + m + "::limit"}},
    };
    // Each pair must give the same nodes and calls, so metadata changes nothing the parse reports.
    for (const Case& c : cases) {
        Strings expected{"MODULE " + m};
        expected.insert(expected.end(), c.nodes.begin(), c.nodes.end());
        const FileParse parse = parse_clj(c.with_metadata, "src/x.clj");
        EXPECT_EQ(nodes_of(parse), expected) << c.with_metadata;
        EXPECT_EQ(nodes_of(parse_clj(c.without, "src/x.clj")), expected) << c.without;
        EXPECT_EQ(calls_of(parse), calls_of(parse_clj(c.without, "src/x.clj"))) << c.with_metadata;
        // The short name must be the text after the last ::, checked for every node so no metadata
        // text leaks into a name.
        for (const Node& node : parse.nodes) {
            const std::string& qname = parse.nav.qnames.at(node.id);
            EXPECT_EQ(parse.nav.names.at(node.id), qname.substr(qname.rfind("::") + 2)) << c.with_metadata;
        }
    }
}

TEST(ClojureDeclarations, EmptyBrokenAndDeepInput) {
    EXPECT_EQ(nodes_of(parse_clj("", "src/x.clj")), (Strings{"MODULE src::x"}));
    // An unclosed form still leaves the module node first in the results.
    EXPECT_EQ(nodes_of(parse_clj("(defn ok [] 1)\n(defn broken [] (", "src/x.clj")).front(), "MODULE src::x");
    constexpr int depth = 5000;
    std::string source = "(defn deep [] ";
    for (int i = 0; i < depth; ++i) source += "(f ";
    for (int i = 0; i < depth; ++i) source += ")";
    source += ")\n";
    const FileParse parse = parse_clj(source, "src/x.clj");
    // Each of the 5000 nested (f ...) forms counts as a call, so the traversal has to cope with
    // that depth.
    EXPECT_EQ(parse.calls.size(), static_cast<std::size_t>(depth));
}

// Builds before, then the given number of spaces, then after, so a quote can be placed at an exact
// distance from an opening bracket.
std::string blanks_between(std::string_view before, std::size_t blanks, std::string_view after) {
    std::string text(before);
    text.append(blanks, ' ').append(after);
    return text;
}

TEST(ClojureRoutes, TextScans) {
    struct Case {
        std::string source;
        Strings routes;
    };
    // Method-call routes need an uppercase method, one space and a non-empty quoted path;
    // lowercase, two blanks or an empty path give none, and a path inside context is not joined to
    // its prefix.
    const std::vector<Case> cases = {
        {"(GET \"/users/:id\" [id] (get-user id))", {"GET /users/:id"}},
        {"(ANY \"*\" [] not-found)", {"ANY *"}},
        {"(context \"/api\" [] (GET \"/users\" [] list))", {"GET /users"}},
        {"(POST \"/p\" [] h) (GET \"/g\" [] h) (OPTIONS \"/o\" [] h)", {"GET /g", "POST /p", "OPTIONS /o"}},
        {"(GET \"\" [] h) (get \"/lower\" [] h) (GET  \"/two-blanks\" [] h)", {}},
        {"[\"/users\" {:get list-users :post create-user}]", {"GET /users", "POST /users"}},
        {"[\"/users/:id\" {:get {:handler get-user} :put h}]", {"GET /users/:id"}},
        {"[\"/api\" [\"/users\" {:get h}]]", {"GET /api", "GET /users"}},
        {"[\"/ping\" ping-handler]\n(def opts {:get-timeout 5})", {"GET /ping"}},
        {"(GET \"/x\" [] h)\n[\"/x\" {:get h}]", {"GET /x"}},
        {"[\"relative\" {:get h}]\n[\"\" {:get h}]", {}},
        {"[\n\"/nl\" {:get h}]\n[(f) \"/paren\" {:get h}]", {}},
        {blanks_between("[", 31, "\"/w31\" {:get h}]"), {"GET /w31"}},
        {blanks_between("[", 32, "\"/w32\" {:get h}]"), {}},
        // Multi-byte characters right before the quote and at the window's edge.
        {blanks_between("[", 10, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"/utf\" {:get h}]"), {"GET /utf"}},
        {blanks_between("\xE2\x82\xAC", 30, "\"/edge\" {:get h}"), {}},
        {"[\"/no-close\" {:get h", {}},
        // Text ending right after a pattern.
        {"[\"", {}},
        {"[\"/", {}},
        {"(GET \"", {}},
        {"(GET \"/open", {}},
        {"\"", {}},
    };
    // Vector routes need a slash-led path after [ with at most 31 blanks between, on one line; 32
    // blanks, a newline or another form in between give none, a route found both ways is kept
    // once, and text ending inside a pattern yields nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(qnames_of_kind(parse_clj(c.source), node_kind::ROUTE), c.routes) << c.source;
    }
    const FileParse parse = parse_clj("(GET \"/a\" [] h)");
    const Node* route = find_node(parse, node_kind::ROUTE, "GET /a");
    ASSERT_NE(route, nullptr);
    // The text-scanned route node carries Medium confidence, and the parse reports no edges or
    // unresolved names.
    EXPECT_EQ(route->confidence, Confidence::Medium);
    EXPECT_TRUE(parse.edges.empty() && parse.unresolved.empty());
}

}  // namespace
}  // namespace tarnwick::parse_test
