// The extractor table: which rows read which files, and the trigger pass
// that skips rows which could find nothing. Skipping must never change an
// output: every case below runs each applicable row with and without the
// gate and compares.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "extractors/extractor_table.h"
#include "text/text_helpers.h"

namespace tarnwick {
namespace {

constexpr RepoId repo = 3;
constexpr NodeId module_id = 42;

std::vector<std::string_view> names_of(const std::vector<const ExtractorRow*>& rows) {
    std::vector<std::string_view> names;
    for (const ExtractorRow* row : rows) names.push_back(row->name);
    return names;
}

// Every row that applies, gate or not.
std::vector<const ExtractorRow*> applicable_rows(FileGroup group, std::string_view language, bool generated) {
    std::vector<const ExtractorRow*> rows;
    for (const ExtractorRow& row : extractor_rows()) {
        if (row_applies(row, group, language, generated)) rows.push_back(&row);
    }
    return rows;
}

TEST(ExtractorTable, ComponentRowsFollowTheScriptDialect) {
    struct Case {
        std::string_view language;
        std::set<std::string_view> script_rows;
    };
    const Case cases[] = {
        {"typescript", {"ts_routes", "react", "angular", "vue"}},
        {"react", {"ts_routes", "react"}},
        {"angular", {"ts_routes", "angular"}},
        {"vue", {"ts_routes", "vue"}},
        {"python", {}},
        {"go", {}},
    };
    const std::set<std::string_view> script_only = {"ts_routes", "react", "angular", "vue"};
    for (const Case& c : cases) {
        std::set<std::string_view> found;
        for (const ExtractorRow* row : applicable_rows(FileGroup::Code, c.language, false)) {
            if (script_only.contains(row->name)) found.insert(row->name);
        }
        EXPECT_EQ(found, c.script_rows) << c.language;
    }
}

TEST(ExtractorTable, GeneratedProtocolStubsServeAndCallNothing) {
    for (const ExtractorRow* row : applicable_rows(FileGroup::Code, "typescript", true)) {
        EXPECT_NE(row->name, "grpc_clients");
        EXPECT_NE(row->name, "ts_routes");
    }
    std::set<std::string_view> plain;
    for (const ExtractorRow* row : applicable_rows(FileGroup::Code, "typescript", false)) plain.insert(row->name);
    EXPECT_TRUE(plain.contains("grpc_clients"));
    EXPECT_TRUE(plain.contains("ts_routes"));
}

TEST(ExtractorTable, ServersAreReadInTheRepositorysOwnCode) {
    struct Case {
        std::string_view language;
        bool generated;
        bool test_code;
        bool servers;
    };
    const Case cases[] = {
        {"go", false, false, true},
        {"python", false, false, true},
        {"java", false, false, true},
        {"csharp", false, false, true},
        {"typescript", false, false, true},
        {"go", true, false, false},   // generated stubs only declare the registration
        {"go", false, true, false},   // a test registers a fake
        {"python", false, true, false},
        {"ruby", false, false, false},
    };
    for (const Case& c : cases) {
        std::set<std::string_view> names;
        for (const ExtractorRow& row : extractor_rows()) {
            if (row_applies(row, FileGroup::Code, c.language, c.generated, c.test_code)) names.insert(row.name);
        }
        EXPECT_EQ(names.contains("grpc_servers"), c.servers) << c.language << c.generated << c.test_code;
        // Clients in tests are read as before.
        EXPECT_EQ(names.contains("grpc_clients"), !c.generated) << c.language << c.generated << c.test_code;
    }
}

TEST(ExtractorTable, FilesWithoutParserRunTheirGroupInOrder) {
    struct Case {
        FileGroup group;
        std::vector<std::string_view> rows;
    };
    const Case cases[] = {
        {FileGroup::Yaml, {"cron_jobs", "yaml_env_keys", "yaml_infra"}},
        {FileGroup::Dockerfile, {"dockerfile_env_keys", "dockerfile_infra"}},
        {FileGroup::Manifest, {"package_deps"}},
        {FileGroup::Dotenv, {"dotenv_keys"}},
        {FileGroup::ServiceSchema, {"grpc_services"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(names_of(applicable_rows(c.group, "", false)), c.rows);
    }
}

std::string with_case(std::string_view word, bool upper) {
    std::string out(word);
    for (char& c : out) c = upper ? ascii_upper(c) : ascii_lower(c);
    return out;
}

TEST(ExtractorTable, EachTriggerWordWakesItsRow) {
    const auto rows = extractor_rows();
    // In the middle of a line, glued to the words around it: the pass looks
    // for the bytes, whatever surrounds them.
    const auto wakes = [&](std::size_t index, const std::string& word) -> bool {
        return rows_triggered("let x=1;\nfoo" + word + "bar\n")[index];
    };
    for (std::size_t index = 0; index < rows.size(); ++index) {
        if (rows[index].triggers != nullptr) {
            for (const std::string_view word : rows[index].triggers()) {
                EXPECT_TRUE(wakes(index, std::string(word))) << rows[index].name << " " << word;
            }
        }
        if (rows[index].any_case_triggers != nullptr) {
            for (const std::string_view word : rows[index].any_case_triggers()) {
                for (const std::string& variant : {std::string(word), with_case(word, true), with_case(word, false)}) {
                    EXPECT_TRUE(wakes(index, variant)) << rows[index].name << " " << variant;
                }
            }
        }
    }
}

TEST(ExtractorTable, WordsAreFoundAtTheEndOfShortAndLongTexts) {
    // The pass reads blocks of eight bytes and then the last few positions
    // one by one: a word that ends the text is found whatever the text's
    // length, three-byte words ("io(", "pg.") and words in any case too.
    const auto rows = extractor_rows();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        std::vector<std::string> words;
        if (rows[index].triggers != nullptr) {
            for (const std::string_view word : rows[index].triggers()) words.emplace_back(word);
        }
        if (rows[index].any_case_triggers != nullptr) {
            for (const std::string_view word : rows[index].any_case_triggers()) words.push_back(with_case(word, true));
        }
        for (const std::string& word : words) {
            for (std::size_t pad = 0; pad < 10; ++pad) {
                EXPECT_TRUE(rows_triggered(std::string(pad, '-') + word)[index]) << rows[index].name << " " << word << pad;
            }
        }
    }
}

TEST(ExtractorTable, WordsAreFoundAcrossOverlaps) {
    // A word that begins inside a longer near miss ("pg" of "ppg.") and one
    // that ends another word's start.
    const std::size_t data_sources = [] {
        const auto rows = extractor_rows();
        for (std::size_t index = 0; index < rows.size(); ++index) {
            if (rows[index].name == "data_sources") return index;
        }
        return rows.size();
    }();
    ASSERT_LT(data_sources, extractor_rows().size());
    EXPECT_TRUE(rows_triggered("xppg.connect()")[data_sources]);
    EXPECT_TRUE(rows_triggered("sqlsqlite3")[data_sources]);
    EXPECT_FALSE(rows_triggered("pg_connect sqlit")[data_sources]);
    // Long texts are walked in stretches: a word is found wherever it
    // stands, across the cut between two stretches too.
    const std::string filler(4000, 'x');
    EXPECT_FALSE(rows_triggered(filler)[data_sources]);
    for (std::size_t at = 990; at <= 3010; at += 1) {
        std::string text = filler;
        text.replace(at, 7, "psycopg");
        EXPECT_TRUE(rows_triggered(text)[data_sources]) << at;
    }
    EXPECT_TRUE(rows_triggered(filler + "psycopg")[data_sources]);
    EXPECT_TRUE(rows_triggered("psycopg" + filler)[data_sources]);
}

TEST(ExtractorTable, OrdinaryCodeWakesOnlyRowsWithoutTriggers) {
    const std::string_view texts[] = {
        "",
        "def main():\n    return compute(1, 2)\n",
        "package main\n\nfunc add(a, b int) int { return a + b }\n",
        // Near misses: case and spacing differ from every trigger word.
        "EXEC.COMMAND(x)\nKAFKA\nGQL `x`\n",
        // SQL and Cypher words without the space or word that makes them one.
        "selection = updated;\n",
    };
    const auto rows = extractor_rows();
    for (const std::string_view text : texts) {
        const std::vector<bool> triggered = rows_triggered(text);
        for (std::size_t index = 0; index < rows.size(); ++index) {
            const bool untriggered = rows[index].triggers == nullptr && rows[index].any_case_triggers == nullptr;
            EXPECT_EQ(triggered[index], untriggered) << rows[index].name << " on " << text;
        }
    }
}

// The outputs of the rows in order, each seeing the nav the earlier ones
// left, as the build runs them.
std::vector<ExtractorOutput> run_rows(const std::vector<const ExtractorRow*>& rows, const ExtractorInput& input) {
    std::vector<ExtractorOutput> outputs;
    for (const ExtractorRow* row : rows) outputs.push_back(row->run(input));
    return outputs;
}

// Drops the empty outputs, which the build adds as nothing.
std::vector<ExtractorOutput> non_empty(std::vector<ExtractorOutput> outputs) {
    std::erase_if(outputs, [](const ExtractorOutput& output) {
        return output.nodes.empty() && output.edges.empty() && output.nav == CodeNav{};
    });
    return outputs;
}

TEST(ExtractorTable, GateNeverChangesWhatComesOut) {
    // Texts that make rows fire, texts near them, and every trigger word in
    // a call with a name.
    std::vector<std::string> texts = {
        "from celery import shared_task\n@shared_task\ndef send(): pass\napp.send_task(\"orders.created\")\n",
        "cmd := exec.Command(\"git\", \"status\")\nvar root = &cobra.Command{Use: \"serve\"}\n",
        "const s = new WebSocket(\"wss://example.com/feed\");\nio(\"/chat\");\n",
        "emitter.emit(\"order.created\", o);\nbus.on(\"order.created\", h);\n",
        "const Q = gql`query Orders { orders { id } }`;\nclient.request(\"query Orders { id }\");\n",
        "@Resolver()\nclass R {\n  @Query(() => [Order])\n  orders() {}\n}\n",
        "type Query {\n  orders: [Order]\n}\n",
        "const c = new OrdersClient(conn);\nstub = orders_pb2_grpc.OrdersStub(channel)\n",
        "import psycopg2\nimport redis\ncur.execute(\"SELECT id FROM orders WHERE x = 1\")\n",
        "const port = process.env.PORT;\nos.getenv(\"DATABASE_URL\")\nos.Getenv(\"HOME\")\n",
        "@Injectable()\nexport class OrdersService {\n  async list() {}\n}\n",
        "export default function App() { return <div/>; }\nconst [a, setA] = useState(0);\n",
        "router.get(\"/orders\", list);\napp.post('/orders', create);\n",
        "schedule.every(5).minutes.do(job)\n@Scheduled(cron = \"0 0 * * * *\")\n",
        "query\nmutation\nsubscription\n",
        "class User(Base):\n    __tablename__ = \"users\"\n",
        "q = \"UPDATE orders SET x = 1\"\nr = \"Select id From users\"\n",
        "session.run(\"MATCH (p:Person)-[:KNOWS]->(f:Friend) RETURN f\")\n",
        "create (n:Order)\nconst Orders = mongoose.model(\"Order\", schema);\n",
        "db.collection(\"orders\").find()\nTableName: \"orders\"\n",
    };
    for (const ExtractorRow& row : extractor_rows()) {
        for (const TriggerWordsFn words : {row.triggers, row.any_case_triggers}) {
            if (words == nullptr) continue;
            for (const std::string_view word : words()) texts.push_back("x = " + std::string(word) + "\"orders\")\n");
        }
    }
    const std::string_view languages[] = {"typescript", "python", "go", "java", "rust"};
    std::size_t fired = 0;
    for (const std::string& text : texts) {
        for (const std::string_view language : languages) {
            CodeNav nav = code_nav_new();
            const ExtractorInput input{text, module_id, repo, "src/orders.ts", language, &nav};
            const auto all = non_empty(run_rows(applicable_rows(FileGroup::Code, language, false), input));
            const auto gated = non_empty(run_rows(rows_to_run(FileGroup::Code, language, false, text), input));
            ASSERT_EQ(all.size(), gated.size()) << language << " on " << text;
            fired += all.size();
            for (std::size_t index = 0; index < all.size(); ++index) {
                EXPECT_EQ(all[index].nodes, gated[index].nodes) << language << " on " << text;
                EXPECT_EQ(all[index].edges, gated[index].edges) << language << " on " << text;
                EXPECT_EQ(all[index].nav, gated[index].nav) << language << " on " << text;
            }
        }
    }
    EXPECT_GT(fired, texts.size());  // the cases do make rows fire
}

}  // namespace
}  // namespace tarnwick
