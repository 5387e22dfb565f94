// The whole-word rule of the WebSocket, GraphQL, queue, event and CLI tables:
// a pattern that names a call or word matches only where the character
// before it does not continue an identifier. Each row holds a text the rule
// must not match (the pattern inside a longer name) and the real form.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "extractors/cli.h"
#include "extractors/eventbus.h"
#include "extractors/graphql.h"
#include "extractors/grpc.h"
#include "extractors/queues.h"
#include "extractors/websocket.h"
#include "extractors/output_qnames.h"

namespace tarnwick {
namespace {

constexpr RepoId repo = 5;
constexpr NodeId module_id = 77;
using Names = std::vector<std::string>;
using Extractor = std::function<ExtractorOutput(std::string_view)>;

struct Case {
    std::string table;
    Extractor extract;
    std::string wrong;  // gives nothing
    std::string right;
    Names found;  // what the right form gives
};

TEST(WholeWordPatterns, InsideANameIsNoMatch) {
    const auto ws = [](std::string_view t) { return extract_ws_clients(t, "typescript", module_id, repo); };
    const auto gql = [](std::string_view t) { return extract_graphql_operations(t, module_id, repo); };
    const auto consumers = [](std::string_view t) { return extract_queue_consumers(t, module_id, repo); };
    const auto producers = [](std::string_view t) { return extract_queue_producers(t, module_id, repo); };
    const auto emitters = [](std::string_view t) { return extract_event_emitters(t, "typescript", module_id, repo); };
    const auto handlers = [](std::string_view t) { return extract_event_handlers(t, "typescript", module_id, repo); };
    const auto spawns = [](std::string_view t) { return extract_cli_invocations(t, module_id, repo); };
    const auto commands = [](std::string_view t) { return extract_cli_commands(t, module_id, repo); };
    const std::string document = "const Q = 'query Me { me }';\n";
    // "io(" is a client call only in a file that imports the client (whose
    // module name is a client row of its own).
    const std::string io_import = "import { io } from 'socket.io-client';\n";
    const Case cases[] = {
        {"ws", ws, "def ratio(a, b): return a.ratio(b)", io_import + "const s = socket.io('/chat')",
         {"ws_client:/chat", "ws_client:ws"}},
        {"ws", ws, "final dio = Dio('http://x');", io_import + "const s = io('/live')", {"ws_client:/live", "ws_client:ws"}},
        {"ws", ws, "httpScenario('x')", io_import + "const s =\tio('/t')", {"ws_client:/t", "ws_client:ws"}},
        {"ws", ws, "réio('x')", io_import + "(io('/p'))", {"ws_client:/p", "ws_client:ws"}},
        {"ws", ws, "myuseWebSocket('/x')", "useWebSocket('/feed')", {"ws_client:/feed"}},
        {"graphql", gql, document + "sendRequest(x)\nhttpuseQuery(y)", document + "useQuery(Q)",
         {"graphql_op:useQuery"}},
        {"graphql", gql, document + "httpRequest(x)", document + "request(url, Q)", {"graphql_op:request"}},
        {"queue", consumers, "mynew Worker('q') // bullmq", "new Worker('emails') // bullmq",
         {"queue_consumer:emails"}},
        {"queue", producers, "redo_perform_async('x')", "Job.perform_async(user.id)", {"queue_producer:sidekiq"}},
        {"event", emitters, "autopublish('t')", "publish('orders')", {"event_emit:orders"}},
        {"event", emitters, "mydispatchEvent('x')", "el.dispatchEvent('go')", {"event_emit:go"}},
        {"event", handlers, "rehandle_event(\"x\")", "def handle_event(\"x\"):", {"event_handle:x"}},
        {"cli", spawns, "ossystem('ls')", "os.system('ls')", {"cli_invoke:ls"}},
        {"cli", spawns, "mysystem('ls')", "system('make')", {"cli_invoke:make"}},
        {"cli", spawns, "myexecSync('rm')", "execSync('git status')", {"cli_invoke:git status"}},
        {"cli", commands, "notcobra.Command{Use: \"x\"}", "&cobra.Command{Use: \"serve\"}", {"cli:serve"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(output_qnames(c.extract(c.wrong)), Names{}) << c.table << ": " << c.wrong;
        EXPECT_EQ(output_qnames(c.extract(c.right)), c.found) << c.table << ": " << c.right;
    }
}

// Patterns that end a name by design keep matching inside names: the gRPC
// client family reads the service name from the text before the pattern,
// and subjects are named by what they carry.
TEST(WholeWordPatterns, NameEndingPatternsMatchInsideNames) {
    EXPECT_EQ(output_qnames(extract_grpc_clients("c := pb.NewCartServiceClient(conn)", module_id, repo)),
              Names{"grpc_client:CartService"});
    EXPECT_EQ(output_qnames(extract_event_emitters("orderSubject.next('placed')", "typescript", module_id, repo)),
              Names{"event_emit:placed"});
}

}  // namespace
}  // namespace tarnwick
