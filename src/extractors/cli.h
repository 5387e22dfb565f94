// Text scanner: CLI commands a file defines (cobra Use fields, click
// commands, commander-style .command( calls, clap command attributes) and
// CLI invocations it makes (process-spawning calls with a literal program).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "extractors/extractor_output.h"

namespace tarnwick {

// The literal at the very start of `text`: a single or double quote, the
// content up to the next same quote (no escapes), 1 to 64 bytes. None
// otherwise.
std::optional<std::string_view> cli_quoted_literal(std::string_view text);

// The four command detectors, each over one trimmed line: the name it reads,
// or none. cobra: the line holds "cobra.Command", the literal after its first
// "Use:". click: the line begins with "@click.command(", the literal after
// it. command call: the literal after the first ".command(". clap: the line
// holds "#[command(name", the literal after the first "=" that follows the
// line's first "name". White space before a literal is skipped.
std::optional<std::string_view> cobra_command_name(std::string_view line);
std::optional<std::string_view> click_command_name(std::string_view line);
std::optional<std::string_view> command_call_name(std::string_view line);
std::optional<std::string_view> clap_command_name(std::string_view line);

// CLI_COMMAND "cli:{name}", Strong: per trimmed line, the first detector
// whose name is new to the call wins; at most one command per line.
ExtractorOutput extract_cli_commands(std::string_view text, NodeId module_id, RepoId repo);

// CLI_INVOCATION "cli_invoke:{literal}", Medium: every occurrence of the 15
// spawn patterns, pattern by pattern, followed (after white space) by a
// quoted literal of 1 to 64 bytes.
ExtractorOutput extract_cli_invocations(std::string_view text, NodeId module_id, RepoId repo);

// The words without one of which the extractor of the same name finds
// nothing (case-sensitive), taken from its pattern table.
std::vector<std::string_view> cli_command_triggers();
std::vector<std::string_view> cli_invocation_triggers();

}  // namespace tarnwick
