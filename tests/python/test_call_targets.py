"""Which target a call binds to, seen whole on small repositories built with
generate: a super call binds to a base's method and never to the caller, a
base written with the class's own name is no base, a call through another
receiver never binds to the calling method, a self.name(...) call makes no
attribute, and a name that reaches a Swift extension means the declared
type."""

import tarnwick_py as t

from repo_files import build_graph, edges_by_qname, write_files

CATEGORIES = {name: number for number, name in t.category_names()}


def edges_of(root, *names):
    wanted = {CATEGORIES[name]: name for name in names}
    return {(a, wanted[c], b) for a, c, b in edges_by_qname(root) if c in wanted}


def attributes_of(root):
    ids, _ = build_graph(root)
    return {qname for kind, qname in ids if kind == "ATTRIBUTE"}


def test_python_super_calls_self_calls_and_attributes(tmp_path):
    write_files(tmp_path, {
        "src/webapp/__init__.py": "",
        "src/webapp/base.py": (
            "class Scaffold:\n"
            "    def __init__(self, name):\n"
            "        self.name = name\n"
            "    def add_url_rule(self, rule):\n"
            "        self.rules = [rule]\n"
        ),
        "src/webapp/app.py": (
            "from .base import Scaffold\n"
            "\n"
            "class App(Scaffold):\n"
            "    def __init__(self, name):\n"
            "        super().__init__(name)\n"
            "        self.config = {}\n"
            "    def make_default_options_response(self, ctx):\n"
            "        return ctx\n"
            "    def dispatch(self, ctx):\n"
            "        self.make_default_options_response(ctx)\n"
            "        self.session.close()\n"
            "    def add_url_rule(self, rule):\n"
            "        super().add_url_rule(rule)\n"
        ),
        "src/webapp/testing.py": (
            "import otherlib.test\n"
            "\n"
            "class EnvironBuilder(otherlib.test.EnvironBuilder):\n"
            "    def __init__(self, path):\n"
            "        super().__init__(path)\n"
            "        self.path = path\n"
            "\n"
            "class Local(EnvironBuilder):\n"
            "    def __init__(self, path):\n"
            "        super().__init__(path)\n"
        ),
    })
    app, base, testing = "src::webapp::app::App", "src::webapp::base::Scaffold", "src::webapp::testing"
    assert edges_of(tmp_path, "CALLS", "INHERITS_FROM") == {
        (app + "::__init__", "CALLS", base + "::__init__"),
        (app + "::add_url_rule", "CALLS", base + "::add_url_rule"),
        (app + "::dispatch", "CALLS", app + "::make_default_options_response"),
        (testing + "::Local::__init__", "CALLS", testing + "::EnvironBuilder::__init__"),
        (app, "INHERITS_FROM", base),
        (testing + "::Local", "INHERITS_FROM", testing + "::EnvironBuilder"),
    }
    assert attributes_of(tmp_path) == {
        base + "::name", base + "::rules", app + "::config", app + "::session", testing + "::EnvironBuilder::path",
    }


def test_solidity_super_calls_bind_to_the_bases(tmp_path):
    write_files(tmp_path, {
        "contracts/utils/Context.sol": (
            "abstract contract Context {\n"
            "    function _msgSender() internal view virtual returns (address) { return msg.sender; }\n"
            "}\n"
        ),
        "contracts/access/Ownable.sol": (
            "import \"../utils/Context.sol\";\n"
            "abstract contract Ownable is Context {\n"
            "    function _transferOwnership(address a) internal virtual { }\n"
            "    function transferOwnership(address a) public virtual { _transferOwnership(a); }\n"
            "}\n"
        ),
        "contracts/access/Ownable2Step.sol": (
            "import \"./Ownable.sol\";\n"
            "abstract contract Ownable2Step is Ownable {\n"
            "    function _transferOwnership(address a) internal virtual override {\n"
            "        super._transferOwnership(a);\n"
            "    }\n"
            "    function acceptOwnership() public virtual {\n"
            "        _transferOwnership(super._msgSender());\n"
            "    }\n"
            "}\n"
        ),
        "contracts/token/Token.sol": (
            "contract ERC20 { function _update(uint v) internal virtual {} }\n"
            "contract Pausable is ERC20 { function _update(uint v) internal virtual override { super._update(v); } }\n"
            "contract Token is ERC20, Pausable {\n"
            "    function _update(uint v) internal override(ERC20, Pausable) { super._update(v); }\n"
            "}\n"
        ),
    })
    step, own = "contracts::access::Ownable2Step::Ownable2Step", "contracts::access::Ownable::Ownable"
    token = "contracts::token::Token"
    assert edges_of(tmp_path, "CALLS", "INHERITS_FROM") == {
        (step + "::_transferOwnership", "CALLS", own + "::_transferOwnership"),
        (step + "::acceptOwnership", "CALLS", step + "::_transferOwnership"),
        (step + "::acceptOwnership", "CALLS", "contracts::utils::Context::Context::_msgSender"),
        (own + "::transferOwnership", "CALLS", own + "::_transferOwnership"),
        # The last written base comes first: Pausable's _update, then ERC20's.
        (token + "::Token::_update", "CALLS", token + "::Pausable::_update"),
        (token + "::Pausable::_update", "CALLS", token + "::ERC20::_update"),
        (step, "INHERITS_FROM", own),
        (own, "INHERITS_FROM", "contracts::utils::Context::Context"),
        (token + "::Pausable", "INHERITS_FROM", token + "::ERC20"),
        (token + "::Token", "INHERITS_FROM", token + "::ERC20"),
        (token + "::Token", "INHERITS_FROM", token + "::Pausable"),
    }


def test_swift_calls_bind_to_the_declared_type(tmp_path):
    write_files(tmp_path, {
        "Sources/App/Response.swift": (
            "final class Response {\n"
            "    var status = 200\n"
            "    init() {}\n"
            "    func send() {}\n"
            "}\n"
        ),
        "Sources/App/ResponseExt.swift": (
            "import Foundation\n"
            "extension Response {\n"
            "    convenience init(code: Int) { self.init() }\n"
            "    func notFound() -> Response { return Response(code: 404) }\n"
            "}\n"
            "extension Array where Element == UInt8 {\n"
            "    func bytes(of text: String) -> [UInt8] { return Array(text.utf8) }\n"
            "}\n"
        ),
        "Sources/App/Request.swift": (
            "struct Request {\n"
            "    func copy() -> Request { return Request() }\n"
            "}\n"
            "extension Request {\n"
            "    func again() -> Request { return Request() }\n"
            "}\n"
        ),
    })
    app = "Sources::App"
    assert edges_of(tmp_path, "CALLS") == {
        (app + "::ResponseExt::Response::notFound", "CALLS", app + "::Response::Response"),
        (app + "::Request::Request::copy", "CALLS", app + "::Request::Request"),
        (app + "::Request::Request::again", "CALLS", app + "::Request::Request"),
    }


def test_go_call_through_a_package_never_binds_to_the_caller(tmp_path):
    write_files(tmp_path, {
        "go.mod": "module example.com/shop\n\ngo 1.21\n",
        "errors/errors.go": (
            "package errors\n\n"
            "import \"errors\"\n\n"
            "func New(text string) error {\n\treturn errors.New(text)\n}\n"
        ),
        "api/handler.go": (
            "package api\n\n"
            "import shoperrors \"example.com/shop/errors\"\n\n"
            "type Store struct{}\n\n"
            "func (s *Store) Close() error { return nil }\n\n"
            "type Handler struct{ store *Store }\n\n"
            "func (h *Handler) Close() error {\n\th.store.Close()\n\treturn shoperrors.New(\"closed\")\n}\n"
        ),
    })
    assert edges_of(tmp_path, "CALLS") == {
        ("api::handler::Handler::Close", "CALLS", "errors::errors::New"),
    }


def test_script_base_named_like_the_class_is_no_base(tmp_path):
    write_files(tmp_path, {
        "lib/agent.js": (
            "const http = require('http');\n"
            "class Agent extends http.Agent {\n"
            "  constructor(opts) { super(opts); this.init(); }\n"
            "  init() {}\n"
            "}\n"
            "class PooledAgent extends Agent {\n"
            "  init() { super.init(); }\n"
            "}\n"
            "module.exports = { Agent, PooledAgent };\n"
        ),
    })
    assert edges_of(tmp_path, "CALLS", "INHERITS_FROM") == {
        ("lib::agent::Agent::constructor", "CALLS", "lib::agent::Agent::init"),
        ("lib::agent::PooledAgent", "INHERITS_FROM", "lib::agent::Agent"),
    }


def test_a_call_never_runs_a_module_except_a_script_default_export(tmp_path):
    write_files(tmp_path, {
        # Python: `printoptions` names both a submodule and, through the
        # package's star import, a function; the call is the function's,
        # which the graph cannot see, so it stays open rather than run the
        # module. A function of the package that is named is still called.
        "pkg/__init__.py": "from pkg.arrayprint import *\n",
        "pkg/printoptions.py": "state = {}\n",
        "pkg/arrayprint.py": "def printoptions(**kw):\n    return kw\n\ndef array2string(a):\n    return str(a)\n",
        "use.py": (
            "from pkg import printoptions\n"
            "from pkg.arrayprint import array2string\n"
            "\n"
            "def show(a):\n"
            "    printoptions(precision=2)\n"
            "    return array2string(a)\n"
        ),
        # A script module stands for its default export.
        "web/render.js": "export default function (x) { return x; }\n",
        "web/page.js": "import render from './render';\nexport function page() { return render(1); }\n",
    })
    calls = {(a, b) for a, category, b in edges_of(tmp_path, "CALLS")}
    assert ("use::show", "pkg::arrayprint::array2string") in calls
    assert not any(a == "use::show" and b in ("pkg::printoptions", "pkg::__init__") for a, b in calls)
    assert ("web::page::page", "web::render") in calls
