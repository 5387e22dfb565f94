// The React, Vue and Angular extractors and the scans they share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/build.h"
#include "extractors/angular.h"
#include "extractors/output_qnames.h"
#include "extractors/react.h"
#include "extractors/ui_scan.h"
#include "extractors/vue.h"
#include "support/temp_repo.h"

namespace tarnwick {
namespace {

constexpr RepoId repo = 11;
constexpr NodeId module_id = 501;

using Names = std::vector<std::string>;

Names kinds_and_qnames(const ExtractorOutput& output) {
    Names out;
    for (const std::string& qname : output_qnames(output)) out.push_back(qname);
    for (std::size_t i = 0; i < output.nodes.size(); ++i) {
        out[i] = std::string(node_kind_name(output.nav.kinds.at(output.nodes[i].id))) + " " + out[i];
    }
    return out;
}

Names react(std::string_view text, std::string_view qname = "web::App") {
    return kinds_and_qnames(extract_react(text, qname, module_id, repo));
}
Names vue(std::string_view text, std::string_view path = "src/x.ts", std::string_view qname = "m") {
    return kinds_and_qnames(extract_vue(text, path, qname, module_id, repo));
}
Names angular(std::string_view text, std::string_view qname = "m") {
    return kinds_and_qnames(extract_angular(text, qname, module_id, repo));
}

TEST(ReactExtractor, ComponentAndRouteNodes) {
    const std::string text = "export default function App() { return <div/> }\n<Route path=\"/users/:id\" />\n";
    const ExtractorOutput output = extract_react(text, "App", module_id, repo);
    ASSERT_EQ(kinds_and_qnames(output), (Names{"COMPONENT App::App", "ROUTE GET /users/:id"}));
    const Node& component = output.nodes[0];
    EXPECT_EQ(component.id, node_id("code", repo, node_kind::COMPONENT, "App::App"));
    EXPECT_EQ(output.nav.names.at(component.id), "App");
    EXPECT_EQ(output.nav.parents.at(component.id), module_id);
    const Node& route = output.nodes[1];
    EXPECT_EQ(route.id, node_id("code", repo, node_kind::ROUTE, "GET /users/:id"));
    EXPECT_EQ(route.confidence, Confidence::Medium);
    EXPECT_EQ(route.cells, (std::vector<Cell>{Cell{cell_type::ROUTE_METHOD, CellPayload{TextPayload{"GET"}}}}));
    EXPECT_EQ(output.nav.names.at(route.id), "GET /users/:id");
    EXPECT_FALSE(output.nav.parents.contains(route.id));
    EXPECT_TRUE(output.edges.empty());
}

TEST(ReactExtractor, ComponentsAndHooks) {
    struct Case {
        std::string text;
        Names nodes;
    };
    const Case cases[] = {
        {"export default function App() {}\n", {}},  // no markup
        {"export const Card: React.FC<Props> = (props)\nconst theme = createTheme()\nconst Panel = styled.div\n<a/>",
         {"COMPONENT web::App::Card"}},
        {"const Zeta = () => <b/>\nfunction AppShell() {}\nexport function ZZTop() {}\nconst Zebra: FC = x\n"
         "function AppShell() {}\nclass Big extends C {}\nasync function Later() {}\nexport default () => <i/>",
         {"COMPONENT web::App::AppShell", "COMPONENT web::App::ZZTop", "COMPONENT web::App::Zebra",
          "COMPONENT web::App::Zeta"}},
        {"import { useState } from 'react';\nexport const useAuth = () => x\nfunction useful() {}\n"
         "export default function useThing() {}\nconst useTheme = makeTheme()\nfunction use() {}\n"
         "  export function useFetch(u) {}",
         {"HOOK web::App::useAuth", "HOOK web::App::useFetch"}},
    };
    for (const Case& c : cases) EXPECT_EQ(react(c.text), c.nodes) << c.text;
    EXPECT_EQ(react("function App() { return <p/> }", ""), (Names{"COMPONENT ::App"}));
}

// The router table of a file that sets one up.
const std::string react_router = "import { createBrowserRouter } from 'react-router-dom';\n";

TEST(ReactExtractor, Routes) {
    struct Case {
        std::string text;
        Names nodes;
    };
    const Case cases[] = {
        {"<Route path={\"/about\"} /><Route path={`/u/${id}`} /><Route path=\"settings\" />", {"ROUTE GET /about"}},
        {"const r = [{ path: '/login' }]\n<Route path='/login'/>", {"ROUTE GET /login"}},
        {react_router + "{path: '/b'}, {path:'/a'}, {path: \"/a b\"}, {path: '/c;'}, {path: ''}",
         {"ROUTE GET /a", "ROUTE GET /b"}},
        {react_router + "{path: '/" + std::string(255, 'p') + "'}", {"ROUTE GET /" + std::string(255, 'p')}},
        {react_router + "{path: '/" + std::string(256, 'p') + "'}", {}},
        {"<Route element={x}>path=\"/outside\"", {}},
        {"<Route path=\"/open", {}},
        {"{path: '/\\'x'}", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(react(c.text), c.nodes) << c.text;
}

TEST(VueExtractor, FileComponentDefineComponentAndComposables) {
    EXPECT_EQ(vue("", "src/components/UserCard.vue", "src::components::UserCard"),
              (Names{"COMPONENT src::components::UserCard::UserCard"}));
    EXPECT_EQ(vue("", "src\\components\\UserCard.vue", "q"), (Names{"COMPONENT q::UserCard"}));
    EXPECT_EQ(vue("", "App.vue", "App"), (Names{"COMPONENT App::App"}));
    EXPECT_EQ(vue("", "src/.vue"), Names{});
    EXPECT_EQ(vue("", "src/App.VUE"), Names{});
    EXPECT_EQ(vue("import { defineComponent } from 'vue'\nexport const Store = defineComponent({\n"
                  "const options = defineComponent({\nconst Card = {\n"
                  "export function useCounter() {}\nconst useTheme = () => x\nfunction user() {}\n"),
              (Names{"COMPONENT m::Store", "COMPONENT m::options", "COMPOSABLE m::useCounter", "COMPOSABLE m::useTheme"}));
    // A declaration named like the file: two nodes, one id, one nav entry.
    const ExtractorOutput twice =
        extract_vue("const Card = defineComponent({})", "Card.vue", "Card", module_id, repo);
    ASSERT_EQ(twice.nodes.size(), 2u);
    EXPECT_EQ(twice.nodes[0].id, twice.nodes[1].id);
    EXPECT_EQ(twice.nav.names.size(), 1u);
}

// A "use" function is a hook only in a file of React (one that imports it or
// a package of its family, or writes JSX), a composable only in a file of
// Vue (one that imports it, or a single-file component); a component only
// in a file of React.
TEST(UiExtractors, HooksComponentsAndComposablesOnlyInTheirFramework) {
    struct Case {
        std::string path;
        std::string text;
        Names react_nodes;
        Names vue_nodes;
    };
    const std::string use_counter = "export function useCounter() {}\n";
    const Case cases[] = {
        {"src/hooks.ts", "import { useState } from 'react';\n" + use_counter, {"HOOK m::useCounter"}, {}},
        {"src/composables.ts", "import { ref } from 'vue';\n" + use_counter, {}, {"COMPOSABLE m::useCounter"}},
        {"src/counter.ts", use_counter, {}, {}},
        {"src/Counter.vue", use_counter, {}, {"COMPONENT m::Counter", "COMPOSABLE m::useCounter"}},
        {"src/hooks.js", "const React = require(\"react\");\n" + use_counter, {"HOOK m::useCounter"}, {}},
        {"src/todos.ts", "import { useQuery } from '@tanstack/react-query';\nexport const useTodos = () => useQuery(k)\n",
         {"HOOK m::useTodos"}, {}},
        {"src/store.ts", "import { useDispatch } from 'react-redux';\n" + use_counter, {"HOOK m::useCounter"}, {}},
        {"src/api.ts", "import { ref } from '@vue/composition-api';\n" + use_counter, {}, {"COMPOSABLE m::useCounter"}},
        // A file of the project named like a package is none of it.
        {"src/x.ts", "import { a } from './react-utils';\nimport { b } from '../vue';\n" + use_counter, {}, {}},
        {"src/x.ts", "import { a } from 'preact';\nimport { b } from 'vuex';\n" + use_counter, {}, {}},
        // JSX makes a file React's without an import.
        {"src/Modal.jsx", "export function useModal() {}\nexport function Modal() { return <div/> }\n",
         {"COMPONENT m::Modal", "HOOK m::useModal"}, {}},
        // A server library's constructor, with markup only in its comments and literals.
        {"lib/view.js",
         "/**\n * Initialize a new `View`, e.g. <p>index</p>.\n */\nfunction View(name, options) {\n"
         "  var end = '</script>'; // <br/>\n  this.name = name;\n}\n",
         {}, {}},
        // With React imported, markup anywhere keeps its components, as before.
        {"src/Header.js", "import React from 'react';\n// <Header />\nexport function Header() {}\n",
         {"COMPONENT m::Header"}, {}},
        {"src/Header.js", "import React from 'react';\nexport function Header() { return h('h1') }\n", {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(react(c.text, "m"), c.react_nodes) << c.path << ": " << c.text;
        EXPECT_EQ(vue(c.text, c.path), c.vue_nodes) << c.path << ": " << c.text;
    }
}

TEST(VueExtractor, Routes) {
    EXPECT_EQ(vue("const routes = [{ path: '/' }, { path: 'about' }, { path: `/u/${id}` }, { path: '' }, { path: 'users' }, "
                  "{ path: '/users' }, { path: '/a b' }]"),
              (Names{"ROUTE GET /", "ROUTE GET /a b", "ROUTE GET /users", "ROUTE GET /about"}));
}

TEST(AngularExtractor, DecoratedClasses) {
    const std::string component =
        "@Component({\n  selector: 'app-heroes',\n  template: `<p (click)=\"go()\">{{ x }}</p>`,\n"
        "  styles: [':host { a: b }'],\n})\nexport class HeroListComponent implements OnInit {}\n";
    EXPECT_EQ(angular(component), (Names{"COMPONENT m::HeroListComponent"}));
    EXPECT_EQ(angular("@Injectable({ providedIn: 'root' })\n// note\n\n@Other()\nexport class HeroService {}\n"),
              (Names{"SERVICE m::HeroService"}));
    EXPECT_EQ(angular("@Injectable()\nconst x = 1;\nexport class Later {}\n"), Names{});
    EXPECT_EQ(angular("@Injectable()\nexport class AuthGuard implements CanActivate {}\n"),
              (Names{"SERVICE m::AuthGuard"}));
    EXPECT_EQ(angular("export class AuthGuard implements CanActivate {}\nexport abstract class BaseGuard {}\n"
                      "class Guard {}\nclass Guards {}\n"),
              (Names{"GUARD m::AuthGuard", "GUARD m::Guard"}));
    EXPECT_EQ(angular("@Pipe({name: 'truncate'}) export class TruncatePipe {}\n@Directive({selector: '[hl]'})\n"
                      "export default class HighlightDirective {}\n@Component({}) class Zed {}\n"),
              (Names{"DIRECTIVE m::HighlightDirective", "PIPE m::TruncatePipe", "COMPONENT m::Zed"}));
    // One name under two kinds: two nodes, one qualified name.
    EXPECT_EQ(angular("@Component({}) class Twin {}\n@Pipe({}) class Twin {}\n"),
              (Names{"COMPONENT m::Twin", "PIPE m::Twin"}));
    // An unclosed decorator gives nothing, later ones are still read.
    EXPECT_EQ(angular("@Injectable(\n@Injectable()\nexport class S {}"), (Names{"SERVICE m::S"}));
    EXPECT_EQ(class_declaration_name("export export default class Foo$1 extends B"), "Foo$1");
    EXPECT_EQ(class_declaration_name("interface Foo {}"), std::nullopt);
    EXPECT_EQ(class_declaration_name("class "), std::nullopt);
}

TEST(AngularExtractor, Routes) {
    EXPECT_EQ(angular("const routes = [{ path: '', component: A }, { path: 'heroes/:id' }, { path: `x/${y}` },"
                      " { path: 'heroes' }, { path: '/heroes' }];\n@Component({}) class A {}"),
              (Names{"COMPONENT m::A", "ROUTE GET /", "ROUTE GET /heroes", "ROUTE GET /heroes/:id"}));
}

// A "path:" key makes a client route only in a file that sets up a client
// router; the same keys elsewhere name a generated RPC client's method, a
// file a configuration loads, a navigation target. The three extractors
// share the rule.
TEST(UiExtractors, PathKeysMakeRoutesOnlyWhereARouterIsSetUp) {
    struct Case {
        std::string text;
        Names routes;  // ROUTE nodes of each of the three extractors
    };
    const Case cases[] = {
        {"// Code generated by protoc-gen-ts_proto. DO NOT EDIT.\n"
         "import { makeGenericClientConstructor } from \"@grpc/grpc-js\";\n"
         "export const ShippingServiceService = {\n  getQuote: {\n"
         "    path: \"/shop.ShippingService/GetQuote\",\n    requestStream: false,\n  },\n};\n",
         {}},
        {"import { defineConfig } from 'vitest/config';\nimport dotenv from 'dotenv';\n"
         "dotenv.config({ path: '/etc/app/.env' });\nexport default defineConfig({ test: { setupFiles: ['./setup.ts'] } });\n",
         {}},
        {"import router from './router';\nrouter.push({ path: '/login' });\n", {}},
        {"import router from '@/router';\nrouter.push({ path: '/login' });\n", {}},
        {"const lib = 'vue-router'; myrequire('vue-router'); loader.import('vue-router'); $from 'vue-router';\n"
         "const next = { path: '/x' };\n",
         {}},
        {"import { createBrowserRouter } from 'react-router-dom';\n"
         "const router = createBrowserRouter([{ path: '/', element: <Home /> }, { path: '/users/:id', element: <User /> }]);\n",
         {"ROUTE GET /", "ROUTE GET /users/:id"}},
        {"import { createRouter, createWebHistory } from \"vue-router\";\n"
         "export default createRouter({ history: createWebHistory(), routes: [{ path: '/about', component: About }] });\n",
         {"ROUTE GET /about"}},
        {"const appRoutes: Routes = [{ path: '/heroes', component: HeroesComponent }];\n", {"ROUTE GET /heroes"}},
        {"@NgModule({ imports: [RouterModule.forChild([{ path: '/admin', component: AdminComponent }])] })\n",
         {"ROUTE GET /admin"}},
        {"export const routes = [\n  { path: '/cart', component: () => import('./Cart.vue') },\n];\n", {"ROUTE GET /cart"}},
        {"const { Router } = require('@vaadin/router');\nrouter.setRoutes([{ path: '/shop', component: 'x-shop' }]);\n",
         {"ROUTE GET /shop"}},
        {"export { useNavigate } from 'react-router';\nconst next = { path: '/done' };\n", {"ROUTE GET /done"}},
        {"const Login = lazy(() => import(\"@tanstack/react-router\"));\nconst r = { path: '/in' };\n", {"ROUTE GET /in"}},
    };
    const auto routes_of = [](const ExtractorOutput& output) {
        Names found;
        for (const std::string& node : kinds_and_qnames(output)) {
            if (node.starts_with("ROUTE ")) found.push_back(node);
        }
        return found;
    };
    for (const Case& c : cases) {
        EXPECT_EQ(routes_of(extract_react(c.text, "m", module_id, repo)), c.routes) << c.text;
        EXPECT_EQ(routes_of(extract_vue(c.text, "src/router.ts", "m", module_id, repo)), c.routes) << c.text;
        EXPECT_EQ(routes_of(extract_angular(c.text, "m", module_id, repo)), c.routes) << c.text;
    }
}

TEST(UiExtractors, HostileInputsStayLinear) {
    std::string decorators;
    for (int i = 0; i < 100000; ++i) decorators += "@Injectable( ";
    decorators += "\nexport class S {}";
    EXPECT_EQ(angular(decorators), Names{});
    std::string paths;
    for (int i = 0; i < 100000; ++i) paths += "path: '";
    EXPECT_EQ(vue("routes: " + paths).size(), 1u);  // each value closes at the next quote: "path: "
    std::string imports;
    for (int i = 0; i < 100000; ++i) imports += "import 'from require(\"";
    EXPECT_EQ(vue(imports + "path: '/x'"), Names{});
    std::string routes;
    for (int i = 0; i < 100000; ++i) routes += "<Route path=\"/a";
    EXPECT_EQ(react(routes), Names{});
    std::string hooks = "/*";
    for (int i = 0; i < 100000; ++i) hooks += "</ from 'react\nfunction useX() {}\nfunction View() {}\n";
    EXPECT_EQ(react(hooks), Names{});  // an unclosed comment and module names
    EXPECT_EQ(vue(hooks), Names{});
}

TEST(UiExtractors, OneRouteFromThreeExtractors) {
    const std::string text = "const routes = [{ path: '/login' }];\n";
    const NodeId id = node_id("code", repo, node_kind::ROUTE, "GET /login");
    for (const ExtractorOutput& output : {extract_react(text, "m", module_id, repo), extract_angular(text, "m", module_id, repo),
                                         extract_vue(text, "r.ts", "m", module_id, repo)}) {
        ASSERT_EQ(output.nodes.size(), 1u);
        EXPECT_EQ(output.nodes[0].id, id);
    }
    testing_support::TempRepo dir;
    dir.write("src/routes.ts", text);
    const auto built = generate_full(dir.root);
    ASSERT_TRUE(built.ok()) << built.error();
    const NodeId built_id = node_id("code", repo_id_for_path(dir.root), node_kind::ROUTE, "GET /login");
    int nodes = 0;
    int route_cells = 0;
    for (const RepoGraph& graph : built.value().merged.graphs) {
        for (const Node& node : graph.nodes) {
            if (node.id != built_id) continue;
            ++nodes;
            for (const Cell& cell : node.cells) route_cells += cell.kind == cell_type::ROUTE_METHOD;
        }
    }
    EXPECT_EQ(nodes, 1);
    EXPECT_EQ(route_cells, 3);
}

}  // namespace
}  // namespace tarnwick
