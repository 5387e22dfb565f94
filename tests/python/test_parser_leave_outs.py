"""What each language's parser leaves out, as RULES.md tells it: each row is
a small source, the nodes it must make (the plain form beside the one left
out), the definitions that must make none, and the words of the account
that say so. The module and the account are checked together, so neither
can change alone; the README's links into the account must reach it."""

import json
import re
from pathlib import Path

import pytest

import tarnwick_py as t

ROOT = Path(__file__).resolve().parents[2]
KINDS_BY_NUMBER = dict(t.kind_names())
SECTION = "What each language's parser leaves out"

# (language tag, path, source, (kind, qname) made, what must make no node: a
# qname, or a simple name no node of the file may have, words of the
# account's entry for that language that state it)
CASES = [
    ("rust", "src/a.rs",
     "pub fn top() {}\n"
     "mod a { pub fn in_mod() {} pub struct S; }\n"
     "#[cfg(test)]\n"
     "mod tests { #[test] fn works() {} }\n",
     [("FUNCTION", "src::a::top")],
     ["in_mod", "S", "works"],
     ["`mod a { pub fn top() {} }`", "`#[cfg(test)] mod tests { }`"]),
    ("rust", "src/b.rs",
     "pub trait T { fn required(&self); fn provided(&self) {} }\n"
     "pub struct S;\n"
     "impl T for S { fn required(&self) {} }\n"
     "pub union U { a: u32 }\n"
     "pub type Alias = u32;\n"
     "pub fn outer() { fn inner() {} }\n",
     [("INTERFACE", "src::b::T"), ("METHOD", "src::b::S::required"), ("FUNCTION", "src::b::outer")],
     ["src::b::T::required", "provided", "U", "Alias", "inner"],
     ["trait methods", "`union`", "`type` aliases", "`fn`s in\n  functions"]),
    ("rust", "src/c.rs",
     "pub const PLAIN: u32 = 1;\n"
     "/// Documented.\n"
     "pub const DOCUMENTED: u32 = 2;\n"
     "pub static BUILT: Lazy<u32> = Lazy::new(f);\n",
     [("STATE_VAR", "src::c::DOCUMENTED"), ("STATE_VAR", "src::c::BUILT")],
     ["PLAIN"],
     ["not given one literal (or documented)"]),
    ("python", "m.py",
     "class Outer:\n"
     "    class Inner:\n"
     "        def inner_method(self): pass\n"
     "    def method(self):\n"
     "        def in_method(): pass\n"
     "def function():\n"
     "    class InFunction:\n"
     "        def in_class_in_function(self): pass\n"
     "    def nested(): pass\n",
     [("CLASS", "m::Outer"), ("METHOD", "m::Outer::method"), ("FUNCTION", "m::function"),
      ("FUNCTION", "m::function::nested")],
     ["Inner", "inner_method", "in_method", "InFunction", "in_class_in_function"],
     ["a class in a class or in a function, with its\n  methods", "a function in a method"]),
    ("python", "n.py",
     "try:\n"
     "    def in_try(): pass\n"
     "except ImportError:\n"
     "    pass\n"
     "if True:\n"
     "    class InIf: pass\n"
     "def plain(): pass\n"
     "MAX = 1\n"
     "lower = 2\n",
     [("FUNCTION", "n::plain"), ("STATE_VAR", "n::MAX")],
     ["in_try", "InIf", "lower"],
     ["anything in an `if`, `try`", "at the top level too", "other module\n  variables"]),
    ("typescript", "src/a.ts",
     "export class Plain { m() {} }\n"
     "export abstract class Abstract { am() {} }\n"
     "export enum Color { Red }\n"
     "export type Alias = { a: number };\n"
     "export namespace NS { export function inNamespace() {} }\n"
     "declare function ambient(): void;\n"
     "export function* generator() {}\n"
     "export function outer() { function inner() {} }\n",
     [("CLASS", "src::a::Plain"), ("METHOD", "src::a::Plain::m"), ("FUNCTION", "src::a::outer")],
     ["Abstract", "am", "Color", "Alias", "NS", "inNamespace", "ambient", "generator", "inner"],
     ["`abstract class` with\n  all its methods", "`enum`", "`type` aliases", "`namespace`", "`declare` (ambient)",
      "`function*`", "anything in a function or block"]),
    ("typescript", "src/b.ts",
     "export const SHORT = 1;\n"
     "export const CONFIG = { retries: 3 };\n"
     "const LOCAL = { retries: 3 };\n"
     "export const handler = () => 1;\n",
     [("STATE_VAR", "src::b::CONFIG"), ("FUNCTION", "src::b::handler")],
     ["SHORT", "LOCAL"],
     ["an exported `const` given any other value but a number"]),
    ("vue", "src/C.vue",
     "<script lang=\"ts\">\n"
     "export enum Mode { A }\n"
     "export function setup() {}\n"
     "</script>\n",
     [("FUNCTION", "src::C::setup")],
     ["Mode"],
     ["a Vue `<script>`"]),
    ("go", "pkg/a/a.go",
     "package a\n"
     "type S struct{}\n"
     "type ID int\n"
     "type Alias = S\n"
     "type I interface{ M() }\n"
     "const Plain = 1\n"
     "var Built = New()\n",
     [("STRUCT", "pkg::a::a::S"), ("INTERFACE", "pkg::a::a::I"), ("STATE_VAR", "pkg::a::a::Built")],
     ["ID", "Alias", "M", "Plain"],
     ["other named types and aliases", "interface methods", "`var` and `const` given one literal"]),
    ("java", "src/A.java",
     "class A { void m() {} }\n"
     "enum E { X; void em() {} }\n"
     "@interface Marker { }\n",
     [("METHOD", "src::A::A::m"), ("ENUM", "src::A::E")],
     ["em", "Marker"],
     ["an enum's methods", "annotation types"]),
    ("csharp", "src/P.cs",
     "var app = 1;\n"
     "void TopLevel() {}\n"
     "class Service { public int Count { get; set; } public void Run() {} }\n",
     [("CLASS", "src::P::Service"), ("METHOD", "src::P::Service::Run")],
     ["TopLevel", "Count", "app"],
     ["properties", "top-level statements and the functions among\n  them"]),
    ("php", "src/A.php",
     "<?php\n"
     "class A { public function m() {} }\n"
     "trait T { public function tm() {} }\n"
     "interface I { public function im(); }\n"
     "enum E { case X; public function em() {} }\n"
     "if (!function_exists('helper')) { function helper() {} }\n",
     [("METHOD", "src::A::A::m"), ("INTERFACE", "src::A::I"), ("ENUM", "src::A::E")],
     ["T", "tm", "im", "X", "em", "helper"],
     ["traits with their methods", "interface methods", "enum cases and methods",
      "`if (!function_exists(...))`"]),
    ("ruby", "lib/a.rb",
     "class A\n"
     "  def m; end\n"
     "  class << self\n"
     "    def eigen; end\n"
     "  end\n"
     "end\n"
     "Point = Struct.new(:x) do\n"
     "  def in_block; end\n"
     "end\n",
     [("CLASS", "lib::a::A"), ("METHOD", "lib::a::A::m")],
     ["eigen", "in_block"],
     ["a `class << self`\n  body", "anything in a block"]),
    ("c_cpp", "src/a.cpp",
     "struct Named { int a; };\n"
     "typedef struct { int b; } Anonymous;\n"
     "namespace { void hidden() {} }\n"
     "namespace ns { void shown() {} }\n"
     "template <typename T> T twice(T x) { return x + x; }\n",
     [("STRUCT", "src::a::Named"), ("FUNCTION", "src::a::ns::shown")],
     ["Anonymous", "hidden", "twice"],
     ["`typedef struct { } T;`", "anonymous\n  `namespace { }`", "templates"]),
    ("swift", "Sources/A.swift",
     "class C {\n"
     "    init() {}\n"
     "    var count: Int { return 1 }\n"
     "    func m() {}\n"
     "}\n",
     [("CLASS", "Sources::A::C"), ("METHOD", "Sources::A::C::m")],
     ["init", "count"],
     ["`init`", "properties (computed too)"]),
    ("scala", "src/A.scala",
     "trait T { def abstractOne(): Int; def concrete() = 1 }\n"
     "object O { def outer() = { def inner() = 1; inner() } }\n",
     [("METHOD", "src::A::T::concrete"), ("METHOD", "src::A::O::outer")],
     ["abstractOne", "inner"],
     ["a `def` in a\n  `def`", "an abstract `def`"]),
    ("elixir", "lib/a.ex",
     "defmodule A do\n"
     "  def pub(x), do: x\n"
     "  defmacro mac(x), do: x\n"
     "end\n"
     "defprotocol P do\n"
     "  def size(x)\n"
     "end\n",
     [("FUNCTION", "lib::a::A::pub"), ("INTERFACE", "lib::a::P")],
     ["mac", "size"],
     ["`defmacro`", "a protocol's functions"]),
    ("dart", "lib/a.dart",
     "class C {\n"
     "  C();\n"
     "  int get g => 1;\n"
     "  void m() {}\n"
     "}\n"
     "mixin M { void mm() {} }\n",
     [("CLASS", "lib::a::C"), ("METHOD", "lib::a::C::m")],
     ["lib::a::C::C", "g", "M", "mm"],
     ["constructors", "getters and setters", "mixins"]),
    ("clojure", "src/a/core.clj",
     "(ns a.core)\n"
     "(defn f [x] x)\n"
     "(defmulti area :shape)\n"
     "(defmethod area :square [s] s)\n",
     [("FUNCTION", "src::a::core::f")],
     ["area"],
     ["`defmulti`", "`defmethod`"]),
    ("solidity", "contracts/A.sol",
     "function free() pure returns (uint) { return 1; }\n"
     "contract C {\n"
     "  constructor() {}\n"
     "  function f() public {}\n"
     "}\n",
     [("CLASS", "contracts::A::C"), ("METHOD", "contracts::A::C::f")],
     ["free", "constructor"],
     ["free functions", "constructors"]),
    ("terraform", "infra/main.tf",
     "provider \"aws\" { region = \"us-east-1\" }\n"
     "locals { name = \"x\" }\n"
     "resource \"aws_s3_bucket\" \"b\" { bucket = \"x\" }\n",
     [("INFRA_RESOURCE", "infra::main::aws_s3_bucket.b")],
     ["aws", "provider.aws", "name", "local.name"],
     ["`provider`", "`locals`"]),
    ("python", "o.py",
     "MAX: int\n"
     "A, B = 1, 2\n"
     "C = D = 3\n"
     "PLAIN = 1\n",
     [("STATE_VAR", "o::C"), ("STATE_VAR", "o::PLAIN")],
     ["MAX", "A", "B", "D"],
     ["a capitals name without a value (`MAX: int`)", "(`A, B = 1, 2`; `A = B = 1` gives `A`)"]),
    ("typescript", "src/d.ts",
     "export const { a, b } = obj;\n"
     "export let table = { x: 1 };\n"
     "export const CONFIG = { retries: 3 };\n",
     [("STATE_VAR", "src::d::CONFIG")],
     ["a", "b", "table"],
     ["`let` and `var` given anything but a function", "destructuring"]),
    ("go", "pkg/b/b.go",
     "package b\n"
     "var Bare int\n"
     "var Built = New()\n"
     "func F() { var local = New(); type Local struct{} }\n",
     [("STATE_VAR", "pkg::b::b::Built"), ("FUNCTION", "pkg::b::b::F")],
     ["Bare", "local", "Local"],
     ["anything in a function", "or none (`var n int`)"]),
    ("rust", "src/d.rs",
     "lazy_static! { static ref GLOBAL: Config = load(); }\n"
     "pub static BUILT: Lazy<u32> = Lazy::new(f);\n",
     [("STATE_VAR", "src::d::BUILT")],
     ["GLOBAL"],
     ["items in a macro call"]),
    ("java", "src/F.java",
     "class F {\n"
     "  private static final Logger LOG = LoggerFactory.getLogger(F.class);\n"
     "  static final int MAX = 10;\n"
     "  private int count;\n"
     "}\n"
     "enum E { X; class InEnum {} }\n",
     [("STATE_VAR", "src::F::F::LOG"), ("ENUM", "src::F::E")],
     ["MAX", "count", "InEnum"],
     ["fields but `static final` ones not given one literal (or documented)", "an enum's methods and nested types"]),
    ("csharp", "src/K.cs",
     "class Config {\n"
     "  static readonly TimeSpan Timeout = TimeSpan.FromSeconds(5);\n"
     "  const int Max = 10;\n"
     "  private int plain;\n"
     "}\n",
     [("STATE_VAR", "src::K::Config::Timeout")],
     ["Max", "plain"],
     ["fields but `const` and `static\n  readonly` ones not given one literal (or documented)"]),
    ("php", "src/N.php",
     "<?php\n"
     "namespace { function inGlobal() {} }\n"
     "namespace App { function named() {} }\n",
     [("FUNCTION", "App::named")],
     ["inGlobal"],
     ["unnamed `namespace { }` with all inside"]),
    ("ruby", "lib/b.rb",
     "class A\n"
     "  def shown; end\n"
     "  private def secret; end\n"
     "  def m\n"
     "    class InMethod; end\n"
     "  end\n"
     "end\n",
     [("METHOD", "lib::b::A::shown"), ("METHOD", "lib::b::A::m")],
     ["secret", "InMethod"],
     ["a `def` given to a call", "a class or `def` in a method"]),
    ("c_cpp", "src/w.h",
     "class Widget { public: void draw() {} };\n"
     "namespace n { void inner() {} }\n"
     "struct S { int a; };\n",
     [("STRUCT", "src::w::S")],
     ["src::w::Widget::draw", "src::w::n::inner"],
     ["a `.h` file is read as C", "no CLASS or PACKAGE node"]),
    ("c_cpp", "src/w.hpp",
     "class Widget { public: void draw() {} };\n"
     "namespace n { void inner() {} }\n"
     "struct S { int a; };\n",
     [("CLASS", "src::w::Widget"), ("METHOD", "src::w::Widget::draw"), ("FUNCTION", "src::w::n::inner")],
     [],
     ["a `.h` file is read as C"]),
    ("swift", "Sources/B.swift",
     "class C {\n"
     "    protocol Nested { func q() }\n"
     "    func m() {}\n"
     "}\n",
     [("METHOD", "Sources::B::C::m")],
     ["Nested", "q"],
     ["a protocol in a type"]),
    ("scala", "src/P.scala",
     "package a {\n"
     "  class InBraced\n"
     "}\n"
     "class Plain\n",
     [("CLASS", "src::P::Plain")],
     ["InBraced"],
     ["a braced\n  `package a { }` with all inside"]),
    ("elixir", "lib/b.ex",
     "defmodule B do\n"
     "  quote do\n"
     "    def in_quote, do: 1\n"
     "  end\n"
     "  def shown, do: 1\n"
     "end\n",
     [("FUNCTION", "lib::b::B::shown")],
     ["in_quote"],
     ["`quote` block"]),
    ("dart", "lib/b.dart",
     "var topVar = Foo();\n"
     "String typed = make();\n"
     "final fin = Foo();\n",
     [("STATE_VAR", "lib::b::fin")],
     ["topVar", "typed"],
     ["top-level `var`, `late` and typed variables"]),
    ("clojure", "src/a/b_test.clj",
     "(ns a.b-test)\n"
     "(defn helper [x] x)\n"
     "(deftest adds (is (= 2 (helper 2))))\n"
     "#?(:clj (defn in-reader [] 1))\n",
     [("FUNCTION", "src::a::b_test::helper")],
     ["adds", "in-reader"],
     ["`deftest`", "`#?(:clj ...)`"]),
    ("solidity", "contracts/B.sol",
     "contract C {\n"
     "  uint256 public totalSupply = 0;\n"
     "  uint256 constant K = 5;\n"
     "  address owner;\n"
     "}\n",
     [("STATE_VAR", "contracts::B::C::owner")],
     ["totalSupply", "K"],
     ["a state variable given one\n  literal unless documented"]),
]

LANGUAGE_ENTRIES = {
    "rust": "Rust", "python": "Python", "typescript": "TypeScript and JavaScript", "vue": "TypeScript and JavaScript",
    "go": "Go", "java": "Java", "csharp": "C#", "php": "PHP", "ruby": "Ruby", "c_cpp": "C and C++",
    "swift": "Swift", "scala": "Scala", "elixir": "Elixir", "dart": "Dart", "clojure": "Clojure",
    "solidity": "Solidity", "terraform": "Terraform",
}


def rules_section():
    text = (ROOT / "RULES.md").read_text(encoding="utf-8")
    section = re.search(rf"^## {re.escape(SECTION)}\n(.*?)(?=^#+ |\Z)", text, re.M | re.S)
    assert section, f'RULES.md has no "## {SECTION}" section'
    return section.group(1)


def language_entry(language):
    """The bullet of the account that starts with the language's bold name."""
    entry = re.search(rf"^- \*\*{re.escape(language)}\*\*(.*?)(?=^- \*\*|\Z)", rules_section(), re.M | re.S)
    assert entry, f"the account has no entry for {language}"
    return entry.group(1)


def made_nodes(source, path, lang):
    """(kind name, qname, name) of each node the file makes."""
    records = json.loads(t.parse_file_to_json(source, path, lang))
    return {(KINDS_BY_NUMBER[r["kind"]], r["qname"], r["name"]) for r in records}


@pytest.mark.parametrize("lang, path, source, made, not_made, words", CASES,
                         ids=[f"{case[0]}:{case[1]}" for case in CASES])
def test_the_parser_leaves_out_what_the_account_says(lang, path, source, made, not_made, words):
    nodes = made_nodes(source, path, lang)
    for node in made:
        assert node in {(kind, qname) for kind, qname, _ in nodes}, (node, sorted(nodes))
    for left_out in not_made:
        field = 1 if "::" in left_out else 2
        assert all(node[field] != left_out for node in nodes), (left_out, sorted(nodes))
    entry = language_entry(LANGUAGE_ENTRIES[lang])
    for phrase in words:
        assert phrase in entry, f"the {LANGUAGE_ENTRIES[lang]} entry no longer says {phrase!r}"


def github_anchor(heading):
    return re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")


def test_readme_links_into_rules_reach_a_heading():
    headings = re.findall(r"^#+ (.*)$", (ROOT / "RULES.md").read_text(encoding="utf-8"), re.M)
    anchors = {github_anchor(heading) for heading in headings}
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    links = set(re.findall(r"\]\(RULES\.md#([^)]+)\)", readme))
    assert github_anchor(SECTION) in links
    assert sorted(links - anchors) == []


def test_the_readme_names_the_largest_leave_outs_and_the_nesting_limit_defers_to_them():
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    link = f"(RULES.md#{github_anchor(SECTION)})"
    line = next((line for line in readme.splitlines() if line.startswith("- ") and link in line), None)
    assert line, "the README's list of what the rules do not see does not link the account"
    for name in ["Rust inline modules", "Kotlin", "TypeScript abstract classes", "enums", "Python classes inside"]:
        assert name in line
    nesting = next(line for line in readme.splitlines() if "256 named scopes" in line)
    assert "everything shallower is kept" not in nesting and link in nesting
