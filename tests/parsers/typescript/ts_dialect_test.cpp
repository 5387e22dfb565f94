// Which dialect of the TypeScript grammar reads a file, seen from what the
// parser keeps: the TSX dialect stops at no JSX element, the TypeScript
// dialect stops at no `<T>x` type assertion.
#include "parsers/code/typescript/typescript_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "parsers/typescript/ts_parse_fixture.h"

namespace tarnwick::ts_test {
namespace {

// With no dialect argument, the file's path decides how the text is read. On failure the test is
// marked failed and an empty parse is returned, so later checks fail instead of crashing.
FileParse parse_at(std::string_view source, std::string_view path) {
    auto result = parse_typescript(SharedText(source), path, test_module, test_repo);
    EXPECT_TRUE(result.ok()) << path;
    if (!result.ok()) return {};
    return std::move(result).value();
}

bool holds(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// For example, member("after") is test_module followed by ::after, the qualified name of a
// top-level definition.
std::string member(std::string_view name) { return std::string(test_module) + "::" + std::string(name); }

// The bare names the function calls that the file itself does not define.
std::vector<std::string> bare_calls_from(const FileParse& parse, std::string_view function) {
    const NodeId caller = member_id(node_kind::FUNCTION, function);
    std::vector<std::string> names;
    for (const auto& [from, qualifier] : parse.calls) {
        const auto* bare = std::get_if<BareCall>(&qualifier);
        if (from == caller && bare != nullptr) names.push_back(bare->name);
    }
    // Sorting lets the expected lists ignore the walk's last-first order.
    std::sort(names.begin(), names.end());
    return names;
}

// Definitions after the shape under test; they are lost when the grammar
// stops at the shape.
constexpr std::string_view trailer = R"(
export async function after() { return fetch('/api/after'); }
export class Later { load() { return helper(); } }
function helper() { return 1; }
)";

// Checks every definition in trailer, including the endpoint from after's fetch. A grammar that
// stopped at the shape under test loses at least one of them.
void expect_trailer_kept(const FileParse& parse) {
    const auto functions = qnames_of_kind(parse, node_kind::FUNCTION);
    EXPECT_TRUE(holds(functions, member("after")));
    EXPECT_TRUE(holds(functions, member("helper")));
    EXPECT_TRUE(holds(qnames_of_kind(parse, node_kind::CLASS), member("Later")));
    EXPECT_TRUE(holds(qnames_of_kind(parse, node_kind::METHOD), member("Later::load")));
    EXPECT_TRUE(holds(qnames_of_kind(parse, node_kind::ENDPOINT), "endpoint:GET:/api/after"));
}

// The extension in path picks the dialect; name labels the trace.
struct JsxShape {
    std::string_view name;
    std::string_view path;
    std::string_view source;  // defines the component A
    std::vector<std::string> calls_from_a;  // unresolved bare calls inside the JSX, sorted
};

TEST(TsDialect, JsxShapesKeepTheDefinitionsAfterThem) {
    // calls_from_a lists only unresolved calls. In the generic case id is defined in the file, so
    // its call becomes an edge and the list stays empty. The `<T,>` comma lets TSX read a generic
    // parameter rather than a tag. The .jsx case checks that JavaScript with JSX is read the same
    // way.
    const JsxShape shapes[] = {
        {"fragment", "src/View.tsx", "export function A() { return <><B /><C.D x={1} /></>; }", {}},
        {"self-closing tag with props", "src/View.tsx",
         "export const A = () => <input value=\"x\" disabled {...rest} />;", {}},
        {"prop with an arrow function", "src/View.tsx",
         "export function A() { return <button onClick={() => save(1)}>Save</button>; }", {"save"}},
        {"conditional rendering", "src/View.tsx",
         "export function A({ ok }: { ok: boolean }) {\n"
         "  return ok ? <p>{label()}</p> : <>{ok && <Spinner />}</>;\n}",
         {"label"}},
        {"list with keys and text holding quotes", "src/View.tsx",
         "export function A({ items }) {\n"
         "  return <ul title='x'>{items.map((i) => <li key={i.id}>Don't {format(i)}</li>)}</ul>;\n}",
         {"format"}},
        {"generic arrow function", "src/View.tsx",
         "export const id = <T,>(x: T) => x;\nexport function A() { return <div>{id(1)}</div>; }", {}},
        {"JavaScript component", "src/View.jsx",
         "export default function A() {\n  return (\n    <div className=\"x\">\n      {load()}\n    </div>\n  );\n}",
         {"load"}},
    };
    for (const JsxShape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string source = std::string(shape.source) + std::string(trailer);
        const FileParse parse = parse_at(source, shape.path);
        EXPECT_TRUE(holds(qnames_of_kind(parse, node_kind::FUNCTION), member("A")));
        expect_trailer_kept(parse);
        // Calls inside JSX belong to the component.
        EXPECT_EQ(bare_calls_from(parse, "A"), shape.calls_from_a);
    }
}

// Inside JSX, an arrow prop calling a local function gives a CALLS edge from A. The client call in
// a child expression gives A an endpoint edge. Both are found without regard to edge order.
TEST(TsDialect, CallsInsideJsxBecomeEdgesAndEndpoints) {
    const std::string_view source =
        "import { api } from './api';\n"
        "function save() { return 1; }\n"
        "export function A() {\n"
        "  return <form onSubmit={() => save()}>{api.get('/api/items') && <b />}</form>;\n"
        "}\n";
    const FileParse parse = parse_at(source, "src/View.tsx");
    const NodeId a = member_id(node_kind::FUNCTION, "A");
    const NodeId save = member_id(node_kind::FUNCTION, "save");
    const NodeId endpoint = id_of(node_kind::ENDPOINT, "endpoint:GET:/api/items");
    std::vector<std::pair<NodeId, NodeId>> calls;
    for (const Edge& edge : edges_of_category(parse, edge_category::CALLS)) calls.emplace_back(edge.from, edge.to);
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::pair{a, save}), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::pair{a, endpoint}), calls.end());
}

// `<Order>obj` is the start of a JSX element to the TSX dialect: read so,
// the rest of the file is lost.
constexpr std::string_view type_assertion =
    "interface Order { total: number }\n"
    "export function first(obj: unknown) { const o = <Order>obj; return o.total; }\n";

TEST(TsDialect, TypeAssertionsOfTypeScriptFilesStillParse) {
    const std::string source = std::string(type_assertion) + std::string(trailer);
    for (const std::string_view path : {"src/orders.ts", "src/orders.js", "src/orders.mjs"}) {
        SCOPED_TRACE(path);
        const FileParse parse = parse_at(source, path);
        EXPECT_TRUE(holds(qnames_of_kind(parse, node_kind::FUNCTION), member("first")));
        expect_trailer_kept(parse);
    }
    EXPECT_EQ(script_dialect_for_path("src/orders.ts"), ScriptDialect::TypeScript);
    EXPECT_EQ(script_dialect_for_path("src/Orders.tsx"), ScriptDialect::Tsx);
    EXPECT_EQ(script_dialect_for_path("src/Orders.jsx"), ScriptDialect::Tsx);
}

// Reading each fixture in the other dialect loses the trailer's Later class. The JSX fixture is
// read through a .ts path; the assertion fixture is forced to Tsx through the explicit argument,
// despite its .ts path.
TEST(TsDialect, DialectsDisagreeOnTheseFixtures) {
    // Guards the two tests above: each fixture really needs its dialect.
    const std::string jsx = "export function A() { return <p>hi</p>; }" + std::string(trailer);
    const FileParse as_ts = parse_at(jsx, "src/View.ts");
    EXPECT_FALSE(holds(qnames_of_kind(as_ts, node_kind::CLASS), member("Later")));
    const std::string assertion = std::string(type_assertion) + std::string(trailer);
    const auto as_tsx = parse_typescript(SharedText(assertion), "src/orders.ts", test_module, test_repo,
                                         ScriptDialect::Tsx);
    ASSERT_TRUE(as_tsx.ok());
    EXPECT_FALSE(holds(qnames_of_kind(*as_tsx, node_kind::CLASS), member("Later")));
}

}  // namespace
}  // namespace tarnwick::ts_test
