/*
 * Reads CLI command definitions and process-spawning calls out of source text, with one literal
 * rule for every quoted name. Command extraction first checks the text for any of three marker
 * words and returns an empty output when none appears. It then runs four single-line detectors, in
 * fixed order, on each trimmed line. Invocation extraction finds every occurrence of the spawn
 * patterns and reads the quoted literal after each one. Both pattern tables are also handed out as
 * trigger words, so a caller that pre-filters files uses the same strings the scanners match.
 */
#include "extractors/cli.h"

#include <array>
#include <vector>

#include "extractors/extractor_output.h"
#include "text/text_helpers.h"
#include "text/text_scan.h"
#include "text/unicode_text.h"

namespace tarnwick {
namespace {

// A command name or argument: a quoted literal of 1 to 64 bytes, escapes
// not followed, after any white space.
constexpr LiteralRule cli_literal_rule{Quotes::DoubleSingle, Escapes::None, /*skip_open_paren=*/false,
                                       /*blanks_only=*/false, 1, 64};

// Each pattern ends with its '(' so the literal is read right after it: exec.Command("git",
// "status") yields "git", while a variable as the first argument yields nothing.
constexpr std::array<std::string_view, 15> spawn_patterns{
    "exec.Command(",     "exec.CommandContext(", "child_process.spawn(", "child_process.exec(",
    "child_process.execFile(", "execSync(",      "spawnSync(",          "subprocess.run(",
    "subprocess.Popen(", "subprocess.call(",     "os.system(",          "Process.Start(",
    "std::process::Command::new(", "Command::new(", "system(",
};

// Every detector needs one of these in the line; a text holding none of them
// declares no command, and its lines need not be looked at.
constexpr std::array<std::string_view, 3> command_markers{"cobra.Command", ".command(", "#[command(name"};

}  // namespace

std::optional<std::string_view> cli_quoted_literal(std::string_view text) {
    // The quote check comes first because the rule skips leading white space; here the literal
    // must begin at byte 0.
    if (text.empty() || !is_quote(text.front(), cli_literal_rule.quotes)) return std::nullopt;
    return literal_body_at(text, 0, cli_literal_rule);
}

std::optional<std::string_view> cobra_command_name(std::string_view line) {
    if (line.find("cobra.Command") == npos) return std::nullopt;
    const std::size_t use = line.find("Use:");
    if (use == npos) return std::nullopt;
    // The literal is read four bytes past "Use:", so for Use: "serve [flags]", the name is "serve
    // [flags]".
    return literal_body_at(line, use + 4, cli_literal_rule);
}

std::optional<std::string_view> click_command_name(std::string_view line) {
    constexpr std::string_view prefix = "@click.command(";
    if (!line.starts_with(prefix)) return std::nullopt;
    return literal_body_at(line, prefix.size(), cli_literal_rule);
}

std::optional<std::string_view> command_call_name(std::string_view line) {
    constexpr std::string_view marker = ".command(";
    const std::size_t at = line.find(marker);
    if (at == npos) return std::nullopt;
    return literal_body_at(line, at + marker.size(), cli_literal_rule);
}

std::optional<std::string_view> clap_command_name(std::string_view line) {
    if (line.find("#[command(name") == npos) return std::nullopt;
    // This is the first "name" in the line; the '=' is searched from just after those four bytes,
    // so #[command(name = "sync")] gives "sync".
    const std::size_t name = line.find("name");
    const std::size_t equals = find_from(line, "=", name + 4);
    if (equals == npos) return std::nullopt;
    return literal_body_at(line, equals + 1, cli_literal_rule);
}

ExtractorOutput extract_cli_commands(std::string_view text, NodeId module_id, RepoId repo) {
    static const PatternSet markers = make_pattern_set(command_markers, PatternStart::WholeWord);
    OutputBuilder builder = start_output(module_id, repo, Confidence::Strong);
    bool any_marker = false;
    // first_occurrences reports npos for each marker that is absent; one found position is enough
    // to go on to the line scan.
    for (const std::size_t at : first_occurrences(markers, text)) any_marker = any_marker || at != npos;
    if (!any_marker) return finish_output(std::move(builder));

    using Detector = std::optional<std::string_view> (*)(std::string_view);
    constexpr std::array<Detector, 4> detectors{cobra_command_name, click_command_name, command_call_name,
                                                clap_command_name};
    std::string_view rest = text;
    while (const auto raw_line = next_line(rest)) {
        const std::string_view line = trim_whitespace(*raw_line);
        for (const Detector detector : detectors) {
            const auto name = detector(line);
            // When a detector's name was already added, the next detector still gets the line; the
            // loop stops only on a newly added name.
            if (name && add_finding(builder, *name, node_kind::CLI_COMMAND, "cli:", *name)) break;
        }
    }
    return finish_output(std::move(builder));
}

ExtractorOutput extract_cli_invocations(std::string_view text, NodeId module_id, RepoId repo) {
    static const PatternSet spawns = make_pattern_set(spawn_patterns, PatternStart::WholeWord);
    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    const auto occurrences = all_occurrences(spawns, text);
    // Indexing by pattern keeps each position paired with the length of the pattern found there,
    // so the literal is read right after that pattern's '('.
    for (std::size_t index = 0; index < spawn_patterns.size(); ++index) {
        for (const std::size_t at : occurrences[index]) {
            const auto literal = literal_body_at(text, at + spawn_patterns[index].size(), cli_literal_rule);
            if (literal) add_finding(builder, *literal, node_kind::CLI_INVOCATION, "cli_invoke:", *literal);
        }
    }
    return finish_output(std::move(builder));
}

// The triggers are copies of the pattern tables themselves, so they cannot drift from what the
// scanners match.
std::vector<std::string_view> cli_command_triggers() { return {command_markers.begin(), command_markers.end()}; }

std::vector<std::string_view> cli_invocation_triggers() { return {spawn_patterns.begin(), spawn_patterns.end()}; }

}  // namespace tarnwick
