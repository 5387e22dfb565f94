// Text scanner: Queue consumers and producers. Each table row names a
// framework's consume or produce call; a row fires when its pattern occurs
// (and, for rows with context words, one of them occurs anywhere), and makes
// one node named after the quoted queue name after the pattern's first
// occurrence, or after the framework when none is written.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "extractors/extractor_output.h"

namespace tarnwick {

enum class QueueFramework { Celery, Dramatiq, BullMQ, Sidekiq, Oban, Nats, RabbitMQ, Kafka, RedisList };

// "Celery", "Dramatiq", "BullMQ", "Sidekiq", "Oban", "Nats", "RabbitMQ",
// "Kafka", "RedisList".
std::string_view queue_framework_name(QueueFramework framework);

// The queue name quoted after the first occurrence of `pattern`: white space,
// then an optional "(" and white space, then a single- or double-quoted
// literal of 1 to 128 bytes (no escapes). None otherwise.
std::optional<std::string_view> queue_name_literal(std::string_view text, std::string_view pattern);

// QUEUE_CONSUMER "queue_consumer:{name}" / QUEUE_PRODUCER
// "queue_producer:{name}", Medium, one per distinct (name, framework).
ExtractorOutput extract_queue_consumers(std::string_view text, NodeId module_id, RepoId repo);
ExtractorOutput extract_queue_producers(std::string_view text, NodeId module_id, RepoId repo);

// The words without one of which the extractor of the same name finds
// nothing (case-sensitive), taken from its pattern table.
std::vector<std::string_view> queue_consumer_triggers();
std::vector<std::string_view> queue_producer_triggers();

}  // namespace tarnwick
