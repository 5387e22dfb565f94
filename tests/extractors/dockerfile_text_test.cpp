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
        {"FROM\n", {}},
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
}

}  // namespace
}  // namespace tarnwick
