#include "extractors/code_text.h"

#include <algorithm>
#include <array>

#include "text/literal_layout.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

// Elixir's documentation attributes: the literal after one is prose, read
// as a comment is.
constexpr std::array<std::string_view, 3> elixir_doc_attributes{"@moduledoc", "@doc", "@typedoc"};

// Whether the literal opening at `open` is the value of a documentation
// attribute: "@moduledoc", "@doc" or "@typedoc", white space, and an optional
// sigil (~S, ~s) before the quote.
bool is_elixir_doc_literal(std::string_view text, std::size_t open) {
    std::size_t end = skip_white_space_back(text, open);
    if (end >= 2 && text[end - 2] == '~' && is_ascii_letter(text[end - 1])) end = skip_white_space_back(text, end - 2);
    if (end == open) return false;  // the attribute's value stands apart from its name
    const std::string_view name = identifier_run_back(text, end);
    if (name.empty() || byte_before(text, end - name.size()) != '@') return false;
    const std::string_view attribute = text.substr(end - name.size() - 1, name.size() + 1);
    return is_one_of(attribute, elixir_doc_attributes);
}

// The bytes that end a line of Python whose expression goes on to the next:
// an open bracket, a separator, an operator, a line continuation, a literal
// joined to the next one.
constexpr std::string_view python_continuing_bytes = "([{,=+-*/%|&<>\\\"'";

// Whether a Python literal is a statement of its own, a docstring or a
// string written as a comment: no f-string (its replacement fields are code)
// nor a word glued to its quote, only white space before it on its line (its
// prefix letters r, b, u aside), no
// expression going on from the line before, and nothing but white space, a
// comment or a ';' after it on its line.
bool is_python_docstring(std::string_view text, const TextSpan& literal) {
    const std::string_view prefix = identifier_run_back(text, literal.begin);
    if (prefix.size() > 2 || prefix.find_first_not_of("rRbBuU") != npos) return false;
    const std::size_t line_start = skip_bytes_back(text, literal.begin - prefix.size(), " \t");
    if (line_start > 0 && text[line_start - 1] != '\n') return false;
    const std::size_t code_end = skip_white_space_back(text, line_start);
    if (code_end > 0 && python_continuing_bytes.find(text[code_end - 1]) != npos) return false;
    const auto after = byte_at(text, skip_bytes(text, literal.end, " \t"));
    return !after || std::string_view("\r\n#;").find(*after) != npos;
}

void sort_by_begin(std::vector<TextSpan>& spans) {
    std::sort(spans.begin(), spans.end(), [](const TextSpan& a, const TextSpan& b) { return a.begin < b.begin; });
}

// Words that may stand right before a call: anything else there (a
// modifier, "class", "def", "func", "fn", a return type) makes the name a
// declaration.
constexpr std::array<std::string_view, 13> words_before_a_call{
    "new", "return", "await", "yield", "throw", "go", "defer", "else", "in", "case", "and", "or", "not",
};

// How far a module name after "from", "import" or "require(" is read: names
// are short, and the bound keeps an unclosed quote after each of many such
// words from costing a read to the end of the text.
constexpr std::size_t max_module_name_bytes = 128;

constexpr std::array<std::string_view, 3> import_keywords{"from", "import", "require"};

// The module named right after the import keyword at `at`, if any.
std::optional<std::string_view> module_after_keyword(std::string_view text, std::size_t at, std::string_view keyword) {
    if (!is_word_start(text, at, "$.")) return std::nullopt;
    std::size_t pos = skip_white_space(text, at + keyword.size());
    if (byte_at(text, pos) == '(') pos = skip_white_space(text, pos + 1);
    const std::string_view window = text_after(text, pos, max_module_name_bytes + 2);
    const auto module = quoted_literal_at(window, 0, Quotes::DoubleSingleBacktick, Escapes::None);
    if (!module) return std::nullopt;
    return module->body;
}

// Visits every import in keyword order, then text order, until `visit`
// returns false.
template <class Visit>
void for_each_module_import(std::string_view text, Visit&& visit) {
    for (const std::string_view keyword : import_keywords) {
        bool go_on = true;
        for_each_occurrence(text, keyword, [&](std::size_t at) {
            const std::size_t after = at + keyword.size();
            if (const auto module = module_after_keyword(text, at, keyword)) go_on = visit(ImportedModule{keyword, at, *module});
            return go_on ? after : text.size();
        });
        if (!go_on) return;
    }
}

}  // namespace

std::vector<TextSpan> prose_spans(std::string_view text, std::string_view language, const SourceLayout& layout) {
    if (language != "elixir") return layout.comments;
    std::vector<TextSpan> spans = layout.comments;
    for (const TextSpan literal : layout.literals) {
        if (is_elixir_doc_literal(text, literal.begin)) spans.push_back(literal);
    }
    sort_by_begin(spans);
    return spans;
}

std::vector<TextSpan> prose_and_docstring_spans(std::string_view text, std::string_view language,
                                                const SourceLayout& layout) {
    if (language != "python") return prose_spans(text, language, layout);
    std::vector<TextSpan> spans = layout.comments;
    for (const TextSpan literal : layout.literals) {
        if (is_python_docstring(text, literal)) spans.push_back(literal);
    }
    sort_by_begin(spans);
    return spans;
}

bool is_documentation_literal(std::string_view text, std::string_view language, const TextSpan& literal) {
    if (language == "python") return is_python_docstring(text, literal);
    return language == "elixir" && is_elixir_doc_literal(text, literal.begin);
}

bool is_call_site(std::string_view text, std::size_t start) {
    const std::size_t end = skip_white_space_back(text, start);
    const std::string_view word = identifier_run_back(text, end);
    if (word.empty()) return true;
    return std::find(words_before_a_call.begin(), words_before_a_call.end(), word) != words_before_a_call.end();
}

std::vector<ImportedModule> module_imports(std::string_view text) {
    std::vector<ImportedModule> imports;
    for_each_module_import(text, [&](const ImportedModule& found) {
        imports.push_back(found);
        return true;
    });
    return imports;
}

bool imports_module(std::string_view text, bool (*accepts)(std::string_view module)) {
    bool found = false;
    for_each_module_import(text, [&](const ImportedModule& import) {
        found = accepts(import.module);
        return !found;
    });
    return found;
}

bool names_package_family(std::string_view module, std::string_view package) {
    // A path of the project ("./react-utils", "../vue") is no package.
    if (module.empty() || !(is_ascii_letter(module.front()) || module.front() == '@')) return false;
    std::string_view rest = module;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        std::string_view piece = rest.substr(0, slash);
        if (piece.starts_with('@')) piece.remove_prefix(1);
        if (piece == package || (piece.starts_with(package) && byte_at(piece, package.size()) == '-')) return true;
        if (slash == npos) break;
        rest.remove_prefix(slash + 1);
    }
    return false;
}

}  // namespace tarnwick
