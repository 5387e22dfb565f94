#include "parsers/code/ruby/ruby_routes.h"

#include <gtest/gtest.h>

#include "ruby_test_support.h"

namespace tarnwick::ruby_test {
namespace {

TEST(RubyRoutes, CamelizeWords) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"user_profiles", "UserProfiles"},
        {"api", "Api"},
        {"v2__beta", "V2Beta"},
        {"HTML_parser", "HTMLParser"},
        {"_lead_and_trail_", "LeadAndTrail"},
        {"", ""},
        {"___", ""},
        // Full upper-casing: one character can become several.
        {"\xC3\x9F" "eta_stra\xC3\x9F" "e", "SSetaStra\xC3\x9F" "e"},  // ßeta_straße
        {"\xEF\xAC\x81x", "FIx"},                                       // the ligature fi
        {"\xC3\xA9" "clair", "\xC3\x89" "clair"},                       // éclair
        {"\xCE\xB1\xCE\xB2_\xCE\xB3", "\xCE\x91\xCE\xB2\xCE\x93"},      // αβ_γ
        {"9lives_x", "9livesX"},
    };
    for (const auto& [text, camel] : cases) EXPECT_EQ(camelize_words(text), camel) << text;
}

TEST(RubyRoutes, SplitControllerAction) {
    using Split = std::optional<ControllerAction>;
    const std::vector<std::pair<std::string, Split>> cases = {
        {"photos#index", ControllerAction{"PhotosController", "index"}},
        {"admin/report_views#stats", ControllerAction{"Admin::ReportViewsController", "stats"}},
        {" photos # show ", ControllerAction{"PhotosController", "show"}},
        {"a//b#c", ControllerAction{"A::::BController", "c"}},  // empty pieces are kept
        {"a#b#c", ControllerAction{"AController", "b#c"}},
        {"redirect", std::nullopt},
        {"#index", std::nullopt},
        {"photos#", std::nullopt},
        {" # ", std::nullopt},
    };
    for (const auto& [text, split] : cases) EXPECT_EQ(split_controller_action(text), split) << text;
}

Strings routes_of(const FileParse& parse) { return qnames_of_kind(parse, node_kind::ROUTE); }

struct RouteCase {
    std::string source;
    Strings routes;
    Strings handlers;  // HANDLED_BY references
};

void expect_routes(std::string_view path, const std::vector<RouteCase>& cases) {
    for (const RouteCase& c : cases) {
        const FileParse parse = ruby_test::parse(c.source, path);
        EXPECT_EQ(routes_of(parse), c.routes) << path << ": " << c.source;
        EXPECT_EQ(refs_of(parse, edge_category::HANDLED_BY), c.handlers) << path << ": " << c.source;
    }
}

TEST(RubyRoutes, RailsRoutesFile) {
    expect_routes("config/routes.rb", {
        {"get 'photos', to: 'photos#index'\n", {"GET /photos"}, {"GET /photos -> Attr(PhotosController,index)"}},
        {"get 'photos/:id' => 'photos#show'\n", {"GET /photos/:id"}, {"GET /photos/:id -> Attr(PhotosController,show)"}},
        {"get :status => 'health#show'\n", {}, {}},
        {"get 'admin/stats', to: 'admin/report_views#stats'\n", {"GET /admin/stats"},
         {"GET /admin/stats -> Attr(Admin::ReportViewsController,stats)"}},
        {"get '/x', to: 'redirect'\n", {"GET /x"}, {}},
        {"get '/x', controller: 'a', action: 'b'\n", {"GET /x"}, {}},
        {"post 'x', :to => 'a#b'\n", {"POST /x"}, {"POST /x -> Attr(AController,b)"}},
        {"put 'x', to: :sym, to: 'a#b'\n", {"PUT /x"}, {"PUT /x -> Attr(AController,b)"}},
        {"patch \"/p\", to: \"p#u\"\n", {"PATCH /p"}, {"PATCH /p -> Attr(PController,u)"}},
        {"delete 'x'\n", {"DELETE /x"}, {}},
        {"get ''\n", {}, {}},
        {"get some_path, to: 'a#b'\n", {}, {}},
        {"match '/search', to: 'search#run', via: [:get, :post]\n", {"ANY /search"},
         {"ANY /search -> Attr(SearchController,run)"}},
        {"root 'pages#home'\n", {"GET /"}, {"GET / -> Attr(PagesController,home)"}},
        {"root to: 'pages#home'\n", {"GET /"}, {}},
        {"resources :photos\n", {"ANY /photos"}, {}},
        {"resource :profile, only: :show\n", {"ANY /profile"}, {}},
        {"resources 'photos'\n", {"ANY /'photos'"}, {}},  // quotes are not removed here
        {"resources :posts do\n  resources :comments\nend\n", {"ANY /posts", "ANY /comments"}, {}},
        {"namespace :admin do\n  get 'stats', to: 'stats#show'\nend\n", {"GET /stats"},
         {"GET /stats -> Attr(StatsController,show)"}},
        // Rails rules hold in a routes file: no head, receivers do not matter.
        {"head '/x' do\nend\n", {}, {}},
        {"map.get 'x', to: 'a#b'\n", {"GET /x"}, {"GET /x -> Attr(AController,b)"}},
        {"Rails.application.routes.draw do\n  get 'a', to: 'b#c'\nend\n", {"GET /a"}, {"GET /a -> Attr(BController,c)"}},
        // Nothing is deduplicated.
        {"get 'a', to: 'b#c'\nget 'a', to: 'b#c'\n", {"GET /a", "GET /a"},
         {"GET /a -> Attr(BController,c)", "GET /a -> Attr(BController,c)"}},
    });
}

TEST(RubyRoutes, RouteFileSuffixDecidesTheMode) {
    const std::string rails_only = "get 'x', to: 'a#b'\n";
    for (const std::string path : {"config/routes.rb", "routes.rb", "admin_routes.rb"}) {
        EXPECT_EQ(routes_of(ruby_test::parse(rails_only, path)), (Strings{"GET /x"})) << path;
    }
    for (const std::string path : {"routes_helper.rb", "config/routes.rb.bak.rb", "app.rb"}) {
        EXPECT_TRUE(routes_of(ruby_test::parse(rails_only, path)).empty()) << path;
    }
}

TEST(RubyRoutes, SinatraStyle) {
    expect_routes("app.rb", {
        {"get '/hello' do\n  'hi'\nend\n", {"GET /hello"}, {}},
        {"get '/hello'\n", {}, {}},
        {"get 'hello' do\nend\n", {}, {}},
        {"settings.get '/x' do\nend\n", {}, {}},
        {"link '/doc' do\nend\n", {"LINK /doc"}, {}},
        {"unlink '/doc' do\nend\n", {"UNLINK /doc"}, {}},
        {"options \"/o\" do\nend\n", {"OPTIONS /o"}, {}},
        {"post('/a') { 1 }\n", {"POST /a"}, {}},
        {"match '/a' do\nend\n", {}, {}},
        {"get '/to', to: 'a#b' do\nend\n", {"GET /to"}, {}},
        {"get \"/users/#{id}\" do\nend\n", {"GET /users/#{id}"}, {}},
        {"class App < Sinatra::Base\n  get '/in' do\n    erb :index\n  end\nend\n", {"GET /in"}, {}},
        {"get '/a' do\n  get '/b' do\n  end\nend\n", {"GET /a", "GET /b"}, {}},
    });
    const FileParse parse = ruby_test::parse("get '/hello' do\nend\n", "app.rb");
    const Node* route = find_node(parse, node_kind::ROUTE, "GET /hello");
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->confidence, Confidence::Medium);
    EXPECT_EQ(route->cells, (std::vector<Cell>{text_cell(cell_type::ROUTE_METHOD, "GET")}));
    EXPECT_EQ(parse.nav.names.at(route->id), "GET /hello");
    EXPECT_FALSE(parse.nav.parents.contains(route->id));
    EXPECT_TRUE(edges_of(parse, edge_category::DEFINES).empty());
}

TEST(RubyRoutes, HandlerReferenceComesFromTheModule) {
    const FileParse parse = ruby_test::parse("get 'photos', to: 'photos#index'\n", "config/routes.rb");
    ASSERT_EQ(parse.unresolved.size(), 1u);
    EXPECT_EQ(parse.unresolved[0].from_module, id_of(node_kind::MODULE, "config::routes"));
    EXPECT_EQ(parse.unresolved[0].from, id_of(node_kind::ROUTE, "GET /photos"));
}

}  // namespace
}  // namespace tarnwick::ruby_test
