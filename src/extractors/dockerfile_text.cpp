#include "extractors/dockerfile_text.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "text/text_helpers.h"
#include "text/text_scan.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// How deep ${NAME:-word} forms may nest inside one another.
constexpr int max_expansion_depth = 4;

// A parser directive's key and value ("# escape=`"): '#', a key of ASCII
// letters and digits (a letter first), '=' and a value, white space allowed
// between them. None for any other line.
std::optional<std::pair<std::string_view, std::string_view>> parser_directive(std::string_view line) {
    line = trim_whitespace(line);
    if (!line.starts_with('#')) return std::nullopt;
    std::size_t pos = skip_white_space(line, 1);
    const std::string_view key = identifier_run(line, pos);
    if (key.empty() || !is_ascii_letter(key.front()) || key.find('_') != npos) return std::nullopt;
    pos = skip_white_space(line, pos + key.size());
    if (pos >= line.size() || line[pos] != '=') return std::nullopt;
    const std::string_view value = trim_whitespace(line.substr(pos + 1));
    if (value.empty()) return std::nullopt;
    return std::make_pair(key, value);
}

// Whether the byte at pos starts a Unicode White_Space character.
bool white_space_at(std::string_view text, std::size_t pos) { return skip_white_space(text, pos) > pos; }

// One expansion of a word: where it is read, what it has made so far.
// Without `substitute` a '$' is a byte as any other: only quotes and
// escapes are removed.
struct Expansion {
    std::string_view word;
    const BuildArguments& arguments;
    char escape;
    std::size_t pos = 0;
    std::string out;
    bool substitute = true;
};

bool append(Expansion& e, bool emit, std::string_view text) {
    if (!emit) return true;
    if (e.out.size() + text.size() > max_expansion_bytes) return false;
    e.out.append(text);
    return true;
}

const BuildArgument& argument_of(const Expansion& e, std::string_view name) {
    static const BuildArgument unset{};
    const auto found = e.arguments.find(std::string(name));
    return found == e.arguments.end() ? unset : found->second;
}

bool append_argument(Expansion& e, bool emit, std::string_view name) {
    const BuildArgument& argument = argument_of(e, name);
    if (argument.state == BuildArgument::State::Unknown) return false;
    return append(e, emit, argument.value);
}

bool expand_run(Expansion& e, char stop, bool emit, int depth);

// The variable whose '$' is at e.pos; e.pos left after it.
bool expand_variable(Expansion& e, bool emit, int depth) {
    const std::string_view word = e.word;
    ++e.pos;
    const bool braced = e.pos < word.size() && word[e.pos] == '{';
    if (braced) ++e.pos;
    const std::string_view name = identifier_run(word, e.pos);
    e.pos += name.size();
    if (!braced) return name.empty() ? append(e, emit, "$") : append_argument(e, emit, name);
    if (name.empty() || e.pos >= word.size()) return false;
    if (word[e.pos] == '}') {
        ++e.pos;
        return append_argument(e, emit, name);
    }
    const bool colon = word[e.pos] == ':';
    if (colon) ++e.pos;
    if (e.pos >= word.size() || (word[e.pos] != '-' && word[e.pos] != '+')) return false;
    const bool default_form = word[e.pos] == '-';
    ++e.pos;
    if (depth >= max_expansion_depth) return false;
    const BuildArgument& argument = argument_of(e, name);
    if (argument.state == BuildArgument::State::Unknown) return false;
    const bool set = argument.state == BuildArgument::State::Value && (!colon || !argument.value.empty());
    const bool word_used = default_form ? !set : set;
    if (default_form && set && !append(e, emit, argument.value)) return false;
    if (!expand_run(e, '}', emit && word_used, depth + 1)) return false;
    ++e.pos;  // the closing brace
    return true;
}

// Expands from e.pos up to an unquoted `stop` byte (left at it), or to the
// end of the word when stop is 0; false on any form it cannot read.
bool expand_run(Expansion& e, char stop, bool emit, int depth) {
    const std::string_view word = e.word;
    bool in_double_quotes = false;
    while (e.pos < word.size()) {
        const char c = word[e.pos];
        if (!in_double_quotes && stop != 0 && c == stop) return true;
        if (c == e.escape) {
            if (e.pos + 1 < word.size() && !append(e, emit, word.substr(e.pos + 1, 1))) return false;
            e.pos += 2;
        } else if (c == '\'' && !in_double_quotes) {
            const std::size_t close = word.find('\'', e.pos + 1);
            if (close == npos || !append(e, emit, word.substr(e.pos + 1, close - e.pos - 1))) return false;
            e.pos = close + 1;
        } else if (c == '"') {
            in_double_quotes = !in_double_quotes;
            ++e.pos;
        } else if (c == '$' && e.substitute) {
            if (!expand_variable(e, emit, depth)) return false;
        } else {
            if (!append(e, emit, word.substr(e.pos, 1))) return false;
            ++e.pos;
        }
    }
    return stop == 0 && !in_double_quotes;
}

// The end of the word that starts at pos: the next white space outside
// quotes, the escape character taking the byte after it.
std::size_t word_end(std::string_view text, std::size_t pos, char escape) {
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == escape) {
            pos += 2;
        } else if (c == '\'' || c == '"') {
            const std::size_t close = text.find(c, pos + 1);
            pos = close == npos ? text.size() : close + 1;
        } else if (white_space_at(text, pos)) {
            return pos;
        } else {
            ++pos;
        }
    }
    return text.size();
}

// The build arguments an ARG instruction declares (ARG NAME, ARG NAME=value,
// several in one line). A name declared again without a default keeps its
// value.
void read_arg_line(std::string_view after_arg, BuildArguments& arguments, char escape) {
    std::size_t pos = 0;
    while (true) {
        pos = skip_white_space(after_arg, pos);
        if (pos >= after_arg.size()) return;
        const std::size_t end = std::min(word_end(after_arg, pos, escape), after_arg.size());
        const std::string_view word = after_arg.substr(pos, end - pos);
        pos = end;
        const std::size_t equals = word.find('=');
        const std::string_view name = word.substr(0, equals);
        if (identifier_run(name, 0).size() != name.size() || name.empty()) continue;
        if (equals == npos) {
            arguments.try_emplace(std::string(name));
            continue;
        }
        auto value = expand_build_arguments(word.substr(equals + 1), arguments, escape);
        BuildArgument& argument = arguments[std::string(name)];
        argument.state = value ? BuildArgument::State::Value : BuildArgument::State::Unknown;
        argument.value = value ? std::move(*value) : std::string();
    }
}

// ---- Here-documents ----

// Whether the text is an instruction's JSON form: an array of strings,
// ["sh", "-c", "echo hi"].
bool is_json_string_array(std::string_view text) {
    text = trim_whitespace(text);
    if (!text.starts_with('[') || !text.ends_with(']')) return false;
    std::size_t pos = skip_white_space(text, 1);
    if (pos + 1 == text.size()) return true;
    while (pos < text.size() && text[pos] == '"') {
        const auto literal = read_quoted_literal(text, pos);
        if (!literal) return false;
        pos = skip_white_space(text, literal->end);
        if (pos >= text.size()) return false;
        if (text[pos] == ']') return pos + 1 == text.size();
        if (text[pos] != ',') return false;
        pos = skip_white_space(text, pos + 1);
    }
    return false;
}

// Whether an instruction may open here-documents: RUN, COPY or ADD, after
// ONBUILD too, in the shell form.
bool may_open_here_documents(std::string_view instruction) {
    if (const auto inner = after_leading_keyword(instruction, "ONBUILD")) instruction = *inner;
    for (const std::string_view keyword : {"RUN", "COPY", "ADD"}) {
        if (const auto rest = after_leading_keyword(instruction, keyword)) return !is_json_string_array(*rest);
    }
    return false;
}

struct HereDocument {
    std::string delimiter;
    bool tabs_stripped = false;  // "<<-": the lines, its delimiter's too, may begin with tabs
};

// The here-document a word of an instruction opens: digits (a file
// descriptor), "<<", an optional "-" and the delimiter, its quotes and
// escapes removed. None for any other word, "<<<" and an empty delimiter.
std::optional<HereDocument> here_document_opened_by(std::string_view word, char escape) {
    std::size_t pos = 0;
    while (pos < word.size() && is_ascii_digit(word[pos])) ++pos;
    if (!starts_at(word, pos, "<<")) return std::nullopt;
    pos += 2;
    const bool tabs_stripped = pos < word.size() && word[pos] == '-';
    if (tabs_stripped) ++pos;
    const std::string_view written = word.substr(pos);
    if (written.empty() || written.find('<') != npos) return std::nullopt;
    const BuildArguments none;
    Expansion e{written, none, escape, 0, {}, /*substitute=*/false};
    if (!expand_run(e, 0, true, 0) || e.out.empty()) return std::nullopt;
    return HereDocument{std::move(e.out), tabs_stripped};
}

// Takes a here-document's body off `rest`: its lines up to the line that is
// its delimiter, that line included; the whole rest when none is.
void pass_here_document(std::string_view& rest, const HereDocument& document) {
    while (const auto line = next_line(rest)) {
        std::string_view text = *line;
        if (document.tabs_stripped) text.remove_prefix(std::min(text.find_first_not_of('\t'), text.size()));
        if (text == document.delimiter) return;
    }
}

// Passes over the bodies of the here-documents the instruction just read
// opens, in the order of their openers.
void pass_here_documents(InstructionReader& reader, std::string_view instruction) {
    if (instruction.find("<<") == npos || !may_open_here_documents(instruction)) return;
    std::size_t pos = 0;
    while (true) {
        pos = skip_white_space(instruction, pos);
        if (pos >= instruction.size()) return;
        const std::size_t end = std::min(word_end(instruction, pos, reader.escape), instruction.size());
        if (const auto document = here_document_opened_by(instruction.substr(pos, end - pos), reader.escape)) {
            pass_here_document(reader.rest, *document);
        }
        pos = end;
    }
}

// The next instruction, its here-documents not passed over yet.
std::optional<std::string_view> read_instruction(InstructionReader& reader) {
    reader.joined.clear();
    bool continued = false;
    while (const auto line = next_line(reader.rest)) {
        const std::string_view text = trim_whitespace_start(*line);
        if (text.empty() || text.starts_with('#')) continue;
        const std::string_view piece = continued ? *line : text;
        const std::string_view before_end = trim_whitespace_end(piece);
        if (before_end.empty() || before_end.back() != reader.escape) {
            if (!continued) return piece;
            reader.joined.append(piece);
            return std::string_view(reader.joined);
        }
        reader.joined.append(before_end.substr(0, before_end.size() - 1));
        continued = true;
    }
    if (continued) return std::string_view(reader.joined);
    return std::nullopt;
}

}  // namespace

InstructionReader instruction_reader(std::string_view text) {
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    InstructionReader reader;
    reader.rest = text;
    // The directives stand first, before any other line.
    std::string_view rest = text;
    while (const auto line = next_line(rest)) {
        const auto directive = parser_directive(*line);
        if (!directive) break;
        const auto& [key, value] = *directive;
        if (ascii_equal_ignoring_case(key, "escape") && (value == "`" || value == "\\")) reader.escape = value[0];
    }
    return reader;
}

std::optional<std::string_view> next_instruction(InstructionReader& reader) {
    const auto instruction = read_instruction(reader);
    if (instruction) pass_here_documents(reader, *instruction);
    return instruction;
}

FromLine read_from_line(std::string_view after_from) {
    FromLine from;
    std::size_t pos = 0;
    bool after_as = false;
    while (true) {
        pos = skip_white_space(after_from, pos);
        if (pos >= after_from.size()) return from;
        const std::size_t end = find_white_space(after_from, pos);
        const std::string_view word = after_from.substr(pos, end - pos);
        pos = end;
        if (!from.image) {
            if (!word.starts_with("--")) from.image = word;
        } else if (after_as) {
            from.stage = word;
            return from;
        } else if (ascii_equal_ignoring_case(word, "AS")) {
            after_as = true;
        } else {
            return from;
        }
    }
}

std::optional<std::string> expand_build_arguments(std::string_view word, const BuildArguments& arguments,
                                                  char escape) {
    Expansion e{word, arguments, escape, 0, {}};
    if (!expand_run(e, 0, true, 0)) return std::nullopt;
    return std::move(e.out);
}

std::vector<std::string> dockerfile_base_images(std::string_view text) {
    InstructionReader reader = instruction_reader(text);
    BuildArguments arguments;
    std::unordered_set<std::string> stages;  // in lower case
    std::unordered_set<std::string> seen;
    std::vector<std::string> images;
    std::string lowered;
    const auto lower_into = [&](std::string_view name) -> const std::string& {
        lowered.assign(name);
        for (char& c : lowered) c = ascii_lower(c);
        return lowered;
    };
    bool stage_seen = false;
    while (const auto instruction = next_instruction(reader)) {
        // A '#' inside an instruction is its text: only a line that starts
        // with one is a comment, and read_instruction has passed those over.
        const std::string_view line = trim_whitespace(*instruction);
        if (const auto after_from = after_leading_keyword(line, "FROM")) {
            stage_seen = true;
            const FromLine from = read_from_line(*after_from);
            auto image = from.image ? expand_build_arguments(*from.image, arguments, reader.escape) : std::nullopt;
            if (image && !image->empty() && !stages.contains(lower_into(*image)) && seen.insert(*image).second) {
                images.push_back(std::move(*image));
            }
            if (from.stage) stages.insert(lower_into(*from.stage));
            continue;
        }
        // Only the arguments declared before the first FROM are in scope
        // for the FROM lines.
        if (stage_seen) continue;
        if (const auto after_arg = after_leading_keyword(line, "ARG")) read_arg_line(*after_arg, arguments, reader.escape);
    }
    return images;
}

}  // namespace tarnwick
