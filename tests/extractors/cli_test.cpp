#include "extractors/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extractors/output_qnames.h"

namespace tarnwick {
namespace {

constexpr RepoId repo = 9;
constexpr NodeId module_id = 1234;

std::vector<std::string> qnames(const ExtractorOutput& output, Confidence confidence) {
    for (const Node& node : output.nodes) {
        EXPECT_EQ(node.confidence, confidence);
        EXPECT_EQ(output.nav.parents.at(node.id), module_id);
    }
    EXPECT_TRUE(output.edges.empty());
    return output_qnames(output);
}

TEST(CliExtractors, CommandCases) {
    using Names = std::vector<std::string>;
    struct Case {
        std::string text;
        Names commands;
    };
    const Case cases[] = {
        {"var serveCmd = &cobra.Command{Use: \"serve\", Short: \"x\"}", {"cli:serve"}},
        {"var serveCmd = &cobra.Command{\n\tUse: \"serve\",\n}", {}},  // Use on a later line
        {"@click.command('sync')\ndef sync(): pass", {"cli:sync"}},
        {"@click.command()\ndef sync(): pass", {}},
        {"program.command('build')", {"cli:build"}},
        {"  program.command( 'build' )  \r\n", {"cli:build"}},
        {"#[command(name = 'tool')]", {"cli:tool"}},
        {"#[command(name=\"tool\")]", {"cli:tool"}},
        {"#[command(name 'tool')]", {}},  // no "=" after name
        // The cobra name is taken; the same line's .command( literal is new and wins.
        {"cobra.Command{Use: \"a\"}\ncobra.Command{Use: \"a\"} x.command('b')", {"cli:a", "cli:b"}},
        // One line gives at most one command: the first detector with a new name.
        {"cobra.Command{Use: \"a\"} x.command('b')", {"cli:a"}},
        {"x.command('" + std::string(65, 'c') + "')", {}},
        {"x.command('" + std::string(64, 'c') + "')", {"cli:" + std::string(64, 'c')}},
        {"x.command(`b`)", {}},
        {"x.command(", {}},
        {"a.command('x')\nb.command('x')\nc.command('y')", {"cli:x", "cli:y"}},
        // click needs the decorator at the start of the trimmed line; the
        // command-call detector still reads the same literal.
        {"f = @click.command('z')", {"cli:z"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qnames(extract_cli_commands(c.text, module_id, repo), Confidence::Strong), c.commands) << c.text;
    }
}

TEST(CliExtractors, InvocationCases) {
    using Names = std::vector<std::string>;
    struct Case {
        std::string text;
        Names invocations;
    };
    const Case cases[] = {
        {"cmd := exec.Command(\"git\", \"log\")", {"cli_invoke:git"}},
        {"exec.CommandContext(ctx, \"git\")", {}},
        {"std::process::Command::new(\"cargo\")", {"cli_invoke:cargo"}},
        {"os.system('ls -la')", {"cli_invoke:ls -la"}},
        {"subprocess.run(['git', 'log'])", {}},
        {"subprocess.run('a')\nsubprocess.run('a')\nsubprocess.call('a')", {"cli_invoke:a"}},
        // Every occurrence counts, pattern by pattern in table order.
        {"system('z'); exec.Command('b'); exec.Command('a')",
         {"cli_invoke:b", "cli_invoke:a", "cli_invoke:z"}},
        {"execSync(\n  'npm ci')", {"cli_invoke:npm ci"}},
        {"spawnSync('" + std::string(65, 's') + "')", {}},
        {"spawnSync(''); spawnSync('ok')", {"cli_invoke:ok"}},
        {"Process.Start(", {}},
        {"Process.Start(\"unclosed", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qnames(extract_cli_invocations(c.text, module_id, repo), Confidence::Medium), c.invocations)
            << c.text;
    }
}

TEST(CliExtractors, QuotedLiteral) {
    EXPECT_EQ(cli_quoted_literal("'a' rest"), "a");
    EXPECT_EQ(cli_quoted_literal(" 'a'"), std::nullopt);  // must begin with the quote
    EXPECT_EQ(cli_quoted_literal("\"\""), std::nullopt);
    EXPECT_EQ(cli_quoted_literal(""), std::nullopt);
    EXPECT_EQ(clap_command_name("name: x #[command(name = \"y\")]"), "y");  // first "=" after the first "name"
    EXPECT_EQ(cobra_command_name("cobra.Command{Short: \"s\"}"), std::nullopt);
}

}  // namespace
}  // namespace tarnwick
