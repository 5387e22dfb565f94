"""Test modules linked by their file names in whole builds of three small
projects in the shapes they take in the wild: a Ruby framework whose test
folder holds a test of its TestFixtures module beside a test of its fixtures,
a Go microservice whose Kubernetes manifests and Helm templates are named
after its services, and a Python package with a helper in its tests folder.
A test is linked to the code it runs, never to another test nor to a
configuration file, and a configuration file named like a test
(docker-compose.test.yml) is no test."""

import json

import tarnwick_py as t

from repo_files import KINDS_BY_NUMBER, write_files

TESTS = dict((name, number) for number, name in t.category_names())["TESTS"]


def deployment(name):
    return (
        "apiVersion: apps/v1\n"
        "kind: Deployment\n"
        "metadata:\n"
        f"  name: {name}\n"
        "spec:\n"
        "  template:\n"
        "    spec:\n"
        "      containers:\n"
        "        - name: server\n"
        f"          image: {name}\n"
        "          env:\n"
        "            - name: PORT\n"
        '              value: "50051"\n'
        "---\n"
        "apiVersion: v1\n"
        "kind: Service\n"
        "metadata:\n"
        f"  name: {name}\n"
        "spec:\n"
        "  ports:\n"
        "    - port: 50051\n"
    )


RUBY_FRAMEWORK = {
    "activerecord/lib/active_record/test_fixtures.rb": (
        "module ActiveRecord\n  module TestFixtures\n    def setup_fixtures\n    end\n  end\nend\n"),
    "activerecord/lib/active_record/fixtures.rb": (
        "module ActiveRecord\n  class FixtureSet\n    def self.create_fixtures(dir, names)\n"
        "    end\n  end\nend\n"),
    "activerecord/lib/active_record/base.rb": "module ActiveRecord\n  class Base\n  end\nend\n",
    "activerecord/test/cases/helper.rb": "require 'active_record'\n",
    "activerecord/test/cases/test_fixtures_test.rb": (
        "require 'cases/helper'\n\nclass TestFixturesTest < ActiveRecord::TestCase\n"
        "  def test_setup_fixtures\n    setup_fixtures\n  end\nend\n"),
    "activerecord/test/cases/fixtures_test.rb": (
        "require 'cases/helper'\n\nclass FixturesTest < ActiveRecord::TestCase\n"
        "  def test_create\n    ActiveRecord::FixtureSet.create_fixtures('x', [])\n  end\nend\n"),
    "activerecord/test/cases/base_test.rb": (
        "require 'cases/helper'\n\nclass BasicsTest < ActiveRecord::TestCase\nend\n"),
}

GO_MICROSERVICES = {
    "src/shippingservice/go.mod": "module github.com/demo/shippingservice\n\ngo 1.21\n",
    "src/shippingservice/main.go": (
        "package main\n\nimport \"os\"\n\nfunc main() {\n\tport := os.Getenv(\"PORT\")\n\t_ = port\n}\n"),
    "src/shippingservice/quote.go": "package main\n\nfunc quoteByCount(count int) float64 { return 8.99 }\n",
    "src/shippingservice/shippingservice_test.go": (
        "package main\n\nimport \"testing\"\n\nfunc TestGetQuote(t *testing.T) {\n\tquoteByCount(3)\n}\n"),
    "src/checkoutservice/checkoutservice.go": (
        "package main\n\nfunc PlaceOrder() error { return nil }\n"),
    "src/checkoutservice/checkoutservice_test.go": (
        "package main\n\nimport \"testing\"\n\nfunc TestPlaceOrder(t *testing.T) {\n\tPlaceOrder()\n}\n"),
    "kubernetes-manifests/shippingservice.yaml": deployment("shippingservice"),
    "kubernetes-manifests/checkoutservice.yaml": deployment("checkoutservice"),
    "helm-chart/templates/shippingservice.yaml": deployment("shippingservice"),
}

PYTHON_PACKAGE = {
    "shop/__init__.py": "",
    "shop/parser.py": "def parse(text):\n    return text.split()\n",
    "shop/settings.py": "import os\n\nDEBUG = os.environ.get('DEBUG')\n",
    "deploy/settings.yaml": (
        "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: shop-settings\ndata:\n  DEBUG: 'true'\n"),
    "tests/__init__.py": "",
    "tests/factories.py": "def make_order():\n    return {}\n",
    "tests/test_factories.py": "from tests.factories import make_order\n\n\ndef test_make():\n    make_order()\n",
    "tests/test_parser.py": "from shop.parser import parse\n\n\ndef test_parse():\n    parse('a b')\n",
    "tests/test_settings.py": "from shop import settings\n\n\ndef test_debug():\n    settings.DEBUG\n",
    "docker-compose.yml": "services:\n  web:\n    image: shop\n    environment:\n      - DEBUG=1\n",
    "docker-compose.test.yml": "services:\n  tests:\n    image: shop\n    environment:\n      - DEBUG=1\n",
}


def links_of(tmp_path, files):
    write_files(tmp_path, files)
    graph = t.generate(str(tmp_path), False)
    nodes = json.loads(graph.nodes_json())
    qnames = {n["id"]: n["qname"] for n in nodes}
    modules = {n["qname"] for n in nodes if KINDS_BY_NUMBER[n["kind"]] == "MODULE"}
    # The links between modules (a test function's own TESTS edges to what it
    # calls are another rule's).
    links = {(qnames[e["from"]], qnames[e["to"]]) for e in json.loads(graph.edges_json())
             if e["category"] == TESTS and qnames[e["from"]] in modules and qnames[e["to"]] in modules}
    return modules, links


def test_a_test_of_test_fixtures_links_the_module_not_the_test_of_fixtures(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    modules, links = links_of(tmp_path, RUBY_FRAMEWORK)
    assert "activerecord::test::cases::fixtures_test" in modules
    assert links == {
        # The prefix cut leaves fixtures_test, a test: the suffix cut names
        # the module under lib.
        ("activerecord::test::cases::test_fixtures_test", "activerecord::lib::active_record::test_fixtures"),
        # Its neighbours: tests of the modules their names give.
        ("activerecord::test::cases::fixtures_test", "activerecord::lib::active_record::fixtures"),
        ("activerecord::test::cases::base_test", "activerecord::lib::active_record::base"),
        # A module named like a test is linked by its name too, and stays a
        # module a test can run.
        ("activerecord::lib::active_record::test_fixtures", "activerecord::lib::active_record::fixtures"),
    }


def test_a_go_test_links_its_service_code_not_the_manifests_named_after_it(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    modules, links = links_of(tmp_path, GO_MICROSERVICES)
    # The manifests are modules of their own, of the services' names.
    assert {"kubernetes-manifests::shippingservice", "helm-chart::templates::shippingservice",
            "kubernetes-manifests::checkoutservice"} <= modules
    # shippingservice_test has no code of its name: it links nothing.
    assert links == {("src::checkoutservice::checkoutservice_test", "src::checkoutservice::checkoutservice")}


def test_a_python_test_links_code_and_test_helpers_not_configuration(tmp_path, monkeypatch):
    monkeypatch.setenv("VESK_NO_PERSIST", "1")
    modules, links = links_of(tmp_path, PYTHON_PACKAGE)
    assert {"deploy::settings", "docker-compose", "docker-compose.test"} <= modules
    assert links == {
        ("tests::test_parser", "shop::parser"),
        ("tests::test_settings", "shop::settings"),
        ("tests::test_factories", "tests::factories"),
    }
