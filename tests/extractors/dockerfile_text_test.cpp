#include "extractors/dockerfile_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Strings = std::vector<std::string>;

Strings instructions_of(std::string_view text) {
    Strings out;
    InstructionReader reader = instruction_reader(text);
    while (const auto instruction = next_instruction(reader)) out.emplace_back(*instruction);
    return out;
}

TEST(DockerfileText, InstructionsJoinContinuedLines) {
    struct Case {
        std::string text;
        Strings instructions;
    };
    const Case cases[] = {
        {"FROM a\nRUN b\n", {"FROM a", "RUN b"}},
        {"  FROM a  \n\n# c\n", {"FROM a  "}},
        // The escape character ends a continued line, white space after it allowed.
        {"FROM \\\n  golang AS b\nRUN x", {"FROM   golang AS b", "RUN x"}},
        {"RUN a \\ \t\r\n  b\r\n", {"RUN a   b"}},
        {"RUN a\\\n\\\n\\\nb", {"RUN ab"}},
        // Comment and empty lines inside a continuation are dropped.
        {"RUN a \\\n# note\n   \n  b\n", {"RUN a   b"}},
        {"RUN a \\\n", {"RUN a "}},
        {"RUN a \\", {"RUN a "}},
        // A backslash not at the end continues nothing.
        {"RUN a \\ b\nRUN c", {"RUN a \\ b", "RUN c"}},
        // The escape directive names another character; the backslash then
        // ends lines as any byte does.
        {"# escape=`\nFROM `\n  golang\nRUN dir c:\\\nRUN x", {"FROM   golang", "RUN dir c:\\", "RUN x"}},
        {"#ESCAPE = `\nRUN a `\nb", {"RUN a b"}},
        {"# syntax=docker/dockerfile:1\n# escape=`\nRUN a `\nb", {"RUN a b"}},
        // A directive counts only before any other line.
        {"\n# escape=`\nRUN a `\nb", {"RUN a `", "b"}},
        {"FROM x\n# escape=`\nRUN a `\nb", {"FROM x", "RUN a `", "b"}},
        {"# escape=x\nRUN a \\\nb", {"RUN a b"}},
        {"\xEF\xBB\xBF" "FROM a", {"FROM a"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(instructions_of(c.text), c.instructions) << c.text;
}

// The lines of a here-document are its body, never instructions: each
// case beside the instruction that opens none.
TEST(DockerfileText, HereDocumentBodiesAreNoInstructions) {
    struct Case {
        std::string text;
        Strings instructions;
    };
    const Case cases[] = {
        {"RUN <<EOF\nFROM nginx\nEOF\nFROM alpine\n", {"RUN <<EOF", "FROM alpine"}},
        {"RUN cat nginx.conf\nFROM nginx\nFROM alpine\n", {"RUN cat nginx.conf", "FROM nginx", "FROM alpine"}},
        {"COPY <<EOF init.sql\nSELECT name\nFROM users;\nEOF\nRUN x", {"COPY <<EOF init.sql", "RUN x"}},
        {"add <<EOF /etc/motd\nFROM x\nEOF\nRUN x", {"add <<EOF /etc/motd", "RUN x"}},
        {"ONBUILD RUN <<EOF\nFROM x\nEOF\nRUN x", {"ONBUILD RUN <<EOF", "RUN x"}},
        // The body's comment-like, empty and continued lines are body too.
        {"RUN <<EOF\n# FROM x\n\nFROM y \\\nEOF\nRUN x", {"RUN <<EOF", "RUN x"}},
        // Only the line that is the delimiter exactly closes it; "<<-"
        // allows tabs before it (and before every line).
        {"RUN <<EOF\n  EOF\nEOF \nEOF\nRUN x", {"RUN <<EOF", "RUN x"}},
        {"RUN <<EOF\n\tEOF\nFROM x\nEOF\nRUN x", {"RUN <<EOF", "RUN x"}},
        {"RUN <<-EOF\n\tFROM x\n\t\tEOF\nRUN x", {"RUN <<-EOF", "RUN x"}},
        {"RUN <<-EOF\n  EOF\nEOF\nRUN x", {"RUN <<-EOF", "RUN x"}},
        {"RUN <<EOF\r\nFROM x\r\nEOF\r\nRUN x", {"RUN <<EOF", "RUN x"}},
        // Quoted delimiters, a file descriptor, several here-documents one after the other.
        {"RUN <<'EOF' python3\nFROM x\nEOF\nRUN x", {"RUN <<'EOF' python3", "RUN x"}},
        {"RUN <<\"END\" bash\nEOF\nEND\nRUN x", {"RUN <<\"END\" bash", "RUN x"}},
        {"RUN 3<<EOF cat /dev/fd/3\nFROM x\nEOF\nRUN x", {"RUN 3<<EOF cat /dev/fd/3", "RUN x"}},
        {"COPY <<A <<B /dst/\nFROM a\nA\nFROM b\nB\nRUN x", {"COPY <<A <<B /dst/", "RUN x"}},
        {"RUN <<A cat && <<-B cat\nB\nA\n\tB\nRUN x", {"RUN <<A cat && <<-B cat", "RUN x"}},
        // Opened by the instruction as continued; the body follows its last line.
        {"RUN <<EOF \\\n  python3\nFROM x\nEOF\nRUN x", {"RUN <<EOF   python3", "RUN x"}},
        // Never closed: the body runs to the end.
        {"RUN <<EOF\nFROM x\nRUN y\n", {"RUN <<EOF"}},
        {"COPY <<A <<B /dst/\nA\nFROM x\n", {"COPY <<A <<B /dst/"}},
        // No here-document: a delimiter apart from "<<", "<<<", a quoted
        // "<<", an empty delimiter, the JSON form, other instructions.
        {"RUN cat << EOF\nRUN x\nEOF", {"RUN cat << EOF", "RUN x", "EOF"}},
        {"RUN cat <<<EOF\nRUN x", {"RUN cat <<<EOF", "RUN x"}},
        {"RUN echo \"<<EOF\"\nRUN x", {"RUN echo \"<<EOF\"", "RUN x"}},
        {"RUN echo a<<EOF\nRUN x", {"RUN echo a<<EOF", "RUN x"}},
        {"RUN cat <<''\nRUN x", {"RUN cat <<''", "RUN x"}},
        {"RUN [\"cat\", \"<<EOF\"]\nRUN x\nEOF", {"RUN [\"cat\", \"<<EOF\"]", "RUN x", "EOF"}},
        {"RUN [ -f x ] && cat <<EOF\nFROM x\nEOF\nRUN x", {"RUN [ -f x ] && cat <<EOF", "RUN x"}},
        {"CMD cat <<EOF\nRUN x\nEOF", {"CMD cat <<EOF", "RUN x", "EOF"}},
        {"LABEL note=<<EOF\nRUN x", {"LABEL note=<<EOF", "RUN x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(instructions_of(c.text), c.instructions) << c.text;
}

TEST(DockerfileText, BuildArgumentExpansion) {
    BuildArguments arguments;
    arguments["BASE"] = {BuildArgument::State::Value, "mongo:5"};
    arguments["EMPTY"] = {BuildArgument::State::Value, ""};
    arguments["NODEFAULT"] = {};
    arguments["LOST"] = {BuildArgument::State::Unknown, ""};
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"${BASE}", "mongo:5"},
        {"$BASE", "mongo:5"},
        {"$BASE-x", "mongo:5-x"},
        {"${BASE}x", "mongo:5x"},
        {"a/$BASE/b", "a/mongo:5/b"},
        {"${NODEFAULT}", ""},
        {"${UNDECLARED}", ""},
        {"${NODEFAULT:-node}", "node"},
        {"${EMPTY:-node}", "node"},
        {"${EMPTY-node}", ""},
        {"${NODEFAULT-node}", "node"},
        {"${BASE:-node}", "mongo:5"},
        {"${BASE:+node}", "node"},
        {"${EMPTY:+node}", ""},
        {"${EMPTY+node}", "node"},
        {"${NODEFAULT:-${BASE}}", "mongo:5"},
        {"${NODEFAULT:-${EMPTY:-${UNDECLARED:-deep}}}", "deep"},
        {"${A:-${B:-${C:-${D:-${E:-too-deep}}}}}", std::nullopt},
        {"\"$BASE\"", "mongo:5"},
        {"'$BASE'", "$BASE"},
        {"\\$BASE", "$BASE"},
        {"$", "$"},
        {"${LOST}", std::nullopt},
        {"${LOST:-x}", std::nullopt},
        {"${BASE#mongo}", std::nullopt},
        {"${BASE", std::nullopt},
        {"${}", std::nullopt},
        {"\"open", std::nullopt},
        {"'open", std::nullopt},
        {"plain:1", "plain:1"},
    };
    for (const auto& [word, expanded] : cases) EXPECT_EQ(expand_build_arguments(word, arguments, '\\'), expanded) << word;
    EXPECT_EQ(expand_build_arguments("`$BASE", arguments, '`'), "$BASE");
    // A result longer than the bound is none.
    EXPECT_EQ(expand_build_arguments(std::string(max_expansion_bytes, 'a'), arguments, '\\')->size(),
              max_expansion_bytes);
    EXPECT_EQ(expand_build_arguments(std::string(max_expansion_bytes + 1, 'a'), arguments, '\\'), std::nullopt);
}

TEST(DockerfileText, BaseImagesOfEveryStage) {
    struct Case {
        std::string text;
        Strings images;
    };
    const Case cases[] = {
        {"FROM golang:1.22 AS build\nFROM build AS test\nFROM gcr.io/distroless/static\n",
         {"golang:1.22", "gcr.io/distroless/static"}},
        {"from node AS Deps\nfrom deps\nFROM Deps:1\n", {"node", "Deps:1"}},
        {"FROM node:20 AS a\nFROM nginx\nFROM node:20 AS b\nFROM node:18\n", {"node:20", "nginx", "node:18"}},
        {"ARG A=1 B=\"mongo:${A}\"\nFROM $B\n", {"mongo:1"}},
        {"ARG A=x\nARG A\nFROM ${A}\n", {"x"}},
        {"ARG A=x\nARG A=${A}y\nFROM ${A}\n", {"xy"}},
        {"ARG A=${A}\nFROM img${A}\n", {"img"}},
        {"ARG 1A=x B_=y\nFROM $B_\n", {"y"}},
        {"ARG BASE=${NOPE#x}\nFROM ${BASE}\nFROM ${BASE:-x}\n", {}},
        {"FROM a\nARG B=b\nFROM ${B}\n", {"a"}},
        {"FROM a # the base\n", {"a"}},
        // A '#' inside an instruction is its text: only a line that starts
        // with one is a comment.
        {"ARG URL=http://h/#x B=mongo\nFROM ${B}\n", {"mongo"}},
        {"ARG URL=http://h/x B=mongo\nFROM ${B}\n", {"mongo"}},
        {"ARG TAG=1#2\nFROM img:${TAG}\n", {"img:1#2"}},
        {"ARG TAG=1 # the tag\nFROM img:${TAG}\n", {"img:1"}},
        {"ARG TAG=1\n  # ARG TAG=2\nFROM img:${TAG}\n", {"img:1"}},
        {"FROM\n", {}},
        // A here-document's FROM lines are its text; a FROM after it is a stage.
        {"FROM golang AS build\nRUN <<EOF\nFROM nginx\nEOF\nFROM alpine\n", {"golang", "alpine"}},
        {"FROM postgres:16\nCOPY <<EOF init.sql\nSELECT name\nFROM users;\nEOF\n", {"postgres:16"}},
    };
    for (const Case& c : cases) EXPECT_EQ(dockerfile_base_images(c.text), c.images) << c.text;
}

// Files built to make a scan revisit bytes: each is read in one pass,
// whatever its shape, and answers by the rules above.
TEST(DockerfileText, HostileFilesStayBounded) {
    std::string stages;
    for (int i = 0; i < 100000; ++i) stages += "FROM s" + std::to_string(i % 10) + " AS s" + std::to_string(i) + "\n";
    EXPECT_EQ(dockerfile_base_images(stages).size(), 10u);
    std::string continued = "FROM ";
    for (int i = 0; i < 1000000; ++i) continued += "\\\n";
    EXPECT_EQ(dockerfile_base_images(continued + "alpine\n"), Strings{"alpine"});
    std::string chain = "ARG A0=img\n";
    for (int i = 1; i < 10000; ++i) chain += "ARG A" + std::to_string(i) + "=${A" + std::to_string(i - 1) + "}\n";
    EXPECT_EQ(dockerfile_base_images(chain + "FROM ${A9999}\n"), Strings{"img"});
    std::string doubling = "ARG A0=image\n";
    for (int i = 1; i < 10000; ++i) {
        doubling += "ARG A" + std::to_string(i) + "=${A" + std::to_string(i - 1) + "}${A" + std::to_string(i - 1) + "}\n";
    }
    // A value past the bound cannot be known: A9999 gives no image, A6 its 64 copies.
    std::string copies;
    for (int i = 0; i < 64; ++i) copies += "image";
    EXPECT_EQ(dockerfile_base_images(doubling + "FROM ${A9999}\nFROM ${A6}\n"), Strings{copies});
    std::string references = "ARG A=" + std::string(max_expansion_bytes, 'a') + "\nFROM ";
    for (int i = 0; i < 250000; ++i) references += "${A}";
    EXPECT_EQ(dockerfile_base_images(references), Strings{});
    std::string nested = "FROM ";
    for (int i = 0; i < 100000; ++i) nested += "${A:-";
    EXPECT_EQ(dockerfile_base_images(nested), Strings{});
    // Here-documents: many openers on one line, each closed or none; many
    // instructions, each opening one never closed (the first takes the rest).
    std::string openers = "FROM a\nRUN";
    std::string bodies;
    for (int i = 0; i < 100000; ++i) {
        openers += " <<E" + std::to_string(i);
        bodies += "FROM x\nE" + std::to_string(i) + "\n";
    }
    EXPECT_EQ(dockerfile_base_images(openers + "\n" + bodies + "FROM b\n"), (Strings{"a", "b"}));
    EXPECT_EQ(dockerfile_base_images(openers + "\nFROM x\n"), Strings{"a"});
    std::string unclosed = "FROM a\n";
    for (int i = 0; i < 100000; ++i) unclosed += "RUN <<EOF\n";
    EXPECT_EQ(dockerfile_base_images(unclosed + "FROM x\n"), Strings{"a"});
}

}  // namespace
}  // namespace tarnwick
