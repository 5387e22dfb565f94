/*
 * Checks the event emitter and handler extractors by running them on short texts and comparing the
 * qualified names of the nodes they return. Each result passes through one helper that also
 * asserts every node is Weak. Shared cases are run through both extractors, so each text is also
 * checked against the side it should not produce. The two helpers that derive a name from a
 * pattern or a literal are tested on their own. A last test pins the exact node, the nav entries
 * and the absence of edges for one handler.
 */
#include "extractors/eventbus.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "extractors/output_qnames.h"

namespace tarnwick {
namespace {

constexpr RepoId repo = 9;
constexpr NodeId module_id = 1234;

// Checking confidence here means every case in the file also asserts Weak findings; the names come
// back in node order.
std::vector<std::string> qnames(const ExtractorOutput& output) {
    for (const Node& node : output.nodes) EXPECT_EQ(node.confidence, Confidence::Weak);
    return output_qnames(output);
}

using Names = std::vector<std::string>;

TEST(EventExtractors, EmitterCases) {
    struct Case {
        std::string text;
        Names emitters;
    };
    // Expected names are in the order the extractor returns them. The 128 and 129 byte literals
    // fix the length limit: 128 is kept and one byte more names nothing. The putEvents calls yield
    // their pattern text as the name without a literal, and the two spellings stay distinct nodes.
    const Case cases[] = {
        {"emitter.emit('user.created', data)\nemitter.emit('user.deleted')", {"event_emit:user.created"}},
        {"this.events$.next(x)", {}},
        {"userSubject.next('x')", {"event_emit:x"}},
        // No literal argument, no event.
        {"publish(topic)", {}},
        {"autopublish(topic); republish_all(x)", {}},
        {"EventBridge.putEvents(a); eventBridge.putEvents(b)",
         {"event_emit:EventBridge.putEvents", "event_emit:eventBridge.putEvents"}},
        {"bus.emit('" + std::string(129, 'e') + "')", {}},
        {"bus.emit('" + std::string(128, 'e') + "')", {"event_emit:" + std::string(128, 'e')}},
        {"bus.emit('')", {}},
        {"bus.emit(`tick`)", {}},
        {"bus.emit('open", {}},
        {"bus.emit(", {}},
        // ".dispatch(" and "dispatchEvent(" both read click: one node.
        {"store.dispatch('click'); el.dispatchEvent('click')", {"event_emit:click"}},
        // Rows in table order, whatever the position in the text.
        {"x.trigger('b'); y.emit('a')", {"event_emit:a", "event_emit:b"}},
        // No "(" is skipped: the pattern already ends in it.
        {"q.emit( ('a'))", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qnames(extract_event_emitters(c.text, "typescript", module_id, repo)), c.emitters) << c.text;
    }
}

TEST(EventExtractors, HandlerCases) {
    struct Case {
        std::string text;
        Names handlers;
    };
    // @OnEvent(ORDER) names nothing because its argument is no literal, while the quoted pattern
    // on the next line does. A literal may follow a line break after the parenthesis.
    // addEventListener and addListener reading the same 'click' give one node.
    const Case cases[] = {
        {"socket.on( \"connect\", f)", {"event_handle:connect"}},
        {"def handle_event(evt): pass", {}},
        {"@OnEvent(ORDER)\n@EventPattern('order.created')", {"event_handle:order.created"}},
        {"el.addEventListener(\n'click', f); el.addListener('click', g)", {"event_handle:click"}},
        {"obs.subscribe(x => x)", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qnames(extract_event_handlers(c.text, "typescript", module_id, repo)), c.handlers) << c.text;
    }
}

// One text of a language and the emitters and handlers found in it.
struct EventCase {
    std::string language;
    std::string text;
    // An empty list means the text must yield no node on that side.
    Names emitters;
    Names handlers;
};

// Both extractors run on every case, so a text meant only for handlers also proves it gives no
// emitter.
void expect_events(std::span<const EventCase> cases) {
    for (const EventCase& c : cases) {
        EXPECT_EQ(qnames(extract_event_emitters(c.text, c.language, module_id, repo)), c.emitters)
            << c.language << ": " << c.text;
        EXPECT_EQ(qnames(extract_event_handlers(c.text, c.language, module_id, repo)), c.handlers)
            << c.language << ": " << c.text;
    }
}

// An event is named by a literal argument read outside comments: a call
// without one, an option flag of a command-line parser and a call shown in
// a comment name none.
TEST(EventExtractors, NameOnlyFromALiteralArgumentInCode) {
    const EventCase cases[] = {
        {"typescript", "route.dispatch(req, res, done);", {}, {}},
        {"typescript", "bus.emit(\"order.created\", order);", {"event_emit:order.created"}, {}},
        {"typescript", "route.dispatch(req, res, done);\nstore.dispatch('cart/add');", {}, {}},  // the first call decides
        {"ruby", "opts.on(\"-b\", \"--backtrace\", \"Show the backtrace\") { |v| options[:bt] = v }", {}, {}},
        {"ruby", "opts.on('--warnings') { $VERBOSE = true }", {}, {}},
        {"ruby", "ActiveSupport::Notifications.subscribe(\"render\") { |*args| }", {}, {"event_handle:render"}},
        {"rust", "/// Call `bus.on(\"update\", f)` to hear of changes.\nfn f() {}", {}, {}},
        {"rust", "/// Listens.\nbus.on(\"update\", f);", {}, {"event_handle:update"}},
        {"ruby", "#   ActiveSupport::Notifications.subscribe('render') do |*args|\nnotifier.subscribe(pattern, cb)", {}, {}},
        {"typescript", "// socket.on('old')\nsocket.on('message', f);", {}, {"event_handle:message"}},
        {"python", "# publish('draft')\npublish('orders')", {"event_emit:orders"}, {}},
        {"typescript", "/* el.dispatchEvent('a') */ el.dispatchEvent(new Event('b'));", {}, {}},
        {"elixir", "# def handle_event(event, state)\ndef init(x), do: x", {}, {}},
    };
    expect_events(cases);
}

// A function definition's name and an interpolated or variable argument
// name no event; the literal argument beside them does.
TEST(EventExtractors, NamesAreLiteralsNotCode) {
    // Elixir's handle_event names an event only when its first argument is a quoted string.
    // Interpolation with ${}, #{} or PHP's {$...} inside the literal drops the name entirely
    // rather than keeping part of it.
    const EventCase cases[] = {
        {"elixir", "def handle_event(event, params, socket), do: {:noreply, socket}", {}, {}},
        {"elixir", "def handle_event(\"inc\", _params, socket) do\n  {:noreply, socket}\nend", {},
         {"event_handle:inc"}},
        {"python", "def handle_event(self, evt): pass", {}, {}},
        {"php", "echo \"el.addEventListener('{$this->prefetchEvent}', prefetch);\";", {}, {}},
        {"php", "echo \"el.addEventListener('prefetch', prefetch);\";", {}, {"event_handle:prefetch"}},
        {"typescript", "el.addEventListener(this.prefetchEvent, prefetch);", {}, {}},
        {"typescript", "bus.emit(\"order.${kind}\", order);", {}, {}},
        {"ruby", "bus.emit(\"order.#{kind}\", order)", {}, {}},
        {"typescript", "bus.emit(\"order.created\", order);", {"event_emit:order.created"}, {}},
        {"typescript", "bus.emit(eventName, order);", {}, {}},
    };
    expect_events(cases);
}

// Leading dots and trailing parentheses are stripped, while inner dots and a leading @ are kept.
// Dots go first, so the dot before "((" survives.
TEST(EventExtractors, FallbackNamesAndLiteral) {
    EXPECT_EQ(event_fallback_name(".emit("), "emit");
    EXPECT_EQ(event_fallback_name("Subject.next("), "Subject.next");
    EXPECT_EQ(event_fallback_name("@OnEvent("), "@OnEvent");
    EXPECT_EQ(event_fallback_name("handle_event"), "handle_event");
    EXPECT_EQ(event_fallback_name("..x.(("), "x.");  // dots first, then parentheses
    // Only the first occurrence of the pattern is read.
    EXPECT_EQ(event_name_literal("a.on('x') b.on('y')", ".on("), "x");
    // The quote must follow the pattern at once; a second parenthesis gives no literal.
    EXPECT_EQ(event_name_literal("a.on(('x')", ".on("), std::nullopt);
}

// The id is derived from the "code" tag, the repo, the kind and the qualified name. The nav keeps
// the bare event name and ties the node to the module, with no edge.
TEST(EventExtractors, NodeShape) {
    const ExtractorOutput output = extract_event_handlers("bus.on('ready')", "typescript", module_id, repo);
    const NodeId id = node_id("code", repo, node_kind::EVENT_HANDLER, "event_handle:ready");
    ASSERT_EQ(output.nodes.size(), 1u);
    EXPECT_EQ(output.nodes[0], (Node{id, repo, Confidence::Weak, {}}));
    EXPECT_EQ(output.nav.names.at(id), "ready");
    EXPECT_EQ(output.nav.parents.at(id), module_id);
    EXPECT_TRUE(output.edges.empty());
}

}  // namespace
}  // namespace tarnwick
