"""The Clojure parser seen from Python: the node records of one file with a
protocol, a function and both route forms."""

from repo_files import node_records


def test_parse_file_to_json_clojure():
    source = (
        "(ns app.handler (:require [compojure.core :refer [GET]]))\n"
        "(defprotocol Store (fetch [this id]))\n"
        "(defn list-users [req] (fetch store 1))\n"
        "(GET \"/users/:id\" [id] (list-users id))\n"
        "(def routes [[\"/users\" {:post list-users}]])\n"
    )
    assert node_records(source, "src/app/handler.clj", "clojure") == [
        ("MODULE", "src::app::handler", "strong"),
        ("INTERFACE", "src::app::handler::Store", "strong"),
        ("METHOD", "src::app::handler::Store::fetch", "strong"),
        ("FUNCTION", "src::app::handler::list-users", "strong"),
        ("FUNCTION", "src::app::handler::routes", "strong"),
        ("ROUTE", "GET /users/:id", "medium"),
        ("ROUTE", "POST /users", "medium"),
    ]
