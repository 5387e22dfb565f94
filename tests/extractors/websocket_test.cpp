#include "extractors/websocket.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "extractors/output_qnames.h"

namespace tarnwick {
namespace {

constexpr RepoId repo = 9;
constexpr NodeId module_id = 1234;

using Names = std::vector<std::string>;

std::vector<std::string> checked_qnames(const ExtractorOutput& output) {
    for (const Node& node : output.nodes) {
        EXPECT_EQ(node.confidence, Confidence::Medium);
        EXPECT_TRUE(node.cells.empty());
        EXPECT_EQ(output.nav.parents.at(node.id), module_id);
    }
    EXPECT_TRUE(output.edges.empty());
    return output_qnames(output);
}

TEST(WebSocketExtractors, TargetLiteralCases) {
    struct Case {
        std::string text;
        std::optional<std::string> target;
    };
    const Case cases[] = {
        {"\"wss://api.example.com/live/feed?x=1\")", "/live/feed?x=1"},
        {"'ws://localhost:8080')", "ws://localhost:8080"},  // no path: the whole URL
        {"'ws://h/'", "/"},
        {"\n   'http://example.com/socket'", "http://example.com/socket"},  // only ws URLs are cut
        {"\t'/chat'", "/chat"},
        {"\u00a0\u2003'x'", "x"},  // Unicode white space is skipped too
        {"url)", std::nullopt},
        {"('x')", std::nullopt},
        {"''", std::nullopt},
        {"'unclosed", std::nullopt},
        {"'mixed\"", std::nullopt},
        {"\"a\\\"b\"", "a\\"},  // no escapes: the backslash ends nothing
        {"'" + std::string(256, 'a') + "'", std::string(256, 'a')},
        {"'" + std::string(257, 'a') + "'", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto got = ws_target_literal(c.text);
        EXPECT_EQ(got ? std::optional<std::string>(std::string(*got)) : std::nullopt, c.target) << c.text;
    }
}

TEST(WebSocketExtractors, ClientCases) {
    struct Case {
        std::string text;
        Names clients;
    };
    const Case cases[] = {
        {"const s = new WebSocket(\"wss://api.example.com/live/feed?x=1\");", {"ws_client:/live/feed?x=1"}},
        {"const s = new WebSocket('ws://localhost:8080');", {"ws_client:ws://localhost:8080"}},
        {"const s = new WebSocket(url);", {"ws_client:ws"}},
        {"const r = ratio(a);", {}},  // "io(" inside another word is no call of io
        {"const s = io(\n    'http://localhost:3000');", {"ws_client:http://localhost:3000"}},
        // Only the first occurrence of a row is read.
        {"new WebSocket('/a');\nnew WebSocket('/b');", {"ws_client:/a"}},
        {"new WebSocket(u);\nnew WebSocket('/b');", {"ws_client:ws"}},
        // The quote closing the module name opens the literal read after it.
        {"import { io } from \"socket.io-client\";\nconst x = \"next\";",
         {"ws_client:;\nconst x = "}},
        // Table order, one node per name.
        {"useWebSocket('/feed'); new WebSocket('/feed'); ws.connect('/other')",
         {"ws_client:/feed", "ws_client:/other"}},
        {"connectWebSocket(x); WebSocketSubject('/s')", {"ws_client:/s", "ws_client:ws"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(checked_qnames(extract_ws_clients(c.text, module_id, repo)), c.clients) << c.text;
}

TEST(WebSocketExtractors, HandlerCases) {
    struct Case {
        std::string text;
        Names handlers;
    };
    const Case cases[] = {
        {"@WebSocketGateway()\nexport class G {}", {"ws:default"}},
        {"@WebSocketGateway('chat')", {"ws:default"}},  // the parenthesis comes first
        {"@WebSocketGateway 'chat'", {"ws:chat"}},
        {"  channel \"room:lobby\", RoomChannel", {"ws:ws"}},  // the opening quote is the pattern's
        {"  channel \"\"room\"", {"ws:room"}},
        {"use Phoenix.Channel", {"ws:default"}},
        {"class C < ActionCable::Channel::Base", {"ws:default"}},
        {"ws.on(\"connection\", (c) => {});\nconst wss = new WebSocketServer({ port: 8080 });", {"ws:ws"}},
        {"ws.on('connection' 'x')", {"ws:x"}},
        {"import \"github.com/gorilla/websocket\"\nvar up = websocket.Upgrader{}", {"ws:ws"}},
        {"socket \"/socket\", MyAppWeb.UserSocket", {"ws:ws"}},
        {"ws.handleUpgrade(req); ActionCable", {"ws:default", "ws:ws"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checked_qnames(extract_ws_handlers(c.text, module_id, repo)), c.handlers) << c.text;
    }
}

TEST(WebSocketExtractors, LongUrlsGiveTheFallback) {
    const std::string url = "'wss://h/" + std::string(1 << 20, 'p') + "'";
    EXPECT_EQ(checked_qnames(extract_ws_clients("new WebSocket(" + url + ")", module_id, repo)), Names{"ws_client:ws"});
    const std::string unclosed = "new WebSocket(\"wss://h/" + std::string(1 << 20, 'p');
    EXPECT_EQ(checked_qnames(extract_ws_clients(unclosed, module_id, repo)), Names{"ws_client:ws"});
}

}  // namespace
}  // namespace tarnwick
