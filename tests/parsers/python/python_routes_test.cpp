#include "parsers/code/python/python_routes.h"

#include <gtest/gtest.h>

#include "python_test_support.h"

namespace tarnwick::python_test {
namespace {

// "ROUTE -> handler" for every HANDLED_BY edge of a decorated function.
Strings routes_of(const std::string& decorator) {
    return edges_of(python_test::parse(decorator + "\ndef handler():\n    pass\n"), edge_category::HANDLED_BY);
}

TEST(PythonRoutes, DecoratorForms) {
    const std::string long_path(257, 'a');
    struct Case {
        std::string decorator;
        Strings routes;
    };
    const std::vector<Case> cases = {
        {"@app.get('/users/{user_id}')", {"GET /users/{user_id} -> main::handler"}},
        {"@router.Post('/items')", {"POST /items -> main::handler"}},
        {"@bp.route('/login', methods=['get', 'POST', 'TRACE'])",
         {"GET /login -> main::handler", "POST /login -> main::handler"}},
        {"@app.route('/x')", {"GET /x -> main::handler"}},
        {"@app.route('/x', methods=[])", {"GET /x -> main::handler"}},
        {"@app.route('/x', methods=('PUT',))", {"PUT /x -> main::handler"}},
        {"@app.route('/x', methods=['PUT', 'put'])", {"PUT /x -> main::handler", "PUT /x -> main::handler"}},
        // A path always begins with "/": any other first literal is no path.
        {"@app.route(PATH, methods=['POST'])", {}},
        {"@patch('random.randint')", {}},
        {"@mock.patch('bcrypt.checkpw')", {}},
        {"@mock.patch.object(Service, 'fetch')", {}},
        {"@app.patch('/x')", {"PATCH /x -> main::handler"}},
        {"@app.get('users')", {}},
        {"@app.route", {}},
        {"@app.route()", {}},
        {"@app.api_route('/x')", {}},
        {"@app.websocket('/ws')", {}},
        {"@app.get('')", {}},
        {"@app.get('" + long_path + "')", {}},
        {"@app.get(f'/items/{item_id}')", {"GET /items/{item_id} -> main::handler"}},
        {"@delete(\"/d\")", {"DELETE /d -> main::handler"}},
        {"@ app.patch( '/p' )", {"PATCH /p -> main::handler"}},
    };
    for (const Case& c : cases) EXPECT_EQ(routes_of(c.decorator), c.routes) << c.decorator;
}

TEST(PythonRoutes, RouteNodeShape) {
    const FileParse parse = python_test::parse("@app.get('/users/{user_id}')\ndef list_users():\n    pass\n");
    const Node* route = find_node(parse, node_kind::ROUTE, "GET /users/{user_id}");
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->confidence, Confidence::Strong);
    EXPECT_EQ(route->cells, (std::vector<Cell>{text_cell(cell_type::ROUTE_METHOD, "GET")}));
    EXPECT_EQ(parse.nav.names.at(route->id), "GET /users/{user_id}");
    EXPECT_EQ(parse.nav.parents.count(route->id), 0u);
    // The route comes right after its handler.
    EXPECT_EQ(qnames_of_kind(parse, node_kind::ROUTE), Strings{"GET /users/{user_id}"});
    EXPECT_EQ(parse.nodes[2].id, route->id);
}

TEST(PythonRoutes, MethodsAndClasses) {
    const FileParse parse = python_test::parse(
        "@app.route('/c')\nclass View:\n"
        "    @app.post('/save')\n    def save(self):\n        pass\n");
    EXPECT_EQ(edges_of(parse, edge_category::HANDLED_BY), Strings{"POST /save -> main::View::save"});
}

// Flask takes the methods as any collection: a tuple or a set literal (the
// form of Flask's own tutorial) reads as the list does; a name gives GET.
TEST(PythonRoutes, MethodsWrittenAsListTupleSetOrName) {
    struct Case {
        std::string decorator;
        Strings routes;
    };
    const std::vector<Case> cases = {
        {"@bp.route(\"/create\", methods=[\"GET\", \"POST\"])",
         {"GET /create -> main::handler", "POST /create -> main::handler"}},
        {"@bp.route(\"/create\", methods=(\"GET\", \"POST\"))",
         {"GET /create -> main::handler", "POST /create -> main::handler"}},
        {"@bp.route(\"/<int:id>/delete\", methods=(\"POST\",))", {"POST /<int:id>/delete -> main::handler"}},
        {"@app.route(\"/del\", methods={\"POST\"})", {"POST /del -> main::handler"}},
        {"@app.route(\n    \"/update\",\n    methods = ( 'get' ,\n 'Put', ),  # edit\n)",
         {"GET /update -> main::handler", "PUT /update -> main::handler"}},
        {"@app.route(\"/x\", methods=METHODS)", {"GET /x -> main::handler"}},
        {"@app.route(\"/x\", methods=[])", {"GET /x -> main::handler"}},
        {"@app.route(\"/x\", methods=())", {"GET /x -> main::handler"}},
        {"@app.route(\"/x\", methods=set())", {"GET /x -> main::handler"}},
        // A head other than route reads no methods, whatever their form.
        {"@app.api_route(\"/x\", methods=(\"GET\", \"POST\"))", {}},
        {"@app.post(\"/x\", methods=(\"GET\",))", {"POST /x -> main::handler"}},
    };
    for (const Case& c : cases) EXPECT_EQ(routes_of(c.decorator), c.routes) << c.decorator;
}

// The methods of "@app.route" with the argument text, as route words.
Strings route_methods_of(std::string_view arguments) {
    Strings methods;
    for (const std::string& route : routes_of("@app.route" + std::string(arguments))) {
        methods.push_back(route.substr(0, route.find(' ')));
    }
    return methods;
}

TEST(PythonRoutes, RouteMethodLists) {
    const std::vector<std::pair<std::string_view, Strings>> cases = {
        {"('/x')", {"GET"}},
        {"('/x', methods = [ \"delete\" , 'Head' ])", {"DELETE", "HEAD"}},
        {"('/methods', methods=('POST',))", {"POST"}},
        {"('/q?methods=(GET)', methods=['POST'])", {"POST"}},
        {"(\n    '/x',\n    methods\t=\n ('PATCH',))", {"PATCH"}},
        {"('/x', allowed_methods=('POST',))", {"GET"}},
        {"('/x', methods=ALLOWED, extra=('POST',))", {"GET"}},
        {"('/x', methods=tuple(['PUT']))", {"PUT"}},
        {"('/x', methods=frozenset({'PUT', 'GET'}))", {"PUT", "GET"}},
        {"('/x', methods=(\"POST\"))", {"POST"}},
        {"('/x', methods=[*BASE, 'POST'])", {"POST"}},
        {"('/x', methods=sorted(['PUT']))", {"PUT"}},
        {"('/x', methods=sorted(['PUT'], key=len))", {"PUT"}},
        {"('/x', methods=pick(ALLOWED, ['PUT']))", {"GET"}},
        {"('/x', methods=['GET'] + EXTRA)", {"GET"}},
        // An unclosed call decorates nothing the parser can tell.
        {"('/x', methods=['POST'", {}},
        {"('/x', methods=('POST'", {}},
    };
    for (const auto& [arguments, methods] : cases) EXPECT_EQ(route_methods_of(arguments), methods) << arguments;
}

// Only the call's own methods= argument names methods: one written in a
// comment, in a string or inside another argument is no argument, and the
// route keeps GET.
TEST(PythonRoutes, MethodsOnlyFromTheCallsOwnArgument) {
    const std::vector<std::pair<std::string_view, Strings>> cases = {
        // A trailing comment beside a real argument.
        {"('/a')  # TODO: methods=[\"POST\",\"DELETE\"]", {"GET"}},
        {"('/a', methods=['PUT'])  # methods=[\"POST\",\"DELETE\"]", {"PUT"}},
        // A comment line inside the call.
        {"(\n    '/a',\n    # methods=[\"POST\"],\n)", {"GET"}},
        {"(\n    '/a',\n    # methods=[\"POST\"],\n    methods=['PATCH'],\n)", {"PATCH"}},
        {"('/a', methods=[\n    'GET',  # 'POST',\n    # 'DELETE',\n    'PUT',\n])", {"GET", "PUT"}},
        // A string holding the text.
        {"('/a', endpoint=\"methods=['POST']\")", {"GET"}},
        {"('/a', endpoint=\"methods=['POST']\", methods=('DELETE',))", {"DELETE"}},
        // Another argument's value.
        {"('/a', defaults={\"methods\": [\"POST\"]})", {"GET"}},
        {"('/a', defaults={\"methods\": [\"POST\"]}, methods={'HEAD'})", {"HEAD"}},
        {"('/x', methods=ALLOWED, extra=['POST'])", {"GET"}},
        {"('/x', methods=('TRACE',), extra=['POST'])", {"GET"}},
        {"('/x', methods=('POST',), extra=['PUT'])", {"POST"}},
    };
    for (const auto& [arguments, methods] : cases) EXPECT_EQ(route_methods_of(arguments), methods) << arguments;
}

}  // namespace
}  // namespace tarnwick::python_test
