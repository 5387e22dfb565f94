#include "extractors/queues.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "text/text_scan.h"
#include "text/text_helpers.h"
#include "text/unicode_text.h"
#include "extractors/extractor_output.h"

namespace tarnwick {
namespace {

struct QueueRow {
    std::string_view pattern;
    QueueFramework framework;
    std::span<const std::string_view> context_words;
};

using F = QueueFramework;

constexpr std::string_view celery_words[]{"celery", "@celery", "@shared_task"};
constexpr std::string_view dramatiq_words[]{"dramatiq"};
constexpr std::string_view nats_words[]{"nats", "NATS"};
constexpr std::string_view rabbit_words[]{"amqp", "amqplib", "rabbitmq"};
constexpr std::string_view redis_words[]{"redis", "Redis", "ioredis"};
constexpr std::string_view stackexchange_words[]{"StackExchange.Redis"};
constexpr std::string_view bullmq_words[]{"bullmq", "@nestjs/bullmq"};
constexpr std::string_view kafka_words[]{"kafka", "kafkajs", "confluent"};
constexpr std::string_view confluent_words[]{"kafka", "confluent"};
constexpr std::string_view segmentio_words[]{"kafka", "segmentio"};

const std::array<QueueRow, 25> consumer_rows{{
    {"@celery.task", F::Celery, {}},
    {"@shared_task", F::Celery, {}},
    {"@dramatiq.actor", F::Dramatiq, {}},
    {"new Worker(", F::BullMQ, bullmq_words},
    {"BullModule", F::BullMQ, {}},
    {"include Sidekiq::Worker", F::Sidekiq, {}},
    {"include Sidekiq::Job", F::Sidekiq, {}},
    {"use Oban.Worker", F::Oban, {}},
    {"use Oban.Pro.Worker", F::Oban, {}},
    {"nc.subscribe", F::Nats, nats_words},
    {"nc.Subscribe", F::Nats, nats_words},
    {"nc.QueueSubscribe", F::Nats, nats_words},
    {"channel.consume", F::RabbitMQ, rabbit_words},
    {"KafkaConsumer", F::Kafka, {}},
    {"consumer.subscribe", F::Kafka, kafka_words},
    {"reader.ReadMessage", F::Kafka, segmentio_words},
    {"consumer.ReadMessage", F::Kafka, confluent_words},
    {".blpop(", F::RedisList, redis_words},
    {".brpop(", F::RedisList, redis_words},
    {".lpop(", F::RedisList, redis_words},
    {".rpop(", F::RedisList, redis_words},
    {"ListLeftPop(", F::RedisList, stackexchange_words},
    {"ListLeftPopAsync(", F::RedisList, stackexchange_words},
    {"ListRightPop(", F::RedisList, stackexchange_words},
    {"ListRightPopAsync(", F::RedisList, stackexchange_words},
}};

const std::array<QueueRow, 22> producer_rows{{
    {".delay(", F::Celery, celery_words},
    {".apply_async(", F::Celery, {}},
    {".send(", F::Dramatiq, dramatiq_words},
    {"queue.add(", F::BullMQ, bullmq_words},
    {"new Queue(", F::BullMQ, bullmq_words},
    {"perform_async", F::Sidekiq, {}},
    {"perform_in", F::Sidekiq, {}},
    {"Oban.insert", F::Oban, {}},
    {"nc.publish", F::Nats, nats_words},
    {"nc.Publish", F::Nats, nats_words},
    {"channel.publish", F::RabbitMQ, rabbit_words},
    {"channel.basic_publish", F::RabbitMQ, {}},
    {"producer.send", F::Kafka, kafka_words},
    {"producer.produce", F::Kafka, confluent_words},
    {"producer.Produce", F::Kafka, confluent_words},
    {"writer.WriteMessages", F::Kafka, segmentio_words},
    {".lpush(", F::RedisList, redis_words},
    {".rpush(", F::RedisList, redis_words},
    {"ListLeftPush(", F::RedisList, stackexchange_words},
    {"ListLeftPushAsync(", F::RedisList, stackexchange_words},
    {"ListRightPush(", F::RedisList, stackexchange_words},
    {"ListRightPushAsync(", F::RedisList, stackexchange_words},
}};

constexpr LiteralRule queue_name_rule{Quotes::DoubleSingle, Escapes::None, /*skip_open_paren=*/true,
                                      /*blanks_only=*/false, 1, 128};

// Whether the text holds one of the words. Rows rarely fire, so the words
// are searched only for a row that does, and each word at most once a call.
struct ContextWords {
    std::string_view text;
    std::vector<std::pair<std::string_view, bool>> known;
};

bool holds_any(ContextWords& context, std::span<const std::string_view> words) {
    for (const std::string_view word : words) {
        const auto known = std::find_if(context.known.begin(), context.known.end(),
                                        [&](const auto& entry) { return entry.first == word; });
        bool found = false;
        if (known != context.known.end()) {
            found = known->second;
        } else {
            found = context.text.find(word) != npos;
            context.known.emplace_back(word, found);
        }
        if (found) return true;
    }
    return false;
}

template <std::size_t N>
ExtractorOutput extract_queue_rows(std::string_view text, const std::array<QueueRow, N>& rows,
                                   const PatternSet& matcher, NodeKind kind, std::string_view prefix,
                                   NodeId module_id, RepoId repo) {
    OutputBuilder builder = start_output(module_id, repo, Confidence::Medium);
    const std::vector<std::size_t> firsts = first_occurrences(matcher, text);
    ContextWords context{text, {}};
    for (std::size_t row_index = 0; row_index < N; ++row_index) {
        const QueueRow& row = rows[row_index];
        const std::size_t at = firsts[row_index];
        if (at == npos) continue;
        if (!row.context_words.empty() && !holds_any(context, row.context_words)) continue;

        const std::string_view framework = queue_framework_name(row.framework);
        const auto literal = literal_at(text, at + row.pattern.size(), queue_name_rule);
        const std::string name = literal ? std::string(literal->body) : ascii_lower(framework);
        const std::string key = name + ":" + std::string(framework);
        add_finding(builder, key, kind, prefix, name);
    }
    return finish_output(std::move(builder));
}

}  // namespace

std::string_view queue_framework_name(QueueFramework framework) {
    switch (framework) {
        case F::Celery: return "Celery";
        case F::Dramatiq: return "Dramatiq";
        case F::BullMQ: return "BullMQ";
        case F::Sidekiq: return "Sidekiq";
        case F::Oban: return "Oban";
        case F::Nats: return "Nats";
        case F::RabbitMQ: return "RabbitMQ";
        case F::Kafka: return "Kafka";
        case F::RedisList: return "RedisList";
    }
    return "";
}

std::optional<std::string_view> queue_name_literal(std::string_view text, std::string_view pattern) {
    return literal_after_first(text, pattern, queue_name_rule);
}

ExtractorOutput extract_queue_consumers(std::string_view text, NodeId module_id, RepoId repo) {
    static const PatternSet matcher = make_table_pattern_set(consumer_rows, PatternStart::WholeWord);
    return extract_queue_rows(text, consumer_rows, matcher, node_kind::QUEUE_CONSUMER, "queue_consumer:",
                              module_id, repo);
}

ExtractorOutput extract_queue_producers(std::string_view text, NodeId module_id, RepoId repo) {
    static const PatternSet matcher = make_table_pattern_set(producer_rows, PatternStart::WholeWord);
    return extract_queue_rows(text, producer_rows, matcher, node_kind::QUEUE_PRODUCER, "queue_producer:",
                              module_id, repo);
}

std::vector<std::string_view> queue_consumer_triggers() { return table_patterns(consumer_rows); }

std::vector<std::string_view> queue_producer_triggers() { return table_patterns(producer_rows); }

}  // namespace tarnwick
