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
        {"import io from 'socket.io-client';\nconst s = io(\n    'http://localhost:3000');",
         {"ws_client:http://localhost:3000", "ws_client:ws"}},
        // Only the first occurrence of a row is read.
        {"new WebSocket('/a');\nnew WebSocket('/b');", {"ws_client:/a"}},
        {"new WebSocket(u);\nnew WebSocket('/b');", {"ws_client:ws"}},
        // The quote closing the module name opens no literal: nothing is read
        // across it.
        {"import { io } from \"socket.io-client\";\nconst x = \"next\";", {"ws_client:ws"}},
        // Table order, one node per name.
        {"useWebSocket('/feed'); new WebSocket('/feed'); ws.connect('/other')",
         {"ws_client:/feed", "ws_client:/other"}},
        {"connectWebSocket(x); WebSocketSubject('/s')", {"ws_client:/s", "ws_client:ws"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(checked_qnames(extract_ws_clients(c.text, "typescript", module_id, repo)), c.clients) << c.text;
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
        {"  channel \"\"room\"", {"ws:ws"}},  // the quote after the pattern closes the empty literal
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
        EXPECT_EQ(checked_qnames(extract_ws_handlers(c.text, "typescript", module_id, repo)), c.handlers) << c.text;
    }
}

// A target is read from a literal that opens right after the pattern, never
// across the closing quote of the literal the pattern stands in; "io(" is a
// client call bare or on the socket library's object only.
TEST(WebSocketExtractors, TargetsAndClientCallsInTheirPlace) {
    struct Case {
        std::string language;
        std::string text;
        Names handlers;
        Names clients;
    };
    const Case cases[] = {
        {"ruby",
         "  def connect\n    logger.add_tags(\"ActionCable\")\n  end\n\n  def verify\n    cookies.signed[\"user_id\"]\n  end\n",
         {"ws:default"}, {}},
        {"typescript", "output: {\n  name: 'ActionCable'\n},\n\n{\n  file: 'dist/cable.js'\n}", {"ws:default"}, {}},
        {"typescript", "import { io } from \"socket.io-client\";\nconst x = \"next\";", {}, {"ws_client:ws"}},
        {"typescript", "import 'socket.io-client' ; const s = io('/chat');", {}, {"ws_client:/chat", "ws_client:ws"}},
        // A page's script inside a template string keeps its own literals.
        {"python", "html = \"\"\"\n<script>var ws = new WebSocket(\"ws://localhost:8000/ws\");</script>\n\"\"\"\n", {},
         {"ws_client:/ws"}},
        {"ruby", "doc = LibXML::XML::Parser.io(data)", {}, {}},
        // Without an import of the socket.io client no "io(" is its call.
        {"ruby", "doc = LibXML::XML::Parser.io(data)\nsocket = io('/late')", {}, {}},
        {"typescript", "import { io } from 'socket.io-client';\ndoc = Parser.io(data)\nsocket = io('/late')", {},
         {"ws_client:/late", "ws_client:ws"}},
        {"typescript", "import { io } from 'socket.io-client';\nconst s = socket.io('/chat');", {},
         {"ws_client:/chat", "ws_client:ws"}},
        {"typescript", "import { io } from 'socket.io-client';\nthis.socket.io('/feed')", {},
         {"ws_client:/feed", "ws_client:ws"}},
        {"typescript", "import io from 'socket.io-client';\nconst s = io.connect('/live');", {},
         {"ws_client:/live", "ws_client:ws"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checked_qnames(extract_ws_handlers(c.text, c.language, module_id, repo)), c.handlers)
            << c.language << ": " << c.text;
        EXPECT_EQ(checked_qnames(extract_ws_clients(c.text, c.language, module_id, repo)), c.clients)
            << c.language << ": " << c.text;
    }
}

// The rows read code only: a pattern in a comment or a documentation
// literal, or a name an import of a mock binds, is no handler or client;
// "io(" is a client call only where the file imports the socket.io client,
// and never a declaration.
TEST(WebSocketExtractors, OnlyCodeNamesSockets) {
    struct Case {
        std::string language;
        std::string text;
        Names handlers;
        Names clients;
    };
    const std::string real_client = "\nconst s = new WebSocket(url);\n";
    const Case cases[] = {
        {"c_cpp", "/* the socket \"fd\" is closed on exit */\nint fd = socket(AF_INET, SOCK_STREAM, 0);", {}, {}},
        {"c_cpp", "// socket \"fd\"" + real_client, {}, {"ws_client:ws"}},
        {"typescript", "// For Phoenix.Channels support" + real_client, {}, {"ws_client:ws"}},
        {"typescript", "/* new WebSocket('/commented') */" + real_client, {}, {"ws_client:ws"}},
        {"elixir", "@moduledoc \"\"\"\nJoins a Phoenix.Channel.\n\"\"\"\n", {}, {}},
        {"elixir", "@moduledoc \"\"\"\nJoins a channel.\n\"\"\"\nuse Phoenix.Channel\n", {"ws:default"}, {}},
        {"python", "def serve():\n    \"\"\"Starts a WebSocketServer.\"\"\"\n", {}, {}},
        {"typescript",
         "import { Server as WebSocketServer } from \"mock-socket\";\n"
         "const server = new WebSocketServer(\"ws://localhost:1234/feed\");" + real_client,
         {}, {"ws_client:ws"}},
        {"typescript", "const { Server: WebSocketServer } = require('jest-websocket-mock');\nnew WebSocketServer(u);", {},
         {}},
        {"typescript", "import { WebSocketServer } from \"ws\";\nconst wss = new WebSocketServer({ port: 8080 });",
         {"ws:ws"}, {}},
        {"rust", "impl Conn {\n    pub fn io(&self) -> &Io { &self.io }\n}\n", {}, {}},
        {"rust", "match self.io.connect(addr) {", {}, {}},
        {"typescript", "const s = io.connect('/live');", {}, {}},
        {"typescript", "import { io } from 'socket.io-client';\nfunction io(url) {}\n", {}, {"ws_client:ws"}},
        {"typescript", "const s = io('/chat');", {}, {}},
        // Inside another name "io(" is no call, the import there or not.
        {"typescript", "import { io } from 'socket.io-client';\nreturn a.ratio(b) + réio('x') + Dio('y');", {},
         {"ws_client:ws"}},
        {"typescript", "import { io } from \"socket.io-client\";\nconst s = io('/chat');", {},
         {"ws_client:/chat", "ws_client:ws"}},
        {"typescript", "const { io } = require('socket.io-client/dist/socket.io');\nreturn io('/x');", {},
         {"ws_client:/x", "ws_client:ws"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checked_qnames(extract_ws_handlers(c.text, c.language, module_id, repo)), c.handlers)
            << c.language << ": " << c.text;
        EXPECT_EQ(checked_qnames(extract_ws_clients(c.text, c.language, module_id, repo)), c.clients)
            << c.language << ": " << c.text;
    }
}

TEST(WebSocketExtractors, HostileInputsStayLinear) {
    std::string text = "/*";
    for (int i = 0; i < 100000; ++i) text += "socket \"fd\" io( from 'mock ";
    EXPECT_EQ(checked_qnames(extract_ws_handlers(text, "c_cpp", module_id, repo)), Names{});
    std::string imports;
    for (int i = 0; i < 100000; ++i) imports += "import { WebSocketServer } from 'mock-socket'; io(";
    EXPECT_EQ(checked_qnames(extract_ws_handlers(imports, "typescript", module_id, repo)), Names{});
    EXPECT_EQ(checked_qnames(extract_ws_clients(imports, "typescript", module_id, repo)), Names{});
}

TEST(WebSocketExtractors, LongUrlsGiveTheFallback) {
    const std::string url = "'wss://h/" + std::string(1 << 20, 'p') + "'";
    EXPECT_EQ(checked_qnames(extract_ws_clients("new WebSocket(" + url + ")", "typescript", module_id, repo)), Names{"ws_client:ws"});
    const std::string unclosed = "new WebSocket(\"wss://h/" + std::string(1 << 20, 'p');
    EXPECT_EQ(checked_qnames(extract_ws_clients(unclosed, "typescript", module_id, repo)), Names{"ws_client:ws"});
}

}  // namespace
}  // namespace tarnwick
