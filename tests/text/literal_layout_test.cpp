#include "text/literal_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {
namespace {

bool longer_than_one(std::string_view body) { return body.size() > 1; }

TEST(LiteralLayout, StringLiteralBodiesKeepsWhatTheCallerAccepts) {
    const LiteralSyntax python = literal_syntax_of("python");
    const std::string_view text = "a = 'x'  # 'not one'\nb = \"SELECT 1\"\nc = '''y'''\nd = \"unclosed\n";
    EXPECT_EQ(string_literal_bodies(text, python), (std::vector<std::string_view>{"x", "SELECT 1", "y"}));
    EXPECT_EQ(string_literal_bodies(text, python, longer_than_one), (std::vector<std::string_view>{"SELECT 1"}));
}

// Where comments and literals lie, by language; every span written out by
// hand from the text.
TEST(LiteralLayout, SourceLayoutPlacesCommentsAndLiterals) {
    using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
    struct Case {
        std::string_view language;
        std::string_view text;
        Spans comments;
        Spans literals;
    };
    const Case cases[] = {
        // "#" inside a literal opens nothing; the comment stops before the line feed.
        {"python", "a = '#x'  # c\nb", {{10, 13}}, {{4, 8}}},
        {"python", "q = '''it's'''", {}, {{4, 14}}},
        // A quote inside a comment opens nothing; "//" inside a literal is no comment.
        {"c_cpp", "/* \"x\" */ s = \"//y\";", {{0, 9}}, {{14, 19}}},
        {"c_cpp", "x /* never closed", {{2, 17}}, {}},
        {"c_cpp", "c = '\"'; // after", {{9, 17}}, {{4, 7}}},
        // Rust: characters, escaped ones included, are literals; lifetimes
        // and labels are not.
        {"rust", "let c = '\"'; // R\nfn f<'a>(x: &'a str) {}", {{13, 17}}, {{8, 11}}},
        {"rust", "let q = '\\''; let e = '\\u{1F600}'; 'outer: loop {}", {}, {{8, 12}, {22, 33}}},
        {"rust", "let s = \"it's\"; // done", {{16, 23}}, {{8, 14}}},
        // An unclosed quote opens nothing.
        {"typescript", "const a = \"open\nconst b = `t` // c", {{30, 34}}, {{26, 29}}},
        {"ruby", "x = 'a\nb' # c", {{10, 13}}, {{4, 9}}},
        {"python", "", {}, {}},
    };
    for (const Case& c : cases) {
        const SourceLayout layout = source_layout(c.text, literal_syntax_of(c.language));
        Spans comments;
        Spans literals;
        for (const TextSpan span : layout.comments) comments.emplace_back(span.begin, span.end);
        for (const TextSpan span : layout.literals) literals.emplace_back(span.begin, span.end);
        EXPECT_EQ(comments, c.comments) << c.language << ": " << c.text;
        EXPECT_EQ(literals, c.literals) << c.language << ": " << c.text;
    }
}

using Texts = std::vector<std::string_view>;

// A text of a language with every comment and literal in it, in text order,
// and the literals' bodies.
struct PiecesCase {
    std::string_view language;
    std::string_view text;
    Texts pieces;  // comments and literals, in text order
    Texts bodies;  // the literals' bodies
};

// The layout's pieces and bodies, and string_literals agreeing with both.
void expect_pieces(std::span<const PiecesCase> cases) {
    for (const PiecesCase& c : cases) {
        const LiteralSyntax syntax = literal_syntax_of(c.language);
        const SourceLayout layout = source_layout(c.text, syntax);
        std::vector<TextSpan> spans = layout.comments;
        spans.insert(spans.end(), layout.literals.begin(), layout.literals.end());
        std::sort(spans.begin(), spans.end(), [](TextSpan a, TextSpan b) { return a.begin < b.begin; });
        Texts pieces;
        for (const TextSpan span : spans) pieces.push_back(c.text.substr(span.begin, span.end - span.begin));
        EXPECT_EQ(pieces, c.pieces) << c.language << ": " << c.text;
        EXPECT_EQ(string_literal_bodies(c.text, syntax), c.bodies) << c.language << ": " << c.text;
        const std::vector<StringLiteral> literals = string_literals(c.text, syntax);
        ASSERT_EQ(literals.size(), layout.literals.size()) << c.text;
        for (std::size_t i = 0; i < literals.size(); ++i) {
            EXPECT_EQ(literals[i].span, layout.literals[i]) << c.text;
            EXPECT_EQ(literals[i].body, c.bodies[i]) << c.text;
        }
    }
}

// Heredoc bodies are literals of Ruby and PHP, each beside a quoted literal
// or an opener that opens none.
TEST(LiteralLayout, HeredocBodiesAreLiterals) {
    const PiecesCase cases[] = {
        {"ruby", "x = <<~SQL\n  SELECT * FROM orders WHERE id = 1\nSQL\ny = 'a'",
         {"  SELECT * FROM orders WHERE id = 1\nSQL", "'a'"}, {"  SELECT * FROM orders WHERE id = 1", "a"}},
        {"ruby", "x = 'SELECT * FROM orders WHERE id = 1'", {"'SELECT * FROM orders WHERE id = 1'"},
         {"SELECT * FROM orders WHERE id = 1"}},
        // Indented closing lines for <<- and <<~, the first byte for <<ID.
        {"ruby", "  x = <<-EOS\n    a\n    EOS\n", {"    a\n    EOS"}, {"    a"}},
        {"ruby", "x = <<EOS\na\nEOS\n", {"a\nEOS"}, {"a"}},
        {"ruby", "x = <<EOS\n  EOS\n# c", {"# c"}, {}},
        // Quoted markers; a quote or a comment marker in the body opens nothing.
        {"ruby", "x = <<~'SQL'\n  it's # not a comment\nSQL\n", {"  it's # not a comment\nSQL"},
         {"  it's # not a comment"}},
        {"ruby", "x = <<~\"SQL\"\n  #{t}\nSQL\n", {"  #{t}\nSQL"}, {"  #{t}"}},
        {"ruby", "x = <<~SQL\n  #{t}\n  SQL\n", {"  #{t}\n  SQL"}, {"  #{t}"}},
        // The rest of the opening line is code; several bodies follow each other.
        {"ruby", "f(<<~SQL, 'x') # run\n  select 1\nSQL\ny = 1", {"'x'", "# run", "  select 1\nSQL"}, {"x", "  select 1"}},
        {"ruby", "f(<<~A, <<~B)\n a\nA\n b\nB\n", {" a\nA", " b\nB"}, {" a", " b"}},
        {"ruby", "f(<<~A, <<~B)\n a\nA\n", {" a\nA"}, {" a"}},
        {"ruby", "x = <<~SQL.squish\n  select 1\n  SQL\n", {"  select 1\n  SQL"}, {"  select 1"}},
        {"ruby", "x = <<~SQL\r\n  select 1\r\nSQL\r\n", {"  select 1\r\nSQL"}, {"  select 1"}},
        {"ruby", "x = <<~E\nE\n", {"E"}, {""}},
        // No heredoc: no closing line, a shift, a singleton class, a literal
        // running past the opening line.
        {"ruby", "x = <<~SQL\n select 'a'\n", {"'a'"}, {"a"}},
        {"ruby", "class <<self\n  'a'\nend\nself\n", {"'a'"}, {"a"}},
        {"ruby", "a<<B\nB\n'c'", {"'c'"}, {"c"}},
        {"ruby", "x <<y\ny\n", {}, {}},
        {"ruby", "f(<<~A, \"x\ny\")\nbody\nA\n", {"\"x\ny\""}, {"x\ny"}},
        // PHP heredoc and nowdoc: the marker ends its opening line, code may
        // follow the closing marker, a longer label does not close.
        {"php", "$q = <<<SQL\n    SELECT * FROM posts\n    SQL;\n$r = 'x';", {"    SELECT * FROM posts\n    SQL", "'x'"},
         {"    SELECT * FROM posts", "x"}},
        {"php", "$q = 'SELECT * FROM posts';", {"'SELECT * FROM posts'"}, {"SELECT * FROM posts"}},
        {"php", "$q = <<<'EOT'\n# {$x}\nEOT;\n", {"# {$x}\nEOT"}, {"# {$x}"}},
        {"php", "f(<<< \"EOT\"\nab\nEOT, 'c');", {"ab\nEOT", "'c'"}, {"ab", "c"}},
        {"php", "$q = <<<SQL\nSQLITE\nSQL\n", {"SQLITE\nSQL"}, {"SQLITE"}},
        {"php", "$q = <<<SQL x\n'a'\nSQL\n", {"'a'"}, {"a"}},
        {"php", "$q = <<<SQL\n'a'\n", {"'a'"}, {"a"}},
        // Languages without heredocs.
        {"python", "x = <<A\n'a'\nA\n", {"'a'"}, {"a"}},
    };
    expect_pieces(cases);
}

// Ruby's globals named by a punctuation character and its character
// literals hold a quote or "#" that opens nothing: wrong before, a global
// ended the layout of the rest of the file (the heredoc after it gave no
// literal). Each beside the text without it and the quote that does open.
TEST(LiteralLayout, RubySigilsOpenNoLiteral) {
    const PiecesCase cases[] = {
        {"ruby", "raw = $` + $' # before part + after part\nq(<<~SQL)\n  WHERE name = 'PRIMARY'\nSQL\n",
         {"# before part + after part", "  WHERE name = 'PRIMARY'\nSQL"}, {"  WHERE name = 'PRIMARY'"}},
        {"ruby", "q(<<~SQL)\n  WHERE name = 'PRIMARY'\nSQL\n", {"  WHERE name = 'PRIMARY'\nSQL"},
         {"  WHERE name = 'PRIMARY'"}},
        {"ruby", "a = $\" + 'x'", {"'x'"}, {"x"}},
        {"ruby", "a = $; + $' + 'x'", {"'x'"}, {"x"}},
        {"ruby", "a = $1 + $stdout + $_ + 'x'", {"'x'"}, {"x"}},
        {"ruby", "a = \"#{$'}\" + 'x'", {"\"#{$'}\"", "'x'"}, {"#{$'}", "x"}},
        // Character literals where no value stands before "?".
        {"ruby", "s.split(?') + 'x'", {"'x'"}, {"x"}},
        {"ruby", "[?\", ?#] # c", {"# c"}, {}},
        {"ruby", "c = ?'\nq = 'x'", {"'x'"}, {"x"}},
        {"ruby", "s.split(?\\') + 'x' + ?\\\\", {"'x'"}, {"x"}},
        // A "?" after a value or before the rest of a literal: a method's
        // name or a conditional, and the quote opens.
        {"ruby", "x.empty? ? 'a' : 'b'", {"'a'", "'b'"}, {"a", "b"}},
        {"ruby", "x.include?'a'", {"'a'"}, {"a"}},
        {"ruby", "f(x) ?'a' : 'b'", {"'a'", "'b'"}, {"a", "b"}},
        {"ruby", "x ?'a' : 'b'", {"'a'", "'b'"}, {"a", "b"}},
        {"ruby", "x ?\"\" : 'b'", {"\"\"", "'b'"}, {"", "b"}},
        // Other languages read "$" and "?" as before.
        {"php", "$a = $'x';", {"'x'"}, {"x"}},
        {"python", "a = ?'x'", {"'x'"}, {"x"}},
    };
    expect_pieces(cases);
}

// Ruby's embedded documents are comments (wrong before: a quote inside one
// opened a string that hid the code after it), each beside the plain
// comment; "=begin" and "=end" count only at the start of a line and
// followed by white space or the end of the line.
TEST(LiteralLayout, RubyEmbeddedDocumentsAreComments) {
    const PiecesCase cases[] = {
        {"ruby", "=begin\nsay \"hi\n=end\nq = \"SELECT 1\"", {"=begin\nsay \"hi\n=end", "\"SELECT 1\""}, {"SELECT 1"}},
        {"ruby", "# say \"hi\nq = \"SELECT 1\"", {"# say \"hi", "\"SELECT 1\""}, {"SELECT 1"}},
        {"ruby", "=begin doc\r\n'a'\r\n=end here\r\n'b'", {"=begin doc\r\n'a'\r\n=end here\r", "'b'"}, {"b"}},
        {"ruby", "=begin\n=endless 'a'\n =end\n'b'", {"=begin\n=endless 'a'\n =end\n'b'"}, {}},
        {"ruby", "=begin\n'a'\n=end", {"=begin\n'a'\n=end"}, {}},
        // Not at the start of a line, or glued to a word: code.
        {"ruby", "x =begin\n'a'", {"'a'"}, {"a"}},
        {"ruby", " =begin\n'a'\n=end\n'b'", {"'a'", "'b'"}, {"a", "b"}},
        {"ruby", "=beginning\n'a'\n=end\n'b'", {"'a'", "'b'"}, {"a", "b"}},
        // Other languages read "=" as before.
        {"python", "=begin\n'a'\n=end", {"'a'"}, {"a"}},
    };
    expect_pieces(cases);
}

// Ruby's percent literals (wrong before: their text was code, and a quote
// in it opened a string): the string forms are literals, the others are
// passed over; each beside the quoted string. A "%" after a value is the
// remainder operator.
TEST(LiteralLayout, RubyPercentLiterals) {
    const PiecesCase cases[] = {
        {"ruby", "q = %q{SELECT 'a' FROM t}", {"%q{SELECT 'a' FROM t}"}, {"SELECT 'a' FROM t"}},
        {"ruby", "q = 'SELECT 1 FROM t'", {"'SELECT 1 FROM t'"}, {"SELECT 1 FROM t"}},
        {"ruby", "q = %Q[a [b] #{c} \\] d]", {"%Q[a [b] #{c} \\] d]"}, {"a [b] #{c} \\] d"}},
        {"ruby", "f(%(a (b) c), %<x>, %|y|, %!z!)", {"%(a (b) c)", "%<x>", "%|y|", "%!z!"}, {"a (b) c", "x", "y", "z"}},
        // Lists, symbols, regular expressions and commands are passed over:
        // a quote or "#" inside opens nothing.
        {"ruby", "w = %w[it's] + %i(a\") # c\n'b'", {"# c", "'b'"}, {"b"}},
        {"ruby", "r = %r{#{x}\"} && %x(ls ') && %s(a') && %W<'> && %I{\"}\n'b'", {"'b'"}, {"b"}},
        // The remainder operator: after a value, before white space, and
        // bare after a name and white space.
        {"ruby", "x = a%(b) + 'c'", {"'c'"}, {"c"}},
        {"ruby", "x = a % (b) + 'c'", {"'c'"}, {"c"}},
        {"ruby", "x = a %(b) + 'c'", {"'c'"}, {"c"}},
        {"ruby", "x = 10 %[b] + f(y) %{z} + 'c'", {"'c'"}, {"c"}},
        {"ruby", "x = \"%s\" %[a] + 'c'", {"\"%s\"", "'c'"}, {"%s", "c"}},
        {"ruby", "x %= 3; 'c'", {"'c'"}, {"c"}},
        // The operator's name and the character "%".
        {"ruby", "send(:%, 3) + x.%(y) + 'c'", {"'c'"}, {"c"}},
        {"ruby", "c = ?% + 'c'", {"'c'"}, {"c"}},
        {"ruby", "def %(other) 'c' end", {"'c'"}, {"c"}},
        // After a keyword, a name with a type letter, an operator or a line
        // start: a literal.
        {"ruby", "return %(a ') if x", {"%(a ')"}, {"a '"}},
        {"ruby", "execute %q(SELECT ') + 'c'", {"%q(SELECT ')", "'c'"}, {"SELECT '", "c"}},
        // A bare "%" after a name called on a receiver: a method's argument.
        {"ruby", "db.execute %(SELECT ') + 'c'", {"%(SELECT ')", "'c'"}, {"SELECT '", "c"}},
        {"ruby", "db&.execute %(SELECT ') + 'c'", {"%(SELECT ')", "'c'"}, {"SELECT '", "c"}},
        {"ruby", "x = [\n  %(a ')\n]", {"%(a ')"}, {"a '"}},
        // Never closed: no literal, its text read as code.
        {"ruby", "q = %q{a 'b'", {"'b'"}, {"b"}},
        {"ruby", "q = %q|a 'b'", {"'b'"}, {"b"}},
        // Other languages read "%" as before.
        {"python", "q = %q{a 'b'}", {"'b'"}, {"b"}},
    };
    expect_pieces(cases);
}

TEST(LiteralLayout, HostileRubyLiteralsStayLinear) {
    const LiteralSyntax ruby = literal_syntax_of("ruby");
    // A million embedded documents, and one that never ends.
    std::string documents;
    for (int i = 0; i < 1000000; ++i) documents += "=begin\n=end\n";
    EXPECT_EQ(source_layout(documents, ruby).comments.size(), 1000000u);
    std::string open_documents;
    for (int i = 0; i < 1000000; ++i) open_documents += "=begin \"\n=endx '\n";
    EXPECT_EQ(source_layout(open_documents, ruby).comments.size(), 1u);
    // Percent literals nested 100,000 deep and never closed, for every
    // bracket.
    for (const char* opener : {"%q{", "%Q[", "%(", "%w<"}) {
        std::string nested = "x = ";
        for (int i = 0; i < 100000; ++i) nested += opener;
        EXPECT_TRUE(string_literals(nested, ruby).empty()) << opener;
    }
    // Every byte after "%": a delimiter never closed opens nothing, and the
    // quoted string after it is read (a quote delimiter closes at that
    // string's quote; "#" opens a comment once no literal opens).
    for (int byte = 0; byte < 256; ++byte) {
        const std::string text = std::string("x = %") + static_cast<char>(byte) + "a 'q'";
        const Texts expected = byte == '\'' ? Texts{"a "} : byte == '#' ? Texts{} : Texts{"q"};
        EXPECT_EQ(string_literal_bodies(text, ruby), expected) << byte;
    }
    std::string closed;
    for (int i = 0; i < 100000; ++i) closed += "= %q(a (b) \\) c) ";
    EXPECT_EQ(string_literals(closed, ruby).size(), 100000u);
}

TEST(LiteralLayout, HostileHeredocsStayLinear) {
    // Many openers whose closing line never comes, each with its own marker
    // or all with one; a body of a million lines; openers on one line.
    std::string distinct;
    for (int i = 0; i < 100000; ++i) distinct += "x = <<~M" + std::to_string(i) + "\n  M" + std::to_string(i) + "x\n";
    EXPECT_TRUE(string_literals(distinct, literal_syntax_of("ruby")).empty());
    std::string same;
    for (int i = 0; i < 100000; ++i) same += "x = <<SQL\n SQL\n";
    EXPECT_TRUE(string_literals(same, literal_syntax_of("ruby")).empty());
    std::string php;
    for (int i = 0; i < 100000; ++i) php += "<<<SQL\nSQLX\n";
    EXPECT_TRUE(string_literals(php, literal_syntax_of("php")).empty());
    std::string huge = "x = <<~SQL\n";
    for (int i = 0; i < 1000000; ++i) huge += "  SELECT 'a' # b\n";
    huge += "SQL\n";
    const auto literals = string_literals(huge, literal_syntax_of("ruby"));
    ASSERT_EQ(literals.size(), 1u);
    EXPECT_EQ(literals[0].body.size(), huge.size() - 16);
    std::string one_line;
    for (int i = 0; i < 100000; ++i) one_line += "<<~A, ";
    one_line += "\nA\n";
    EXPECT_EQ(string_literals(one_line, literal_syntax_of("ruby")).size(), 1u);
    std::string last_line;
    for (int i = 0; i < 200000; ++i) last_line += "<<~A ";
    EXPECT_TRUE(string_literals(last_line, literal_syntax_of("ruby")).empty());
}

TEST(LiteralLayout, SpanHoldingAnswersAnyOrderOfPositions) {
    const std::vector<TextSpan> spans{{2, 4}, {6, 7}, {10, 20}};
    // The span holding a position, read off the list.
    const auto expected = [&](std::size_t pos) -> std::optional<std::size_t> {
        for (const TextSpan span : spans) {
            if (span.begin <= pos && pos < span.end) return span.begin;
        }
        return std::nullopt;
    };
    const std::vector<std::size_t> orders[] = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 19, 20, 21},
        {21, 3, 19, 0, 6, 6, 2, 12, 4},
        {15, 15, 7, 100},
    };
    for (const auto& order : orders) {
        SpanCursor cursor{spans};
        for (const std::size_t pos : order) {
            const auto held = span_holding(cursor, pos);
            EXPECT_EQ(held ? std::optional<std::size_t>(held->begin) : std::nullopt, expected(pos)) << pos;
        }
    }
    SpanCursor none{};
    EXPECT_FALSE(span_holding(none, 0));
}

// The same reading from the other languages' side: comments alone (a
// marker inside a literal opens none, a line comment stops before its line
// feed, an unclosed block comment runs to the end), and comments and
// literals together in text order.
TEST(LiteralLayout, SourceLayoutInOtherLanguages) {
    struct Case {
        std::string_view language;
        std::string_view text;
        std::vector<std::string_view> comments;
        std::vector<std::string_view> pieces;  // comments and literals, in text order
    };
    const Case cases[] = {
        {"csharp", "a(); // one.\nb(\"// no\"); /* two\n */ c('/*'); /* open",
         {"// one.", "/* two\n */", "/* open"}, {"// one.", "\"// no\"", "/* two\n */", "'/*'", "/* open"}},
        {"typescript", "s = `// no ${x}` // yes", {"// yes"}, {"`// no ${x}`", "// yes"}},
        {"go", "a(b) // c(d)\nx := \"e\" + `f\ng` /* h\n */ y", {"// c(d)", "/* h\n */"},
         {"// c(d)", "\"e\"", "`f\ng`", "/* h\n */"}},
        {"python", "a = 'x'  # 'not one'\nb = \"\"\"y\n\"\"\"\n", {"# 'not one'"},
         {"'x'", "# 'not one'", "\"\"\"y\n\"\"\""}},
        {"go", "a \"b\nc /* d", {"/* d"}, {"/* d"}},
        {"csharp", "no comment at all", {}, {}},
    };
    for (const Case& c : cases) {
        const SourceLayout layout = source_layout(c.text, literal_syntax_of(c.language));
        std::vector<TextSpan> spans = layout.comments;
        std::vector<std::string_view> comments;
        for (const TextSpan span : layout.comments) comments.push_back(c.text.substr(span.begin, span.end - span.begin));
        EXPECT_EQ(comments, c.comments) << c.text;
        spans.insert(spans.end(), layout.literals.begin(), layout.literals.end());
        std::sort(spans.begin(), spans.end(), [](TextSpan a, TextSpan b) { return a.begin < b.begin; });
        std::vector<std::string_view> pieces;
        for (const TextSpan span : spans) pieces.push_back(c.text.substr(span.begin, span.end - span.begin));
        EXPECT_EQ(pieces, c.pieces) << c.text;
    }
}

}  // namespace
}  // namespace tarnwick
