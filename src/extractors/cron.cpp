/*
 * Finds scheduled jobs in one file's text with five independent scans: GitHub workflow "cron:"
 * keys, a Kubernetes CronJob manifest, node-cron calls and cronTime options, celery beat
 * "schedule" keys, and @Scheduled annotations. Each scan appends CronEntry records of schedule,
 * target and source tag to one shared vector. extract_cron_jobs runs the scans in a fixed order
 * over the same text, then turns each entry into a CRON_JOB node with a JSON code cell and a
 * SCHEDULES edge. A target that cannot be read becomes "anon".
 */
#include "extractors/cron.h"

#include <algorithm>
#include <array>
#include <vector>

#include "text/text_scan.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"
#include "extractors/extractor_output.h"

namespace tarnwick {

// The word each scan needs before it can find a job.
constexpr std::string_view workflow_cron_key = "cron:";
// scan_kubernetes gives up at once unless this exact text occurs, so the single space after the
// colon must match.
constexpr std::string_view kubernetes_cron_kind = "kind: CronJob";
constexpr std::string_view node_cron_call = "cron.schedule(";
// Each quoting is searched in its own pass, so all entries found by the single-quoted key come
// before those found by the double-quoted one.
constexpr std::array<std::string_view, 2> celery_schedule_keys{"'schedule':", "\"schedule\":"};
constexpr std::string_view scheduled_annotation = "@Scheduled(";
namespace {

// One job found by a scan; source always points at one of the fixed tag literals, so the view
// never outlives its bytes.
struct CronEntry {
    std::string schedule;
    std::string target;
    std::string_view source;
};

// How far before a celery key nearest_task_name looks, and how far after "cronTime:" an "onTick:"
// is looked for.
constexpr std::size_t window_bytes = 256;
constexpr std::size_t max_celery_value_bytes = 255;
constexpr std::string_view quote_bytes = "\"'`";

bool is_cron_field_byte(char c) { return is_ascii_alnum(c) || std::string_view("*,-/?#").find(c) != npos; }

// The length is written even for an invalid sequence, and callers advance by it; an invalid
// sequence never counts as white space.
bool is_white_space_at(std::string_view text, std::size_t pos, std::size_t* length) {
    const Utf8Char c = decode_utf8_char(text, pos);
    *length = c.length;
    return c.valid && is_white_space(c.code_point);
}

// Gives an empty view for any position at or past the end, where substr would throw past it.
std::string_view after(std::string_view text, std::size_t pos) { return pos >= text.size() ? std::string_view{} : text.substr(pos); }

// Each pass strips white space and then quotes; it repeats until a pass leaves the length
// unchanged, so several layers come off.
std::string_view trim_space_and_quotes(std::string_view text) {
    while (true) {
        const std::string_view trimmed = trim_quotes(trim_whitespace(text));
        if (trimmed.size() == text.size()) return text;
        text = trimmed;
    }
}

std::optional<std::string> nearest_task_name(std::string_view window) {
    // The single-quoted key is tried first; the double-quoted one is read only when that key is
    // absent or no literal follows it, even if it stands nearer.
    for (const std::string_view key : {std::string_view("'task':"), std::string_view("\"task\":")}) {
        const std::size_t at = window.rfind(key);
        if (at == npos) continue;
        if (const std::optional<std::string_view> name = cron_quoted_literal(window.substr(at + key.size()))) {
            return std::string(*name);
        }
    }
    return std::nullopt;
}

// python_value_text, giving up once the value is certain to be longer than
// `max_bytes` (a non-white-space byte that far from the value's start).
std::optional<std::string_view> bounded_python_value(std::string_view text, std::size_t max_bytes) {
    // Counting starts at the first non-white-space byte, so leading blanks never count toward
    // max_bytes.
    const std::size_t start = skip_bytes(text, 0, " \t\n\f\r");
    std::size_t first = npos;
    int depth = 0;
    std::size_t pos = start;
    while (pos < text.size()) {
        const char c = text[pos];
        // The end test runs before the depth change, so a closing bracket at depth 0 ends the
        // value while one inside brackets only lowers the depth: "crontab(minute=0), 'args': ()"
        // gives "crontab(minute=0)".
        if (depth == 0 && (c == ',' || c == '\n' || c == ')' || c == ']' || c == '}')) break;
        if (c == '(' || c == '[' || c == '{') ++depth;
        if (c == ')' || c == ']' || c == '}') --depth;
        std::size_t length = 1;
        // Bytes from 0x80 up are decoded as UTF-8 so Unicode white space does not mark the value's
        // start; ASCII white space is the space and tab through carriage return.
        const bool white = static_cast<unsigned char>(c) >= 0x80 ? is_white_space_at(text, pos, &length)
                                                                   : (c == ' ' || (c >= '\t' && c <= '\r'));
        if (!white) {
            if (first == npos) first = pos;
            // With max_bytes 255, a non-white byte 255 bytes after the first one already gives up,
            // so a 256-byte value is rejected before the scan reaches its end.
            if (pos - first >= max_bytes) return std::nullopt;
        }
        pos += static_cast<unsigned char>(c) >= 0x80 ? length : 1;
    }
    return trim_whitespace(text.substr(start, std::min(pos, text.size()) - start));
}

std::string path_with_slashes(std::string_view rel_path) {
    std::string path(rel_path);
    // Backslash separators are turned into slashes so a Windows-style path still matches
    // ".github/workflows/".
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

void scan_workflow(std::string_view text, std::string_view rel_path, std::vector<CronEntry>& entries) {
    const std::string path = path_with_slashes(rel_path);
    // Only a file under .github/workflows/ ending in .yml or .yaml is read; its name without that
    // suffix is the target: ".github/workflows/nightly.yml" gives "nightly".
    if (path.find(".github/workflows/") == npos) return;
    // The path holds ".github/workflows/", so rfind always finds a slash here.
    std::string_view name = std::string_view(path).substr(path.rfind('/') + 1);
    if (name.ends_with(".yml")) {
        name.remove_suffix(4);
    } else if (name.ends_with(".yaml")) {
        name.remove_suffix(5);
    } else {
        return;
    }
    std::string_view rest = text;
    while (const std::optional<std::string_view> raw = next_line(rest)) {
        const std::string_view line = trim_whitespace(*raw);
        // "cron:" itself or as a list item.
        const std::string_view item = line.starts_with("- ") ? line.substr(2) : line;
        // Every "cron:" line of the file counts, wherever it stands in the workflow.
        if (!item.starts_with(workflow_cron_key)) continue;
        const std::string_view value_text = item.substr(workflow_cron_key.size());
        const std::optional<std::string_view> value = yaml_scalar_value(value_text);
        // "- cron: '0 3 * * *'" gives schedule "0 3 * * *"; a value with too few or too many
        // fields adds nothing.
        if (value && is_cron_expression(*value)) entries.push_back({std::string(*value), std::string(name), "github_actions"});
    }
}

// Reads only an inline list: ["/usr/bin/backup", "--full"] gives "backup", the first item after
// its last slash; a list written over the following lines gives nothing.
std::optional<std::string_view> command_name(std::string_view rest) {
    const std::string_view list = trim_whitespace_start(rest);
    const std::size_t close = list.find(']');
    if (list.empty() || list.front() != '[' || close == npos) return std::nullopt;
    std::string_view first = list.substr(1, close - 1);
    first = trim_quotes(trim_whitespace(first.substr(0, first.find(','))));
    if (first.empty()) return std::nullopt;
    first = trim_space_and_quotes(first);
    return first.substr(first.rfind('/') == npos ? 0 : first.rfind('/') + 1);
}

// At most one entry per file: the last valid schedule, image and command seen anywhere in the text
// are combined, and the target is the command, else the image, else "anon".
void scan_kubernetes(std::string_view text, std::vector<CronEntry>& entries) {
    if (text.find(kubernetes_cron_kind) == npos) return;
    std::optional<std::string_view> schedule;
    std::optional<std::string_view> image;
    std::optional<std::string_view> command;
    std::string_view rest = text;
    while (const std::optional<std::string_view> raw = next_line(rest)) {
        std::string_view line = trim_whitespace(*raw);
        if (line.size() < 2) continue;
        if (line.starts_with("- ")) line.remove_prefix(2);
        if (line.size() >= 9 && line.starts_with("schedule:")) {
            const std::optional<std::string_view> value = yaml_scalar_value(line.substr(9));
            if (value && is_cron_expression(*value)) schedule = value;
        }
        if (line.size() >= 6 && line.starts_with("image:")) {
            if (const std::optional<std::string_view> value = yaml_scalar_value(line.substr(6))) {
                // "example/backup:1.2" loses its tag and path and gives "backup".
                const std::string_view repository = value->substr(0, value->find(':'));
                const std::size_t slash = repository.rfind('/');
                image = slash == npos ? repository : repository.substr(slash + 1);
            }
        }
        if (line.size() >= 8 && line.starts_with("command:")) {
            if (const std::optional<std::string_view> name = command_name(line.substr(8))) command = name;
        }
    }
    // Without a valid schedule no entry is made, however many images or commands were found.
    if (!schedule) return;
    const std::string_view target = command ? *command : image ? *image : std::string_view("anon");
    entries.push_back({std::string(*schedule), std::string(target), "k8s_cronjob"});
}

void scan_node_cron(std::string_view text, std::vector<CronEntry>& entries) {
    // The searches move forward only, so a text of many calls costs one pass
    // per kind of quote, not one per call.
    QuoteReader literals = quote_reader(text, quote_bytes);
    // The forward searches may only be asked for rising positions; both loops below move forward
    // through the text, which keeps that order.
    std::array<ForwardSearch, 3> plain_close;  // per quote byte, no escapes
    for (std::size_t i = 0; i < plain_close.size(); ++i) plain_close[i] = forward_byte_search(text, quote_bytes.substr(i, 1));
    ForwardSearch comma_search = forward_byte_search(text, ",");
    constexpr std::string_view call = node_cron_call;
    for (std::size_t at = text.find(call); at != npos; at = find_from(text, call, at + call.size())) {
        const std::size_t from = at + call.size();
        const std::optional<LiteralSpan> literal = literal_from(literals, from);
        if (!literal || !is_cron_expression(literal->body)) continue;
        std::string target = "anon";
        const std::size_t which = quote_bytes.find(text[literal->open]);
        const std::size_t close = find_forward(plain_close[which], literal->open + 1);
        const std::size_t comma = close == npos ? npos : find_forward(comma_search, close + 1);
        if (comma != npos) {
            if (std::optional<std::string> name = handler_reference(after(text, comma + 1))) target = std::move(*name);
        }
        entries.push_back({std::string(literal->body), std::move(target), "node_cron"});
    }
    constexpr std::string_view option = "cronTime:";
    for (std::size_t at = text.find(option); at != npos; at = find_from(text, option, at + option.size())) {
        const std::optional<LiteralSpan> literal = literal_from(literals, at + option.size());
        if (!literal || !is_cron_expression(literal->body)) continue;
        // onTick is looked for only within window_bytes after the option, and its name is read
        // from just past the seven bytes of "onTick:".
        const std::string_view window = text_after(text, at, window_bytes);
        std::string target = "anon";
        const std::size_t tick = window.find("onTick:");
        if (tick != npos) {
            if (std::optional<std::string> name = handler_reference(window.substr(tick + 7))) target = std::move(*name);
        }
        entries.push_back({std::string(literal->body), std::move(target), "node_cron"});
    }
}

void scan_celery(std::string_view text, std::vector<CronEntry>& entries) {
    for (const std::string_view key : celery_schedule_keys) {
        // Any such key counts, in or out of a beat schedule, and its value is not checked with
        // is_cron_expression: "'schedule': 30.0" gives "30.0".
        for (std::size_t at = text.find(key); at != npos; at = find_from(text, key, at + key.size())) {
            const std::optional<std::string_view> value =
                bounded_python_value(after(text, at + key.size()), max_celery_value_bytes);
            if (!value || value->empty() || value->size() > max_celery_value_bytes) continue;
            // Only a task key written before the schedule key within window_bytes is seen:
            // {'task': 'app.report', 'schedule': ...} gives "app.report".
            std::string target = nearest_task_name(text_before(text, at, window_bytes)).value_or("anon");
            entries.push_back({std::string(*value), std::move(target), "celery_beat"});
        }
    }
}

// Takes the identifier just before the first "(" after the annotation's argument list: ")\npublic
// void nightlyReport() {" gives "nightlyReport"; with no "(" or no identifier it gives "anon".
std::string annotated_method_name(std::string_view text, std::size_t from) {
    const std::size_t paren = find_from(text, "(", from);
    if (paren == npos) return "anon";
    const std::string_view before = text.substr(from, paren - from);
    std::size_t end = before.size();
    while (end > 0 && !(is_ascii_alnum(before[end - 1]) || before[end - 1] == '_')) --end;
    std::size_t start = end;
    while (start > 0 && (is_ascii_alnum(before[start - 1]) || before[start - 1] == '_')) --start;
    return start == end ? "anon" : std::string(before.substr(start, end - start));
}

void scan_annotations(std::string_view text, std::vector<CronEntry>& entries) {
    constexpr std::string_view annotation = scheduled_annotation;
    std::size_t at = text.find(annotation);
    while (at != npos) {
        const std::size_t list_start = at + annotation.size();
        // The list runs to the matching close of the annotation's own "(", or to the text's end
        // when none is found, after which the loop stops.
        const std::size_t close = matching_close(text, list_start - 1, {"(", ")", "\""});
        const std::string_view list =
            text.substr(list_start, (close == npos ? text.size() : close) - list_start);
        const std::size_t cron = list.find("cron");
        // Needs "cron" and then an "=", as in @Scheduled(cron = "0 0 * * * *"); an annotation with
        // only fixedRate adds nothing.
        const std::size_t equals = cron == npos ? npos : list.find('=', cron);
        if (equals != npos) {
            const std::optional<std::string_view> literal = cron_quoted_literal(list.substr(equals + 1));
            if (literal && is_cron_expression(*literal)) {
                std::string target = close == npos ? "anon" : annotated_method_name(text, close + 1);
                entries.push_back({std::string(*literal), std::move(target), "scheduled_annot"});
            }
        }
        if (close == npos) break;
        at = find_from(text, annotation, close + 1);
    }
}

std::string cron_cell_json(const CronEntry& entry) {
    std::string json = "{\"schedule\":\"";
    append_json_escaped(json, entry.schedule);
    json += "\",\"target\":\"";
    append_json_escaped(json, entry.target);
    json += "\",\"source\":\"";
    // The source is appended unescaped; every tag the scans use holds only letters and
    // underscores.
    json += entry.source;
    json += "\"}";
    return json;
}

}  // namespace

bool is_cron_expression(std::string_view text) {
    std::size_t fields = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t length = 1;
        if (is_white_space_at(text, pos, &length)) {
            pos += length;
            continue;
        }
        ++fields;
        while (pos < text.size() && !is_white_space_at(text, pos, &length)) {
            if (!is_cron_field_byte(text[pos])) return false;
            ++pos;
        }
    }
    return fields >= 5 && fields <= 7;
}

std::optional<std::string_view> yaml_scalar_value(std::string_view text) {
    text = trim_whitespace_start(text);
    if (text.empty()) return std::nullopt;
    if (text.front() == '"' || text.front() == '\'') {
        // A quoted value ends at the next same quote, with no escapes; an unclosed quote gives
        // nothing.
        const std::size_t close = text.find(text.front(), 1);
        if (close == npos) return std::nullopt;
        return text.substr(1, close - 1);
    }
    // An unquoted "0 3 * * * # nightly" gives "0 3 * * *"; a value that is only a comment gives
    // nothing.
    const std::string_view value = trim_whitespace(text.substr(0, text.find_first_of("#\n")));
    if (value.empty()) return std::nullopt;
    return value;
}

std::optional<std::string_view> cron_quoted_literal(std::string_view text) {
    // The first quote byte of any kind opens the literal; if read_quoted_literal finds no literal
    // there, nothing is returned.
    const std::size_t open = text.find_first_of(quote_bytes);
    if (open == npos) return std::nullopt;
    const std::optional<QuotedLiteral> literal = read_quoted_literal(text, open);
    if (!literal) return std::nullopt;
    return literal->body;
}

std::optional<std::string> handler_reference(std::string_view text) {
    text = trim_whitespace_start(text);
    if (text.empty()) return std::nullopt;
    // An argument starting with "(" or "{" is an inline function or block and names no handler.
    if (text.front() == '(' || text.front() == '{') return std::string("anon");
    std::size_t end = 0;
    while (end < text.size() && (is_ascii_alnum(text[end]) || text[end] == '_' || text[end] == '.')) ++end;
    if (end == 0) return std::nullopt;
    return std::string(text.substr(0, end));
}

// With npos as the bound, pos minus first can never reach it, so the optional always holds a
// value.
std::string_view python_value_text(std::string_view text) { return *bounded_python_value(text, npos); }

ExtractorOutput extract_cron_jobs(std::string_view text, std::string_view rel_path, NodeId module_id, RepoId repo) {
    std::vector<CronEntry> entries;
    scan_workflow(text, rel_path, entries);
    scan_kubernetes(text, entries);
    scan_node_cron(text, entries);
    scan_celery(text, entries);
    scan_annotations(text, entries);

    // The scan order fixes the node order; an entry whose key a scan earlier in that order already
    // claimed adds nothing.
    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    for (const CronEntry& entry : entries) {
        // "0 3 * * *" with target "nightly" gives "cron:0 3 * * *:nightly"; the schedule alone is
        // the node's label.
        const std::string qname = "cron:" + entry.schedule + ":" + entry.target;
        if (!claim_key(builder, qname)) continue;
        std::vector<Cell> cells{Cell{cell_type::CODE, CellPayload{JsonPayload{cron_cell_json(entry)}}}};
        const NodeId id = push_node(builder, node_kind::CRON_JOB, entry.schedule, qname, std::move(cells));
        push_module_edge(builder, id, edge_category::SCHEDULES);
    }
    return finish_output(std::move(builder));
}

std::vector<std::string_view> cron_job_triggers() {
    std::vector<std::string_view> words{workflow_cron_key, kubernetes_cron_kind, node_cron_call, scheduled_annotation};
    // Both quotings of the celery key are added, since each is searched on its own.
    words.insert(words.end(), celery_schedule_keys.begin(), celery_schedule_keys.end());
    return words;
}

}  // namespace tarnwick
