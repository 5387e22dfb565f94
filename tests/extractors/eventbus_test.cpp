#include "extractors/eventbus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extractors/output_qnames.h"

namespace tarnwick {
namespace {

constexpr RepoId repo = 9;
constexpr NodeId module_id = 1234;

std::vector<std::string> qnames(const ExtractorOutput& output) {
    for (const Node& node : output.nodes) EXPECT_EQ(node.confidence, Confidence::Weak);
    return output_qnames(output);
}

TEST(EventExtractors, EmitterCases) {
    using Names = std::vector<std::string>;
    struct Case {
        std::string text;
        Names emitters;
    };
    const Case cases[] = {
        {"emitter.emit('user.created', data)\nemitter.emit('user.deleted')", {"event_emit:user.created"}},
        {"this.events$.next(x)", {}},
        {"userSubject.next('x')", {"event_emit:x"}},
        {"publish(topic)", {"event_emit:publish"}},
        {"autopublish(topic); republish_all(x)", {}},
        {"EventBridge.putEvents(a); eventBridge.putEvents(b)",
         {"event_emit:EventBridge.putEvents", "event_emit:eventBridge.putEvents"}},
        {"bus.emit('" + std::string(129, 'e') + "')", {"event_emit:emit"}},
        {"bus.emit('" + std::string(128, 'e') + "')", {"event_emit:" + std::string(128, 'e')}},
        {"bus.emit('')", {"event_emit:emit"}},
        {"bus.emit(`tick`)", {"event_emit:emit"}},
        {"bus.emit('open", {"event_emit:emit"}},
        {"bus.emit(", {"event_emit:emit"}},
        // ".dispatch(" and "dispatchEvent(" both read click: one node.
        {"store.dispatch('click'); el.dispatchEvent('click')", {"event_emit:click"}},
        // Rows in table order, whatever the position in the text.
        {"x.trigger('b'); y.emit('a')", {"event_emit:a", "event_emit:b"}},
        // No "(" is skipped: the pattern already ends in it.
        {"q.emit( ('a'))", {"event_emit:emit"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qnames(extract_event_emitters(c.text, module_id, repo)), c.emitters) << c.text;
    }
}

TEST(EventExtractors, HandlerCases) {
    using Names = std::vector<std::string>;
    struct Case {
        std::string text;
        Names handlers;
    };
    const Case cases[] = {
        {"socket.on( \"connect\", f)", {"event_handle:connect"}},
        {"def handle_event(evt): pass", {"event_handle:handle_event"}},
        {"@OnEvent(ORDER)\n@EventPattern('order.created')",
         {"event_handle:order.created", "event_handle:@OnEvent"}},
        {"el.addEventListener(\n'click', f); el.addListener('click', g)", {"event_handle:click"}},
        {"obs.subscribe(x => x)", {"event_handle:subscribe"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qnames(extract_event_handlers(c.text, module_id, repo)), c.handlers) << c.text;
    }
}

TEST(EventExtractors, FallbackNamesAndLiteral) {
    EXPECT_EQ(event_fallback_name(".emit("), "emit");
    EXPECT_EQ(event_fallback_name("Subject.next("), "Subject.next");
    EXPECT_EQ(event_fallback_name("@OnEvent("), "@OnEvent");
    EXPECT_EQ(event_fallback_name("handle_event"), "handle_event");
    EXPECT_EQ(event_fallback_name("..x.(("), "x.");  // dots first, then parentheses
    EXPECT_EQ(event_name_literal("a.on('x') b.on('y')", ".on("), "x");
    EXPECT_EQ(event_name_literal("a.on(('x')", ".on("), std::nullopt);
}

TEST(EventExtractors, NodeShape) {
    const ExtractorOutput output = extract_event_handlers("bus.on('ready')", module_id, repo);
    const NodeId id = node_id("code", repo, node_kind::EVENT_HANDLER, "event_handle:ready");
    ASSERT_EQ(output.nodes.size(), 1u);
    EXPECT_EQ(output.nodes[0], (Node{id, repo, Confidence::Weak, {}}));
    EXPECT_EQ(output.nav.names.at(id), "ready");
    EXPECT_EQ(output.nav.parents.at(id), module_id);
    EXPECT_TRUE(output.edges.empty());
}

}  // namespace
}  // namespace tarnwick
