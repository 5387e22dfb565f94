// The saved state of every grammar's external scanner stays inside the
// runtime's fixed state buffer, on inputs that grow it until it is full:
// open heredocs, nested literals and interpolations, string delimiters,
// indentation levels, raw-string hashes and delimiters.
//
// Each grammar is parsed through a copy of its language whose serialize is
// wrapped: the scanner writes into a buffer of its own with a guard zone past
// the runtime's size, the wrapper checks that nothing landed there and that the
// state reads back to the same bytes (deserialized into a fresh scanner and
// saved again, from a copy of exactly the saved length, so the sanitizers see
// any read past its end), and only then hands the bytes to the runtime. The
// sanitizer build compiles the grammars instrumented, so a fault anywhere in a
// scanner is reported there too.
#include "parsers/code/grammars.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>
#include <tree_sitter/parser.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {
namespace {

constexpr std::size_t kStateBufferSize = TREE_SITTER_SERIALIZATION_BUFFER_SIZE;
constexpr std::size_t kGuardSize = 256;
constexpr char kGuardByte = '\xA5';

// What the wrapped serialize saw during one parse.
struct ScannerProbe {
    unsigned largest_state = 0;
    unsigned states = 0;
    unsigned past_buffer = 0;   // wrote into the guard zone or returned a length past the buffer
    unsigned not_restored = 0;  // read back into a fresh scanner, saved different bytes
};

// The serialize callback has no room for a context; the probe of the parse
// running on this thread is reached through this pointer, set only while a
// parse runs.
thread_local ScannerProbe* active_probe = nullptr;

struct SavedState {
    std::vector<char> bytes;  // the scanner's buffer and the guard zone after it
    unsigned length = 0;
    bool guard_intact = true;
};

SavedState save_guarded(unsigned (*serialize)(void*, char*), void* payload) {
    SavedState saved{std::vector<char>(kStateBufferSize + kGuardSize, kGuardByte)};
    saved.length = serialize(payload, saved.bytes.data());
    saved.guard_intact = std::all_of(saved.bytes.begin() + kStateBufferSize, saved.bytes.end(),
                                     [](char c) { return c == kGuardByte; });
    return saved;
}

bool same_state(const SavedState& a, const SavedState& b) {
    return a.length == b.length && std::equal(a.bytes.begin(), a.bytes.begin() + a.length, b.bytes.begin());
}

template <GrammarEntryFn Entry>
unsigned checked_serialize(void* payload, char* buffer) {
    const auto& scanner = Entry()->external_scanner;
    const SavedState saved = save_guarded(scanner.serialize, payload);
    ScannerProbe& probe = *active_probe;
    probe.states++;
    if (!saved.guard_intact || saved.length > kStateBufferSize) {
        probe.past_buffer++;
        return 0;  // nothing the runtime could keep
    }
    probe.largest_state = std::max(probe.largest_state, saved.length);
    if (saved.length == 0) return 0;  // nothing saved: the scanner starts afresh, as at the file's start

    const std::vector<char> exact(saved.bytes.begin(), saved.bytes.begin() + saved.length);
    void* fresh = scanner.create();
    scanner.deserialize(fresh, exact.data(), saved.length);
    const SavedState again = save_guarded(scanner.serialize, fresh);
    scanner.destroy(fresh);
    if (!again.guard_intact || !same_state(saved, again)) probe.not_restored++;

    std::memcpy(buffer, saved.bytes.data(), saved.length);
    return saved.length;
}

// The grammar's language with its serialize wrapped. Grammars of ABI 14 end
// before the fields ABI 15 added; those stay zero.
template <GrammarEntryFn Entry>
TSLanguage checked_language() {
    const TSLanguage& original = *Entry();
    TSLanguage copy{};
    const std::size_t size = original.abi_version >= 15 ? sizeof(TSLanguage) : offsetof(TSLanguage, name);
    std::memcpy(static_cast<void*>(&copy), &original, size);
    copy.external_scanner.serialize = checked_serialize<Entry>;
    return copy;
}

ScannerProbe parse_probed(const TSLanguage& language, std::string_view source) {
    ScannerProbe probe;
    active_probe = &probe;
    TSParser* parser = ts_parser_new();
    EXPECT_TRUE(ts_parser_set_language(parser, &language));
    TSTree* tree = ts_parser_parse_string(parser, nullptr, source.data(), static_cast<std::uint32_t>(source.size()));
    EXPECT_NE(tree, nullptr);
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    active_probe = nullptr;
    return probe;
}

std::string repeated(std::string_view unit, std::size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// `open` n times, then `middle`, then `close` n times: n levels of nesting.
std::string nested(std::string_view open, std::string_view middle, std::string_view close, std::size_t n) {
    return repeated(open, n) + std::string(middle) + repeated(close, n);
}

// n heredocs opened on one line, each body following in order.
std::string ruby_heredocs(std::size_t n, std::string_view word) {
    std::string out = "f(" + repeated("<<" + std::string(word) + ", ", n) + ")\n";
    for (std::size_t i = 0; i < n; ++i) out += "line\n" + std::string(word) + "\n";
    return out;
}

// A heredoc whose quoted word is `size` bytes long.
std::string ruby_quoted_heredoc(std::size_t size) {
    const std::string word(size, 'W');
    return "x = <<\"" + word + "\"\nbody\n" + word + "\n";
}

// Heredocs opened in strings interpolated n deep on one line, so both the
// literal stack and the heredoc list grow; their bodies follow in order.
std::string ruby_heredocs_in_interpolations(std::size_t n) {
    std::string out = "f(";
    for (std::size_t i = 0; i < n; ++i) out += "\"#{<<H" + std::to_string(i) + " + ";
    out += "1" + repeated("}\"", n) + ")\n";
    for (std::size_t i = 0; i < n; ++i) out += "body\nH" + std::to_string(i) + "\n";
    return out;
}

// Python blocks n levels deep, each `step` columns further in.
std::string python_indents(std::size_t n, std::size_t step) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += std::string(i * step, ' ') + "if x:\n";
    return out + std::string(n * step, ' ') + "pass\n";
}

// Scala 3 blocks without braces, n levels deep.
std::string scala_indents(std::size_t n) {
    std::string out = "object A:\n";
    for (std::size_t i = 1; i <= n; ++i) out += std::string(i, ' ') + "def f" + std::to_string(i) + " =\n";
    return out + std::string(n + 1, ' ') + "1\n";
}

// PHP heredocs, each opened inside the interpolation of the one before.
std::string php_heredocs(std::size_t n, std::size_t word_size) {
    std::string out = "<?php\n$x = ";
    std::vector<std::string> words;
    for (std::size_t i = 0; i < n; ++i) {
        std::string word = "H" + std::to_string(i);
        word += std::string(word_size > word.size() ? word_size - word.size() : 0, 'W');
        out += "<<<" + word + "\n{$f(";
        words.push_back(std::move(word));
    }
    out += "1";
    for (std::size_t i = n; i-- > 0;) out += ")}\n" + words[i] + "\n";
    return out + ";\n";
}

// HCL heredocs, each opened inside the interpolation of the one before.
std::string hcl_heredocs(std::size_t n, std::size_t word_size) {
    std::string out = "a = ";
    std::vector<std::string> words;
    for (std::size_t i = 0; i < n; ++i) {
        std::string word = "E" + std::to_string(i) + std::string(word_size, 'W');
        out += "<<" + word + "\n${";
        words.push_back(std::move(word));
    }
    out += "1";
    for (std::size_t i = n; i-- > 0;) out += "}\n" + words[i] + "\n";
    return out;
}

// A Swift raw string of n `#` with an interpolation, so the scanner saves n
// while the interpolation is read, then a function.
std::string swift_interpolated_raw_string(std::size_t n) {
    const std::string hashes(n, '#');
    return "let s = " + hashes + "\"x \\" + hashes + "(1) y\"" + hashes + "\nfunc after() {}\n";
}

struct Shape {
    std::string_view grammar;
    std::string name;
    std::string source;
    unsigned fills_at_least;  // the largest state the shape must reach: evidence it grew the state
};

// Every grammar with an external scanner, its language wrapped.
struct CheckedGrammar {
    std::string_view name;
    TSLanguage (*language)();
};

constexpr CheckedGrammar checked_grammars[] = {
    {"python", checked_language<tree_sitter_python>}, {"typescript", checked_language<tree_sitter_typescript>},
    {"tsx", checked_language<tree_sitter_tsx>},       {"c_sharp", checked_language<tree_sitter_c_sharp>},
    {"php", checked_language<tree_sitter_php>},       {"ruby", checked_language<tree_sitter_ruby>},
    {"rust", checked_language<tree_sitter_rust>},     {"swift", checked_language<tree_sitter_swift>},
    {"hcl", checked_language<tree_sitter_hcl>},       {"elixir", checked_language<tree_sitter_elixir>},
    {"dart", checked_language<tree_sitter_dart>},     {"scala", checked_language<tree_sitter_scala>},
    {"cpp", checked_language<tree_sitter_cpp>},
};

TSLanguage checked_language_for(std::string_view grammar) {
    for (const CheckedGrammar& checked : checked_grammars)
        if (checked.name == grammar) return checked.language();
    ADD_FAILURE() << "no wrapped language for " << grammar;
    return {};
}

std::vector<Shape> shapes() {
    constexpr unsigned kFull = kStateBufferSize - 32;  // within a record of the end
    std::vector<Shape> out = {
        // Ruby: the file that overflowed, and its neighbour with room to spare.
        {"ruby", "204 heredocs on one line", "f(" + repeated("<<AB, ", 3) + repeated("<<A, ", 201) + ")\n", kFull},
        {"ruby", "190 heredocs on one line", "f(" + repeated("<<AB, ", 3) + repeated("<<A, ", 187) + ")\n", 900},
        {"ruby", "210 heredocs with their bodies", ruby_heredocs(210, "A"), kFull},
        // A word of 255 bytes is saved; one of 256 does not fit its length byte.
        {"ruby", "heredoc word of 255 bytes", ruby_quoted_heredoc(255), 2 + 4 + 255},
        {"ruby", "heredoc word of 256 bytes", ruby_quoted_heredoc(256), 0},
        {"ruby", "80 heredocs and then a 255-byte word",
         "f(" + repeated("<<LONGWORD, ", 80) + "<<\"" + std::string(255, 'Q') + "\")\n", 2 + 80 * 12},
        {"ruby", "interpolations 250 deep", "x = " + nested("\"#{", "1", "}\"", 250) + "\n", 0},
        {"ruby", "percent literal 300 parens deep", "x = %w(" + nested("(", "a", ")", 300) + ")\n", 0},
        {"ruby", "heredocs in interpolations 120 deep", ruby_heredocs_in_interpolations(120), kFull},
        // Python: f-string delimiters, indentation levels and wide indents.
        {"python", "f-strings 300 deep", "x = " + nested("f\"{", "1", "}\"", 300) + "\n", 0},
        {"python", "1100 indentation levels", python_indents(1100, 1), kFull},
        {"python", "indents 300 columns apart", python_indents(4, 300), 0},
        // PHP: heredocs nested through interpolation, short and long words.
        {"php", "300 nested heredocs", php_heredocs(300, 2), kFull - 64},
        {"php", "nested heredocs with 300-byte words", php_heredocs(4, 300), 0},
        // C#: interpolated and raw interpolated strings nested.
        {"c_sharp", "interpolations 300 deep", "class A { string s = " + nested("$\"{", "1", "}\"", 300) + "; }\n",
         kFull},
        {"c_sharp", "raw interpolations 100 deep",
         "class A { string s = " + nested("$$\"\"\"{{", "1", "}}\"\"\"", 100) + "; }\n", 0},
        // HCL: template interpolations and heredocs nested.
        {"hcl", "template interpolations 200 deep", "a = " + nested("\"${", "1", "}\"", 200) + "\n", 0},
        {"hcl", "heredocs with long words", hcl_heredocs(12, 100), kFull - 128},
        // Scala: indentation levels.
        {"scala", "600 indentation levels", scala_indents(600), kFull},
        {"scala", "interpolated strings 200 deep", "val x = " + nested("s\"${", "1", "}\"", 200) + "\n", 0},
        // Fixed-size states: hash counts and delimiters at and past their limits.
        {"rust", "raw string with 300 hashes",
         "const S: &str = r" + std::string(300, '#') + "\"x\"" + std::string(300, '#') + ";\n", 1},
        // Swift saves its count in four bytes; the pinned scanner read a byte
        // of 128 or more back sign-extended (patched).
        {"swift", "raw string with 127 hashes", swift_interpolated_raw_string(127), 4},
        {"swift", "raw string with 128 hashes", swift_interpolated_raw_string(128), 4},
        {"swift", "raw string with 200 hashes", swift_interpolated_raw_string(200), 4},
        {"swift", "raw string with 300 hashes", swift_interpolated_raw_string(300), 4},
        {"swift", "raw string with 400 hashes", swift_interpolated_raw_string(400), 4},
        {"cpp", "raw strings with 15- and 16-character delimiters",
         "auto a = R\"abcdefghijklmno(x)abcdefghijklmno\";\nauto b = R\"abcdefghijklmnop(x)abcdefghijklmnop\";\n",
         15 * sizeof(wchar_t)},
        // Scanners that save nothing: nesting must still not hurt them.
        {"typescript", "template strings 300 deep", "let x = " + nested("`${", "1", "}`", 300) + ";\n", 0},
        {"tsx", "template strings 300 deep", "let x = " + nested("`${", "1", "}`", 300) + ";\n", 0},
        {"elixir", "interpolations 300 deep", "x = " + nested("\"#{", "1", "}\"", 300) + "\n", 0},
        {"elixir", "heredocs in interpolations", "x = " + nested("\"\"\"\n#{", "1", "}\n\"\"\"", 100) + "\n", 0},
        {"dart", "interpolations 300 deep", "var x = " + nested("'${", "1", "}'", 300) + ";\n", 0},
        {"dart", "block comments 300 deep", nested("/*", " ", "*/", 300) + "\nvar x = 1;\n", 0},
    };
    return out;
}

TEST(GrammarScannerState, SavedStateStaysInItsBufferAndReadsBackWhole) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(std::string(shape.grammar) + ": " + shape.name);
        const TSLanguage language = checked_language_for(shape.grammar);
        const ScannerProbe probe = parse_probed(language, shape.source);
        EXPECT_EQ(probe.past_buffer, 0u);
        EXPECT_EQ(probe.not_restored, 0u);
        EXPECT_GE(probe.largest_state, shape.fills_at_least) << "the shape no longer grows the state";
    }
}

TEST(GrammarScannerState, EveryGrammarWithAScannerIsWrappedAndProbed) {
    const std::vector<Shape> all = shapes();
    for (const GrammarEntry& grammar : linked_grammars()) {
        SCOPED_TRACE(std::string(grammar.name));
        const bool has_scanner = grammar.entry()->external_scanner.serialize != nullptr;
        const bool is_wrapped = std::any_of(std::begin(checked_grammars), std::end(checked_grammars),
                                            [&](const CheckedGrammar& checked) { return checked.name == grammar.name; });
        const bool is_probed = std::any_of(all.begin(), all.end(),
                                           [&](const Shape& shape) { return shape.grammar == grammar.name; });
        EXPECT_EQ(has_scanner, is_wrapped);
        EXPECT_EQ(has_scanner, is_probed);
    }
}

}  // namespace
}  // namespace tarnwick
