/*
 * Tests for the cron job extractor, which finds schedules in GitHub Actions workflows, Kubernetes
 * CronJob manifests, node-cron calls and CronJob options, Celery beat entries and @Scheduled
 * annotations. Each case passes text and a path to extract_cron_jobs and compares the qnames,
 * shaped "cron:<schedule>:<target>", with "anon" when no target is found. Some cases also check
 * the node id, nav name, parent, JSON code cell and SCHEDULES edge. is_cron_expression and
 * python_value_text are tested on their own.
 */
#include "extractors/cron.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extractors/output_qnames.h"
#include "text/json_reader.h"

namespace tarnwick {
namespace {

constexpr RepoId repo = 3;
constexpr NodeId module_id = 21;

using Names = std::vector<std::string>;

// The default path is a TypeScript source, so the workflow rules, which need a path under
// .github/workflows, never apply unless a caller passes one.
Names jobs_of(std::string_view text, std::string_view path = "src/app.ts") {
    return output_qnames(extract_cron_jobs(text, path, module_id, repo));
}

std::string cell_json(const Node& node) {
    EXPECT_EQ(node.cells.size(), 1u);
    EXPECT_EQ(node.cells[0].kind, cell_type::CODE);
    return std::string(std::get<JsonPayload>(node.cells[0].payload).json.view());
}

TEST(CronJobs, WorkflowNodeCellAndEdge) {
    // A backslash path still counts as a workflow, and the target is the file stem, "nightly".
    const ExtractorOutput output =
        extract_cron_jobs("on:\n  schedule:\n    - cron: '0 2 * * *'\n", ".github\\workflows\\nightly.yml", module_id, repo);
    ASSERT_EQ(output_qnames(output), (Names{"cron:0 2 * * *:nightly"}));
    const Node& node = output.nodes[0];
    EXPECT_EQ(node.id, node_id("code", repo, node_kind::CRON_JOB, "cron:0 2 * * *:nightly"));
    EXPECT_EQ(node.confidence, Confidence::Medium);
    EXPECT_EQ(output.nav.names.at(node.id), "0 2 * * *");
    EXPECT_EQ(output.nav.parents.at(node.id), module_id);
    EXPECT_EQ(node.cells, (std::vector<Cell>{Cell{cell_type::CODE, CellPayload{JsonPayload{
                              R"({"schedule":"0 2 * * *","target":"nightly","source":"github_actions"})"}}}}));
    ASSERT_EQ(output.edges.size(), 1u);
    EXPECT_EQ(output.edges[0].from, module_id);
    EXPECT_EQ(output.edges[0].to, node.id);
    EXPECT_EQ(output.edges[0].category, edge_category::SCHEDULES);
    EXPECT_EQ(output.edges[0].confidence, Confidence::Medium);
    // Empty text yields no nodes, no edges and no nav names.
    const ExtractorOutput empty = extract_cron_jobs("", ".github/workflows/x.yml", module_id, repo);
    EXPECT_TRUE(empty.nodes.empty() && empty.edges.empty() && empty.nav.names.empty());
}

TEST(CronJobs, WorkflowCases) {
    // The repeated "0 1 * * *" yields one job, the four-field schedule is rejected, the "# utc"
    // comment is dropped, and a line without a leading dash is still read.
    const std::string two = "- cron: \"0 1 * * *\"\ncron: 0 3 * * * # utc\n- cron: '0 1 * * *'\n- cron: '*/5 * * *'\n";
    EXPECT_EQ(jobs_of(two, ".github/workflows/ci.yaml"), (Names{"cron:0 1 * * *:ci", "cron:0 3 * * *:ci"}));
    // Workflow schedules are only read under .github/workflows from a .yml or .yaml file.
    EXPECT_EQ(jobs_of(two, "deploy/ci.yaml"), Names{});
    EXPECT_EQ(jobs_of(two, ".github/workflows/ci.json"), Names{});
}

TEST(CronJobs, CronExpressions) {
    // Five to seven fields are accepted, with ?, # and ranges, and blanks around the text are
    // ignored.
    for (const std::string_view yes : {"0 0 * * *", "0 */15 9-17 * * MON-FRI", "0 0 12 ? * 2#1 2030", " 1\t2 3 4 5 "}) {
        EXPECT_TRUE(is_cron_expression(yes)) << yes;
    }
    // Macros, four or eight fields, placeholders, empty text and trailing punctuation are all
    // rejected.
    for (const std::string_view no : {"@daily", "*/5 * * *", "${CRON}", "1 2 3 4 5 6 7 8", "", "0 0 * * *;"}) {
        EXPECT_FALSE(is_cron_expression(no)) << no;
    }
}

TEST(CronJobs, KubernetesCronJob) {
    // The target is taken from the image up to its first colon, so
    // "registry.local:5000/team/job:1.2" gives "registry.local".
    const std::string head = "kind: CronJob\nspec:\n  schedule: \"*/10 * * * *\"\n";
    EXPECT_EQ(jobs_of(head + "      - image: registry.local:5000/team/job:1.2\n"),
              (Names{"cron:*/10 * * * *:registry.local"}));
    // A command's program name, "worker", takes precedence over the image.
    EXPECT_EQ(jobs_of(head + "  image: team/job:1\n  command: [\"/usr/local/bin/worker\", \"--once\"]\n"),
              (Names{"cron:*/10 * * * *:worker"}));
    EXPECT_EQ(jobs_of(head), (Names{"cron:*/10 * * * *:anon"}));
    // The @hourly schedule of the first document is dropped, and the document after "---" gives
    // its own job.
    EXPECT_EQ(jobs_of(head + "  schedule: \"@hourly\"\n---\nkind: CronJob\n  schedule: 5 * * * *\n"),
              (Names{"cron:5 * * * *:anon"}));
    EXPECT_EQ(jobs_of("kind: CronJob\n  schedule: \"@hourly\"\n"), Names{});
    // Without a space after "kind:" the manifest is not recognised.
    EXPECT_EQ(jobs_of("kind:CronJob\n  schedule: 5 * * * *\n"), Names{});
}

TEST(CronJobs, NodeCron) {
    struct Case {
        std::string text;
        Names jobs;
    };
    // The second argument names the target, and an arrow function gives anon. When the first
    // argument is no literal, a later cron-shaped string supplies the schedule.
    const Case cases[] = {
        {"cron.schedule('*/5 * * * *', cleanupJob)", {"cron:*/5 * * * *:cleanupJob"}},
        {"cron.schedule('*/5 * * * *', () => run())", {"cron:*/5 * * * *:anon"}},
        {"cron.schedule(\"0 * * * *\", jobs.hourly_run)", {"cron:0 * * * *:jobs.hourly_run"}},
        {"cron.schedule(expr, fn)\nconst s = '1 2 3 4 5';", {"cron:1 2 3 4 5:anon"}},
        {"cron.schedule('nope', f)", {}},
        {"new CronJob({ cronTime: '0 0 * * *', onTick: async () => {} })", {"cron:0 0 * * *:async"}},
        {"new CronJob({ cronTime: '0 0 * * *', onTick: sendReport })", {"cron:0 0 * * *:sendReport"}},
        {"({cronTime: '0 0 * * *'})", {"cron:0 0 * * *:anon"}},
        // Calls come before options, whatever their place in the text.
        {"a({cronTime: '1 1 * * *', onTick: t}); cron.schedule('2 2 * * *', s)",
         {"cron:2 2 * * *:s", "cron:1 1 * * *:t"}},
    };
    for (const Case& c : cases) EXPECT_EQ(jobs_of(c.text), c.jobs) << c.text;
}

TEST(CronJobs, CeleryBeat) {
    // The schedule is the Python expression up to a comma outside brackets, and the target is the
    // 'task' value.
    const std::string entry = "'cleanup': {\n    'task': 'app.tasks.cleanup',\n    'schedule': crontab(minute=0, hour='*/3'),\n}";
    EXPECT_EQ(jobs_of(entry), (Names{"cron:crontab(minute=0, hour='*/3'):app.tasks.cleanup"}));
    EXPECT_EQ(jobs_of("{\"schedule\": 30.0, 'x': 1}"), (Names{"cron:30.0:anon"}));
    // The first entry closes at "}" with no task, so its job is anon. The second pairs its task
    // with the schedule that follows it.
    EXPECT_EQ(jobs_of("'schedule': 10}\n\"task\": \"t\", \"schedule\": 20,"), (Names{"cron:10:anon", "cron:20:t"}));
    EXPECT_EQ(jobs_of("'schedule': ,"), Names{});
    // 255 characters is the longest schedule kept; at 256 the job is dropped.
    EXPECT_EQ(jobs_of("'schedule': " + std::string(255, 'x')), (Names{"cron:" + std::string(255, 'x') + ":anon"}));
    EXPECT_EQ(jobs_of("'schedule': " + std::string(256, 'x')), Names{});
    // Leading blanks are skipped, and the value ends at a comma outside brackets or at an
    // unmatched ")".
    EXPECT_EQ(python_value_text("  f(a, [b, c]) , rest"), "f(a, [b, c])");
    EXPECT_EQ(python_value_text("x)"), "x");
}

TEST(CronJobs, ScheduledAnnotation) {
    struct Case {
        std::string text;
        Names jobs;
    };
    // Only the cron attribute counts, and a "(" inside another attribute's quotes does not end the
    // scan. The target is the following method name, or anon when none follows, even if the ")" is
    // missing.
    const Case cases[] = {
        {"@Scheduled(cron = \"0 0 * * * *\")\npublic void cleanup() {}", {"cron:0 0 * * * *:cleanup"}},
        {"@Scheduled(fixedRate = 5000)\nvoid tick() {}", {}},
        {"@Scheduled(cron = \"${app.cron}\")\nvoid tick() {}", {}},
        {"@Scheduled(zone = \"a(\", cron = \"1 2 3 4 5\")\nfun run() {}", {"cron:1 2 3 4 5:run"}},
        {"@Scheduled(cron = \"1 2 3 4 5\")", {"cron:1 2 3 4 5:anon"}},
        {"@Scheduled(cron = \"1 2 3 4 5\"", {"cron:1 2 3 4 5:anon"}},
    };
    for (const Case& c : cases) EXPECT_EQ(jobs_of(c.text), c.jobs) << c.text;
}

TEST(CronJobs, CellIsJsonWhateverTheText) {
    // A crontab( value spread over lines keeps its line feeds; a quote and a
    // backslash in the target; all must still give a JSON cell.
    const std::string text =
        "'task': 'a\"b\\\\c',\n'schedule': crontab(\n\tminute=0,\n\thour=3),\n";
    const ExtractorOutput output = extract_cron_jobs(text, "beat.py", module_id, repo);
    ASSERT_EQ(output.nodes.size(), 1u);
    const std::string schedule = "crontab(\n\tminute=0,\n\thour=3)";
    const std::string target = "a\"b\\\\c";
    EXPECT_EQ(output_qnames(output), (Names{"cron:" + schedule + ":" + target}));
    EXPECT_EQ(output.nav.names.at(output.nodes[0].id), schedule);
    const std::string json = cell_json(output.nodes[0]);
    EXPECT_EQ(json, "{\"schedule\":\"crontab(\\n\\tminute=0,\\n\\thour=3)\",\"target\":\"a\\\"b\\\\\\\\c\","
                    "\"source\":\"celery_beat\"}");
    // The cell must parse as exactly one JSON value with nothing after it.
    JsonCursor cursor{json};
    EXPECT_TRUE(json_skip_value(cursor).ok()) << json;
    EXPECT_TRUE(json_finish(cursor).ok()) << json;
}

TEST(CronJobs, SameJobFromTwoSourcesKeepsTheFirst) {
    const ExtractorOutput output = extract_cron_jobs(
        "- cron: '1 2 3 4 5'\ncron.schedule('1 2 3 4 5', nightly)", ".github/workflows/nightly.yml", module_id, repo);
    ASSERT_EQ(output.nodes.size(), 1u);
    EXPECT_NE(cell_json(output.nodes[0]).find("github_actions"), std::string::npos);
}

TEST(CronJobs, ManyCallsStayLinear) {
    std::string text;
    // There are 100000 calls whose first argument is no literal; a single job must come from the
    // one cron string at the end without rescanning for each call.
    for (int i = 0; i < 100000; ++i) text += "cron.schedule(x, ";
    text += "'1 2 3 4 5', y)";
    EXPECT_EQ(jobs_of(text), (Names{"cron:1 2 3 4 5:y"}));
    std::string workflow;
    // The 10000 lines hold only 60 distinct schedules, so after removing duplicates 60 jobs
    // remain.
    for (int i = 0; i < 10000; ++i) workflow += "- cron: '" + std::to_string(i % 60) + " * * * *'\n";
    EXPECT_EQ(jobs_of(workflow, ".github/workflows/w.yml").size(), 60u);
}

}  // namespace
}  // namespace tarnwick
