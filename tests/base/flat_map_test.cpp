#include "base/flat_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnwick {
namespace {

using Map = FlatMap<std::uint64_t, std::string>;

std::vector<std::uint64_t> keys_in_order(const Map& map) {
    std::vector<std::uint64_t> keys;
    for (const auto& [key, value] : map) keys.push_back(key);
    return keys;
}

// Every operation (shrinking included), thousands of times over keys that collide often (a small
// key range, sequential and hashed ids mixed), checked against
// std::unordered_map after each step; growth and erasure run through
// clustered slots.
TEST(FlatMap, AgreesWithUnorderedMapUnderRandomOperations) {
    std::mt19937_64 random(7);
    Map map;
    std::unordered_map<std::uint64_t, std::string> model;
    const auto some_key = [&] {
        const std::uint64_t small = random() % 300;
        return random() % 4 == 0 ? small * 0x9E3779B97F4A7C15ULL : small;
    };
    for (int step = 0; step < 20000; ++step) {
        const std::uint64_t key = some_key();
        const std::string value = std::to_string(random() % 1000);
        switch (random() % 6) {
            case 0: {
                const bool inserted = map.try_emplace(key, value).second;
                EXPECT_EQ(inserted, model.try_emplace(key, value).second);
                break;
            }
            case 1:
                map.insert_or_assign(key, value);
                model.insert_or_assign(key, value);
                break;
            case 2:
                map[key] += "x";
                model[key] += "x";
                break;
            case 3:
            case 4:
                EXPECT_EQ(map.erase(key), model.erase(key));
                break;
            default:
                if (random() % 50 == 0) {
                    map.clear();
                    model.clear();
                } else if (random() % 10 == 0) {
                    map.shrink_to_entries();
                }
        }
        ASSERT_EQ(map.size(), model.size()) << step;
    }
    for (std::uint64_t k = 0; k < 300; ++k) {
        for (const std::uint64_t key : {k, std::uint64_t{k * 0x9E3779B97F4A7C15ULL}}) {
            const auto found = model.find(key);
            ASSERT_EQ(map.contains(key), found != model.end()) << key;
            if (found != model.end()) { EXPECT_EQ(map.at(key), found->second); }
        }
    }
    std::unordered_map<std::uint64_t, std::string> iterated;
    for (const auto& [key, value] : map) EXPECT_TRUE(iterated.emplace(key, value).second);
    EXPECT_EQ(iterated, model);
}

TEST(FlatMap, IteratesInInsertionOrderAndErasureMovesTheLastEntry) {
    Map map;
    for (std::uint64_t key : {40u, 10u, 30u, 20u}) map.try_emplace(key, std::to_string(key));
    map.insert_or_assign(10, "ten");  // an existing key keeps its place
    EXPECT_EQ(keys_in_order(map), (std::vector<std::uint64_t>{40, 10, 30, 20}));
    EXPECT_EQ(map.at(10), "ten");
    map.erase(40);
    EXPECT_EQ(keys_in_order(map), (std::vector<std::uint64_t>{20, 10, 30}));
    EXPECT_EQ(map.at(20), "20");
    EXPECT_THROW((void)map.at(40), std::out_of_range);
    EXPECT_EQ(map.find(40), map.end());
}

TEST(FlatMap, MergeMovesOnlyTheKeysTheTargetLacks) {
    Map to{{1, "a"}, {2, "b"}};
    Map from{{2, "B"}, {3, "C"}, {4, "D"}};
    to.merge(from);
    EXPECT_EQ(keys_in_order(to), (std::vector<std::uint64_t>{1, 2, 3, 4}));
    EXPECT_EQ(to.at(2), "b");
    ASSERT_EQ(from.size(), 1u);
    EXPECT_EQ(from.at(2), "B");
    EXPECT_FALSE(from.contains(3));
}

// The predicate may look entries up in the map it erases from: it sees the
// map whole, whatever it already chose.
TEST(FlatMap, EraseIfDecidesOnTheWholeMap) {
    FlatMap<std::uint64_t, std::uint64_t> parents{{2, 1}, {3, 2}, {4, 3}, {5, 1}};
    const auto grandchild_of_one = [&](const auto& entry) {
        const auto parent = parents.find(entry.second);
        return parent != parents.end() && parent->second == 1;
    };
    EXPECT_EQ(erase_if(parents, grandchild_of_one), 1u);
    EXPECT_EQ(parents, (FlatMap<std::uint64_t, std::uint64_t>{{5, 1}, {4, 3}, {2, 1}}));
    EXPECT_NE(parents, (FlatMap<std::uint64_t, std::uint64_t>{{5, 1}, {4, 3}, {2, 2}}));
    for (std::uint64_t key : {2u, 4u, 5u}) EXPECT_TRUE(parents.contains(key));
    EXPECT_FALSE(parents.contains(3));
}

}  // namespace
}  // namespace tarnwick
