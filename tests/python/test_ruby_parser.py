"""The Ruby parser seen from Python: the node records of parse_file_to_json
for one file, and a small Rails-style app built with generate, where routes,
controller actions, data access and calls are linked into one graph."""

import tarnwick_py as t

from repo_files import build_graph, node_records, write_files

CATEGORIES = {name: number for number, name in t.category_names()}


def test_parse_file_to_json_ruby():
    source = (
        "class Report\n"
        "  def totals\n"
        "    Order.where(paid: true)\n"
        "  end\n"
        "end\n"
        "get '/report' do\n"
        "end\n"
    )
    assert node_records(source, "app/report.rb", "ruby") == [
        ("MODULE", "app::report", "strong"),
        ("CLASS", "app::report::Report", "strong"),
        ("METHOD", "app::report::Report::totals", "strong"),
        ("DATA_ENTITY", "data_entity:sql:Order", "medium"),
        ("ROUTE", "GET /report", "medium"),
    ]


def test_generate_rails_style_app(tmp_path):
    write_files(tmp_path, {
        "config/routes.rb": (
            "Rails.application.routes.draw do\n"
            "  get 'photos', to: 'photos#index'\n"
            "  root 'pages#home'\n"
            "  resources :comments\n"
            "end\n"
        ),
        "app/controllers/photos_controller.rb": (
            "class PhotosController < ApplicationController\n"
            "  def index\n"
            "    Photo.where(public: true)\n"
            "    self.render_list\n"
            "  end\n"
            "\n"
            "  def render_list\n"
            "  end\n"
            "end\n"
        ),
        "app/controllers/pages_controller.rb": (
            "class PagesController < ApplicationController\n"
            "  def home\n"
            "  end\n"
            "end\n"
        ),
    })
    ids, edges = build_graph(tmp_path)
    photos = "app::controllers::photos_controller::PhotosController"
    index = ids[("METHOD", photos + "::index")]
    home = ids[("METHOD", "app::controllers::pages_controller::PagesController::home")]
    assert (ids[("ROUTE", "GET /photos")], index, CATEGORIES["HANDLED_BY"]) in edges
    assert (ids[("ROUTE", "GET /")], home, CATEGORIES["HANDLED_BY"]) in edges
    assert ("ROUTE", "ANY /comments") in ids
    assert (index, ids[("DATA_ENTITY", "data_entity:sql:Photo")], CATEGORIES["ACCESSES_DATA"]) in edges
    assert (index, ids[("METHOD", photos + "::render_list")], CATEGORIES["CALLS"]) in edges
