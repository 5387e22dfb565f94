// Every grammar's external scanner at the end of its input. A scanner reads the
// text through the runtime's lexer, whose lookahead is '\0' at the end of the
// input; a scanner that matches a word against a constant of its own and takes
// that '\0' for one more matching character reads past the constant's end (the
// Swift scanner did, on the three-byte file `#if`). So each scanner meets, cut
// at every byte, with and without a line end (and before a NUL byte, read as
// the same '\0'), every word it matches itself:
// keywords, directives, operators it reads ahead over, and the openers of its
// strings, heredocs, raw strings, interpolations and comments. Each cut ends a
// file alone, after a small real file, and inside the open body of one, and is
// parsed by the language's own parser entry. The sanitizer build compiles the
// grammars instrumented, so a read past a constant or the input is reported
// there.
#include "parsers/code/grammars.h"
#include "parsers/code/language_table.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>
#include <tree_sitter/parser.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/language.h"
#include "parsers/parse_test_support.h"

namespace tarnwick {
namespace {

using namespace parse_test;

// The words one grammar's scanner matches, and where they are cut off.
struct ScannerWords {
    std::string_view grammar;    // the grammar whose scanner is swept
    std::string_view path;       // a file the language table reads with that grammar
    std::string_view real_file;  // a small real file, complete
    std::string_view open_body;  // a small real file cut off inside a body, after an expression
    std::vector<std::string_view> words;
};

// Each list is read off the pinned scanner's source: what it compares the
// lookahead with, character by character or against a table of words.
const std::vector<ScannerWords>& scanner_words() {
    static const std::vector<ScannerWords> table = {
        {"python", "app/views.py", "import os\n\n\ndef load(path):\n    return open(path).read()\n",
         "def load(path):\n    data = path ",
         {"\"a\"", "'a'", "\"\"\"a\"\"\"", "'''a'''", "`a`", "f\"{x}\"", "f\"{{x}}\"", "F'{x!r:>4}'", "rb'\\\\'",
          "Rb\"x\"", "br\"\\\"\"", "u\"a\"", "fr\"{x}\\n\"", "b\"\\N{x}\\u0041\"", "f'''{x}\n'''", "# note",
          "x = 1 + \\\n2", "if x:\n    pass\n", "if x:\n\tpass\r\n", "try:\n    pass\nexcept E:\n    pass",
          "(1,\n 2)"}},
        {"typescript", "src/app.ts",
         "import { api } from './api';\n\nexport function load(id: number): string {\n  return api.get(id);\n}\n",
         "export function load(id: number): string {\n  const x = id ",
         {"`a${b}c`", "`\\n`", "x\n++y", "x\n--y", "x\nin y", "x\ninstanceof y", "x\n!y", "x\n!=y", "a ? b : c",
          "a?.b", "a ?? b", "(x?: number) => x", "<!-- c", "--> c", "// c", "/* c */", "/ab+c/g", "'\\u{1F600}'",
          "({a}: {a: number}) => a", "x\n(y)", "x\n[0]"}},
        {"tsx", "src/App.tsx",
         "import React from 'react';\n\nexport const App = (p: { x: number }) => <div id=\"a\">{p.x}</div>;\n",
         "export const App = () => {\n  const x = a ",
         {"`a${b}c`", "x\n++y", "x\ninstanceof y", "a ? b : c", "(x?: number) => x", "<!-- c", "--> c",
          "<div>a {b} &amp; c</div>", "<p>\n  text\n</p>", "/* c */", "/ab+c/g"}},
        {"c_sharp", "Services/UserService.cs",
         "using System;\n\nnamespace App {\n    public class UserService {\n        public int Count() { return 1; }\n"
         "    }\n}\n",
         "class A {\n    void F() {\n        var x = y ",
         {"\"\"\"a\"\"\"", "\"\"\"\"a\"\"\"\"", "$\"a{b}c\"", "$@\"a{b}\"", "@$\"a{b}\"", "$$\"\"\"a{{b}}c\"\"\"",
          "$\"\"\"a{b}\"\"\"", "@\"a\"\"b\"", "$\"{x:N2}\"", "$\"\\{\"", "x;"}},
        {"php", "src/UserController.php",
         "<?php\n\nnamespace App;\n\nclass UserController\n{\n    public function show($id)\n    {\n"
         "        return $id;\n    }\n}\n",
         "<?php\nfunction show($id) {\n    $x = $id ",
         {"<?php", "?>", "<<<EOT\na\nEOT;", "<<<\"EOT\"\na $b\nEOT;", "<<<'EOT'\na\nEOT;", "<<<EOT\n  a\n  EOT;",
          "\"a $b c\"", "\"a {$b} c\"", "\"a ${b}\"", "\"$a->b\"", "\"$a[0]\"", "`ls $a`", "\"\\x41\\u{41}\\101\"",
          "// c", "# c", "/* c */"}},
        {"ruby", "app/models/user.rb", "require 'json'\n\nclass User\n  def name\n    @name\n  end\nend\n",
         "class User\n  def name\n    x = a ",
         {"<<~EOS\na\nEOS", "<<-EOS\n  a\n  EOS", "<<EOS\na\nEOS", "<<'EOS'\na\nEOS", "<<\"EOS\"\na#{b}\nEOS",
          "<<`EOS`\nls\nEOS", "%w(a b)", "%i[a b]", "%q{a}", "%Q<a>", "%r|a|i", "%x(ls)", "%s(a)", "%W(a#{b})",
          "%I(a)", "%(a)", "%<a>", ":\"a#{b}\"", ":'a'", ":a?", ":[]=", ":<=>", ":@a", ":$a", "/a#{b}/i", "`ls`",
          "\"a#{b}c\"", "\"a#@b\"", "\"a#$b\"", "\"#$-w\"", "a&.b", "f(&block)", "f(*args)", "f(**opts)", "a ** b",
          "-1", "a - b", "class << self", "a[1]", "{a: 1}", "a!", "Foo!", "x\n.y", "x\n..y", "x\n&.y", "x \\\n+ y"}},
        {"rust", "src/lib.rs", "use std::io;\n\npub fn load(path: &str) -> io::Result<String> {\n    read(path)\n}\n",
         "fn load() {\n    let x = y ",
         {"r\"a\"", "r#\"a\"#", "r##\"a\"#\"##", "br\"a\"", "cr#\"a\"#", "b\"a\"", "\"a\\nb\"", "/* a */",
          "/** a */", "/*! a */", "/* /* a */ */", "/**/", "/*!*/", "/// a", "//! a", "1.5", "1.", "1.0e10",
          "1e+5", "1.0f32", "2.5_f64"}},
        {"swift", "Sources/App/User.swift",
         "import Foundation\n\nstruct User {\n    let name: String\n\n    func greet() -> String {\n"
         "        return \"Hello, \\(name)\"\n    }\n}\n",
         "func load() -> Int {\n    let x = y ",
         {"#if DEBUG", "#if os(Linux)", "#elseif x", "#else", "#endif", "#\"a\"#", "##\"a\"##", "#\"a\\#(x)b\"#",
          "#selector(f)", "#available(iOS 15, *)", "/* a /* b */ c */", "// a", "->", "&&", "||", "??", "==", "=",
          "+ 1", "- 1", "!x", "try!", "throws", "rethrows", "default", "where", "else", "catch", "as", "as?", "as!",
          "async", "<*>", "...", "..<", "a;", "x\n.y", "x\n// c\n.y", "x\n/* c */\n.y"}},
        {"hcl", "infra/main.tf", "resource \"aws_s3_bucket\" \"b\" {\n  bucket = \"x\"\n}\n",
         "locals {\n  a = b ",
         {"\"a${b}c\"", "\"a%{if b}c%{endif}\"", "\"$${a}\"", "\"%%{a}\"", "\"\\u0041\\U0001F600\\n\"",
          "<<EOT\na\nEOT", "<<-EOT\n  a\n  EOT", "# c", "// c", "/* c */"}},
        {"elixir", "lib/app/user.ex", "defmodule App.User do\n  def name(user), do: user.name\nend\n",
         "defmodule A do\n  def f(x) do\n    y = x ",
         {"\"a#{b}c\"", "'a'", "\"\"\"\na\n\"\"\"", "'''\na\n'''", "~s(a)", "~S[a]", "~r/a/i", "~w|a b|", "~c<a>",
          "~s{a}", "~s\"a\"", "~s'a'", "~s\"\"\"\na\n\"\"\"", ":\"a\"", ":'a'", "x\n&&& y", "x\n=== y", "x\n=~ y",
          "x\n=> y", "x\n:: y", "x\n::: y", "x\n+++ y", "x\n--- y", "x\n-> y", "x\n<= y", "x\n<- y", "x\n<> y",
          "x\n<~> y", "x\n<|> y", "x\n<<< y", "x\n<<~ y", "x\n>= y", "x\n>>> y", "x\n^^^ y", "x\n!== y",
          "x\n~>> y", "x\n||| y", "x\n|> y", "x\n** y", "x\n// y", "x\n.. y", "x\n... y", "x\n\\\\ y", "x\nwhen y",
          "x\nand y", "x\nor y", "x\nin y", "x\nnot in y", "x\ndo", "x\n# c", "a not in b", "f +1", "f -1", "&f/1"}},
        {"dart", "lib/user.dart", "class User {\n  String name() { return 'a'; }\n}\n",
         "void f() {\n  var x = y ",
         {"'a${b}c'", "\"a$b\"", "'''a'''", "\"\"\"a\"\"\"", "r'a\\b'", "r\"a\"", "'\\n'", "/* a */", "/** a */",
          "/* /* a */ */", "// a"}},
        {"scala", "src/main/scala/App.scala", "package app\n\nobject App {\n  def run(x: Int): Int = x + 1\n}\n",
         "object A {\n  def f(x: Int) =\n    x ",
         {"\"a\"", "\"\"\"a\"\"\"", "s\"a${b}c\"", "f\"$a%d\"", "raw\"a\\\"b\"", "raw\"\"\"a\"\"\"", "foo\"a\"",
          "s\"\"\"a$b\"\"\"", "x\nelse y", "x\ncatch y", "x\nfinally y", "x\nextends y", "x\nwith y",
          "x\nderives y", "x\n.b", "x\n// c", "x\n/* c */ y", "x\n|| b", "x\n`in` b", "object B:\n  def g = 1\n",
          "f(a,\n  b)"}},
        {"cpp", "src/main.cpp", "#include <string>\n\nclass A {\n public:\n  int f(int x) { return x + 1; }\n};\n",
         "int f() {\n  auto x = y ",
         {"R\"(a)\"", "R\"d(a)d\"", "u8R\"x(a)x\"", "LR\"(a)\"", "uR\"(a)\"", "UR\"(a)\"",
          "R\"abcdefghijklmnop(a)abcdefghijklmnop\"", "R\"abcdefghijklmnopq(a)\"", "R\"a b(x)\"", "R\"\\(x)\""}},
    };
    return table;
}

// What follows a cut: nothing, a line end, or a NUL byte (which the lexer
// gives as the same '\0' as the end of the input) and a line end.
constexpr std::string_view cut_endings[] = {"", "\n", std::string_view("\0\n", 2)};

// Every cut of every word with each ending, alone, after the real file and
// inside its open body.
std::vector<std::string> end_of_input_shapes(const ScannerWords& scanner) {
    const std::string_view contexts[] = {"", scanner.real_file, scanner.open_body};
    std::vector<std::string> out;
    for (const std::string_view word : scanner.words)
        for (std::size_t cut = 1; cut <= word.size(); ++cut)
            for (const std::string_view ending : cut_endings)
                for (const std::string_view context : contexts)
                    out.push_back(std::string(context) + std::string(word.substr(0, cut)) + std::string(ending));
    return out;
}

void PrintTo(const ScannerWords& scanner, std::ostream* out) { *out << scanner.grammar; }

// One case per grammar, so a fault reported in one scanner (the sanitizers
// end the process) hides nothing of another.
class GrammarScannerEndOfInput : public ::testing::TestWithParam<ScannerWords> {};

TEST_P(GrammarScannerEndOfInput, EveryWordCutAtEveryByteParsesThroughItsLanguage) {
    const ScannerWords& scanner = GetParam();
    const LanguageRow* row = language_of_file(path_extension(scanner.path).value_or(""), scanner.path);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->grammar(scanner.path), grammar_for(scanner.grammar)) << "the path reads with another grammar";
    const std::string module = module_path_of(scanner.path);
    for (const std::string& source : end_of_input_shapes(scanner)) {
        const Result<FileParse, ParseError> parsed = row->parse({SharedText(source), scanner.path, module, kRepo, {}});
        EXPECT_TRUE(parsed.ok()) << source;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryScanner, GrammarScannerEndOfInput, ::testing::ValuesIn(scanner_words()),
                         [](const ::testing::TestParamInfo<ScannerWords>& info) {
                             return std::string(info.param.grammar);
                         });

TEST(GrammarScannerEndOfInputTable, EveryGrammarWithAScannerIsSwept) {
    for (const GrammarEntry& grammar : linked_grammars()) {
        SCOPED_TRACE(std::string(grammar.name));
        const bool has_scanner = grammar.entry()->external_scanner.scan != nullptr;
        const bool is_swept = std::any_of(scanner_words().begin(), scanner_words().end(),
                                          [&](const ScannerWords& s) { return s.grammar == grammar.name; });
        EXPECT_EQ(has_scanner, is_swept);
    }
}

// The directive words of Swift's `#if` blocks, each read by the scanner.
bool is_swift_directive_word(std::string_view type) {
    return type == "#if" || type == "#elseif" || type == "#else" || type == "#endif";
}

// Every directive word token of a Swift tree as "word start-end", in order:
// the entries of its tree shape whose kind is such a word.
std::vector<std::string> swift_directive_words(std::string source) {
    const ParsedText parsed = parse_text(tree_sitter_swift(), std::move(source));
    const std::string shape = tree_shape(parsed.root());
    std::vector<std::string> out;
    for (std::size_t at = 0, end; (end = shape.find(';', at)) != std::string::npos; at = end + 1) {
        const std::string_view entry = std::string_view(shape).substr(at, end - at);
        if (is_swift_directive_word(entry.substr(0, entry.rfind(' ')))) out.emplace_back(entry);
    }
    return out;
}

// The same words where the source spells them, each searched after the last.
std::vector<std::string> words_where_written(std::string_view source, const std::vector<std::string_view>& words) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (const std::string_view word : words) {
        const std::size_t at = source.find(word, from);
        from = at + word.size();
        out.push_back(std::string(word) + " " + std::to_string(at) + "-" + std::to_string(from));
    }
    return out;
}

struct DirectiveCase {
    std::string source;
    std::vector<std::string_view> words;  // the directive words the scanner must read, whole, in order
};

// The scanner read a directive word one byte past its constant when the
// word ended the input (or stood before a NUL byte): the three-byte file
// `#if`. Each such word is read as the directive it is, ending where it ends.
TEST(SwiftDirectiveAtTheEnd, EachWordIsReadWholeAndNoFurther) {
    const std::string real_file = "import Foundation\n\nstruct User {\n    let name: String\n}\n";
    const std::string nul_and_line_end("\0\n", 2);
    const std::vector<DirectiveCase> cases = {
        {"#if", {"#if"}},
        {"#if\n", {"#if"}},
        {"#else", {"#else"}},
        {"#endif", {"#endif"}},
        {"#elseif x", {"#elseif"}},
        {"#elseif", {"#elseif"}},
        {"#if" + nul_and_line_end, {"#if"}},
        {"#else" + nul_and_line_end, {"#else"}},
        {real_file + "#if", {"#if"}},
        {real_file + "#else", {"#else"}},
        {real_file + "#endif", {"#endif"}},
        {real_file + "#elseif x", {"#elseif"}},
        {"func load() -> Int {\n    let x = y #endif", {"#endif"}},
        // Inside a real file, each directive followed by more of it.
        {real_file + "#if DEBUG\nlet level = 1\n#elseif os(Linux)\nlet level = 2\n#else\nlet level = 3\n#endif\n",
         {"#if", "#elseif", "#else", "#endif"}},
        {"func f() {\n    #if DEBUG\n    g()\n    #endif\n}\n", {"#if", "#endif"}},
        // A `#` that starts no directive word.
        {"#", {}},
        {"#e", {}},
        {"#selector(f)", {}},
        {"let a = #file", {}},
    };
    for (const DirectiveCase& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(swift_directive_words(c.source), words_where_written(c.source, c.words));
    }
}

}  // namespace
}  // namespace tarnwick
