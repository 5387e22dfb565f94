/*
 * Feeds short source snippets to extract_queue_consumers and extract_queue_producers and compares
 * the qualified names that output_qnames lists with each row's expected list. Rows cover the
 * context words, the fallback names and the limits on quoted literals. Two further tests pin down
 * how two frameworks naming one queue share a node id and a single nav entry, and how
 * queue_name_literal reads a quoted name after a pattern.
 */
#include "extractors/queues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extractors/output_qnames.h"

namespace tarnwick {
namespace {

// Fixed ids: node ids are derived from repo (see node_id below), and module_id becomes the nav
// parent of each finding.
constexpr RepoId repo = 9;
constexpr NodeId module_id = 1234;

TEST(QueueExtractors, ConsumerCases) {
    using Names = std::vector<std::string>;
    struct Case {
        std::string text;
        Names consumers;
    };
    // When no literal can be read after the pattern, the qualified name uses the framework word
    // instead, e.g. queue_consumer:bullmq. This covers backticks, an empty literal, more than 128
    // bytes, an unclosed quote and text that ends right after the pattern.
    const Case cases[] = {
        {"@shared_task\ndef send(): pass\n", {"queue_consumer:celery"}},
        // Same key celery:Celery: the second row adds nothing.
        {"@shared_task\n@celery.task\ndef f(): pass", {"queue_consumer:celery"}},
        {"import amqplib\nchannel.consume('orders', handler)", {"queue_consumer:orders"}},
        {"channel.consume('orders', handler)", {}},  // no context word
        {"import bullmq\nnew Worker( 'emails', fn)", {"queue_consumer:emails"}},
        {"bullmq new Worker(\n\t\"emails\", fn)", {"queue_consumer:emails"}},
        {"bullmq new Worker(`emails`, fn)", {"queue_consumer:bullmq"}},  // backticks are not read
        {"bullmq new Worker('', fn)", {"queue_consumer:bullmq"}},
        {"bullmq new Worker('" + std::string(129, 'q') + "', fn)", {"queue_consumer:bullmq"}},
        {"bullmq new Worker('" + std::string(128, 'q') + "', fn)", {"queue_consumer:" + std::string(128, 'q')}},
        {"bullmq new Worker('unclosed", {"queue_consumer:bullmq"}},
        {"bullmq new Worker(", {"queue_consumer:bullmq"}},  // text ends right after the pattern
        // "(" skipped after the pattern, then white space again.
        {"@celery.task ( 'jobs')", {"queue_consumer:jobs"}},
        // The first occurrence names the row, even when a later one has a literal.
        {"@celery.task\n@celery.task('later')", {"queue_consumer:celery"}},
        // Rows in table order: Celery's row 1 before RedisList's row 18.
        {"r = redis.Redis(); r.blpop('q'); @celery.task('c')", {"queue_consumer:c", "queue_consumer:q"}},
        {"import NATS\nnc.QueueSubscribe(\"orders.*\", \"workers\")", {"queue_consumer:orders.*"}},
        {"StackExchange.Redis db.ListRightPopAsync(\"jobs\")", {"queue_consumer:jobs"}},
        {"x.lpop('k')", {}},
        // Rows sharing context words: each row still needs one of them.
        {"ioredis x.brpop('a') x.rpop('b')", {"queue_consumer:a", "queue_consumer:b"}},
        {"x.blpop('a') x.lpop('b') kafka consumer.subscribe('t')", {"queue_consumer:t"}},
    };
    for (const Case& c : cases) {
        // output_qnames gives a vector, so both the names and their order must match; the text is
        // printed on failure.
        EXPECT_EQ(output_qnames(extract_queue_consumers(c.text, module_id, repo)), c.consumers) << c.text;
    }
}

TEST(QueueExtractors, ProducerCases) {
    using Names = std::vector<std::string>;
    struct Case {
        std::string text;
        Names producers;
    };
    // A producer match with no readable first literal falls back to the framework word: kafkajs
    // producer.send({topic: 't'}) gives queue_producer:kafka, and basic_publish(exchange='') gives
    // queue_producer:rabbitmq. Under dramatiq only actor.send yields a name.
    const Case cases[] = {
        {"class W\n  W.perform_async(user.id)\nend", {"queue_producer:sidekiq"}},
        {"send_email.delay('x')", {}},  // .delay( needs a Celery word
        {"from celery import x\nsend_email.delay('emails')", {"queue_producer:emails"}},
        {"import dramatiq\nactor.send('a'); producer.send('b')", {"queue_producer:a"}},
        {"kafkajs producer.send({topic: 't'})", {"queue_producer:kafka"}},
        {"channel.basic_publish(exchange='', routing_key='q')", {"queue_producer:rabbitmq"}},
        {"redis r.lpush('a') r.rpush('b')", {"queue_producer:a", "queue_producer:b"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(output_qnames(extract_queue_producers(c.text, module_id, repo)), c.producers) << c.text;
    }
}

TEST(QueueExtractors, TwoFrameworksOneQueueName) {
    // The BullMQ Worker and the Celery task both name jobs. The output keeps two nodes with one
    // id, while the nav, keyed by id, holds a single entry whose parent is module_id.
    const ExtractorOutput output = extract_queue_consumers("import bullmq\n@celery.task('jobs')\nnew Worker('jobs', f)",
                                                          module_id, repo);
    const NodeId id = node_id("code", repo, node_kind::QUEUE_CONSUMER, "queue_consumer:jobs");
    ASSERT_EQ(output.nodes.size(), 2u);
    for (const Node& node : output.nodes) EXPECT_EQ(node, (Node{id, repo, Confidence::Medium, {}}));
    EXPECT_EQ(output.nav.names.size(), 1u);
    EXPECT_EQ(output.nav.names.at(id), "jobs");
    EXPECT_EQ(output.nav.kinds.at(id), node_kind::QUEUE_CONSUMER);
    EXPECT_EQ(output.nav.parents.at(id), module_id);
    EXPECT_TRUE(output.edges.empty());
}

// When the pattern lacks the "(", white space and at most one "(" may follow it before the quoted
// name; anything else gives nullopt.
TEST(QueueExtractors, NameLiteral) {
    EXPECT_EQ(queue_name_literal("new Queue('a')", "new Queue("), "a");
    EXPECT_EQ(queue_name_literal("perform_async ( \"x\" )", "perform_async"), "x");
    EXPECT_EQ(queue_name_literal("perform_async (", "perform_async"), std::nullopt);
    EXPECT_EQ(queue_name_literal("perform_async((\"x\")", "perform_async"), std::nullopt);  // one "(" only
    EXPECT_EQ(queue_name_literal("nothing", "perform_async"), std::nullopt);
    EXPECT_EQ(queue_framework_name(QueueFramework::RedisList), "RedisList");
}

}  // namespace
}  // namespace tarnwick
