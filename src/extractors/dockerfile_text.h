// Text scanner: a Dockerfile read as Docker reads it, as far as the images
// of its stages go: instructions with their continued lines joined (the
// escape character a leading "# escape=" directive names, comment and empty
// lines inside a continuation dropped) and the lines of their here-documents
// passed over, the FROM line of every stage, and the ARG defaults given
// before the first FROM substituted into its image.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick {

// Pulls the instructions of a Dockerfile one at a time. Made by
// instruction_reader, which reads the parser directives at the top.
struct InstructionReader {
    std::string_view rest;  // the text not read yet
    char escape = '\\';     // the character that continues a line
    std::string joined;     // the instruction last read, when it was continued
};

InstructionReader instruction_reader(std::string_view text);

// The next instruction with leading white space trimmed: a line, or lines
// joined where each but the last ends in the escape character (white space
// after it allowed), which is dropped; comment lines ('#' first) and empty
// lines are skipped, inside a continuation too. The view lives until the
// next call. None at the end of the text. One reading of the text in all.
//
// The here-documents a RUN, COPY or ADD instruction opens (after ONBUILD
// too; not in the JSON form RUN ["..."]) are no instructions: each word of
// the instruction that is "<<" and a delimiter (digits before it, a file
// descriptor, allowed) opens one, "<<-" one whose lines may begin with tabs;
// the delimiter is read with its quotes removed (<<"EOF", <<'EOF'). Their
// bodies follow the instruction one after the other, each up to the line
// that is its delimiter exactly (after its leading tabs for "<<-"), and are
// passed over; one never closed runs to the end of the text, which Docker
// refuses to build. "<< EOF" (the delimiter a word of its own) and "<<<"
// open none.
std::optional<std::string_view> next_instruction(InstructionReader& reader);

// A FROM line's words after "FROM": the image (the first word that is no
// option such as --platform=...) and the stage name after "AS" (any case).
struct FromLine {
    std::optional<std::string_view> image;
    std::optional<std::string_view> stage;
};

FromLine read_from_line(std::string_view after_from);

// The value of a build argument as the file gives it: unset (declared
// without a default, or never declared: substituted as empty), a value, or
// one that cannot be known (an expansion form not read, or too long).
struct BuildArgument {
    enum class State : unsigned char { Unset, Value, Unknown };
    State state = State::Unset;
    std::string value;
};

using BuildArguments = std::unordered_map<std::string, BuildArgument>;

// The longest expansion kept, in bytes; an image reference is far shorter.
inline constexpr std::size_t max_expansion_bytes = 1024;

// A word with its variables substituted as Docker does in FROM and ARG:
// $NAME, ${NAME}, ${NAME:-word}, ${NAME-word}, ${NAME:+word} and
// ${NAME+word}, unset names empty; quotes removed ('...' read as written,
// "..." with its variables substituted) and the escape character taking the
// byte after it as written. None for any other form, an unclosed ${ or
// quote, a value that cannot be known, nesting deeper than four, or a result
// longer than max_expansion_bytes. Time linear in the word.
std::optional<std::string> expand_build_arguments(std::string_view word, const BuildArguments& arguments,
                                                  char escape);

// The images the stages of a Dockerfile are built FROM, each once, in the
// order of their first stage, with the ARG defaults written before the first
// FROM substituted; a stage built from an earlier stage (its name compared
// in any case), an image that cannot be known and an empty one are left out.
std::vector<std::string> dockerfile_base_images(std::string_view text);

}  // namespace tarnwick
