#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarnwick {

// A hash map from integer keys (node ids) to values, for the tables a graph
// is navigated by: hundreds of thousands of entries, looked up at every step
// of linking and merged file by file.
//
// The entries sit in one vector in the order they were inserted; a table of
// 8-byte slots (entry position, hash bits) finds them by open addressing.
// Against std::unordered_map, which this follows in interface: two
// allocations per growth instead of one per entry, a lookup reads adjacent
// slots and then one entry, iteration runs over one array, and freeing the
// map frees two blocks. Iteration order is insertion order (an erasure moves
// the last entry into the freed place).
//
// Unlike std::unordered_map's, references and iterators to entries are valid
// only until the next insertion or erasure, and an entry's key is not const
// (entries move): it must not be changed through them.
template <class Key, class Value>
class FlatMap {
    static_assert(std::is_integral_v<Key>, "FlatMap keys are integers");

public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = std::pair<Key, Value>;
    using size_type = std::size_t;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    FlatMap() = default;
    FlatMap(std::initializer_list<value_type> entries) {
        reserve(entries.size());
        for (const value_type& entry : entries) insert_or_assign(entry.first, entry.second);
    }

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    size_type size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    iterator find(Key key) { return entries_.begin() + static_cast<std::ptrdiff_t>(position_of(key)); }
    const_iterator find(Key key) const {
        return entries_.begin() + static_cast<std::ptrdiff_t>(position_of(key));
    }
    bool contains(Key key) const { return position_of(key) != entries_.size(); }
    size_type count(Key key) const { return contains(key) ? 1 : 0; }

    Value& at(Key key) { return const_cast<Value&>(std::as_const(*this).at(key)); }
    const Value& at(Key key) const {
        const std::size_t position = position_of(key);
        if (position == entries_.size()) throw std::out_of_range("FlatMap::at: no such key");
        return entries_[position].second;
    }

    Value& operator[](Key key) { return try_emplace(key).first->second; }

    template <class... Args>
    std::pair<iterator, bool> try_emplace(Key key, Args&&... args) {
        const auto [slot, found] = slot_for_insert(key);
        if (found) return {entries_.begin() + slots_[slot].entry, false};
        return {append_at(slot, key, Value(std::forward<Args>(args)...)), true};
    }

    template <class V>
    std::pair<iterator, bool> insert_or_assign(Key key, V&& value) {
        const auto [slot, found] = slot_for_insert(key);
        if (found) {
            auto at = entries_.begin() + slots_[slot].entry;
            at->second = std::forward<V>(value);
            return {at, false};
        }
        return {append_at(slot, key, Value(std::forward<V>(value))), true};
    }

    std::pair<iterator, bool> insert(value_type entry) {
        return try_emplace(entry.first, std::move(entry.second));
    }

    template <class V>
    std::pair<iterator, bool> emplace(Key key, V&& value) {
        return try_emplace(key, std::forward<V>(value));
    }

    size_type erase(Key key) {
        const std::size_t position = position_of(key);
        if (position == entries_.size()) return 0;
        if (slots_.empty()) rebuild_slots(slots_for(entries_.size()));
        remove_entry(position);
        return 1;
    }

    void clear() {
        entries_.clear();
        for (Slot& slot : slots_) slot = Slot{};
    }

    // Room for `count` entries without growing either block.
    void reserve(size_type count) {
        entries_.reserve(count);
        if (slots_for(count) > slots_.size()) rebuild_slots(slots_for(count));
    }
    void rehash(size_type count) { reserve(count); }

    // Gives back the room the entries grew into and the table of slots, for
    // a map that now waits to be iterated or merged: until the next insertion
    // builds the table again, a lookup reads the entries one by one.
    void shrink_to_entries() {
        entries_.shrink_to_fit();
        std::vector<Slot>().swap(slots_);
    }

    // As std::unordered_map::merge: the entries of `other` whose keys this
    // map lacks move here; the others stay in `other`.
    void merge(FlatMap& other) {
        if (other.empty()) return;
        // Grown by doubling: a map merged from many small ones must not be
        // copied whole for each.
        const std::size_t needed = size() + other.size();
        if (needed > entries_.capacity()) entries_.reserve(std::max(needed, entries_.capacity() * 2));
        if (!slots_hold(needed)) rebuild_slots(slots_for(needed));
        std::vector<value_type> kept;
        // The slots an entry lands on are scattered over a table that can be
        // megabytes long: each one is fetched a few entries ahead of its use.
        constexpr std::size_t ahead = 8;
        for (std::size_t at = 0; at < other.entries_.size(); ++at) {
            if (at + ahead < other.entries_.size()) {
                __builtin_prefetch(&slots_[mixed(other.entries_[at + ahead].first) & mask()]);
            }
            value_type& entry = other.entries_[at];
            const auto [slot, found] = slot_for_insert(entry.first);
            if (found) {
                kept.push_back(std::move(entry));
            } else {
                append_at(slot, entry.first, std::move(entry.second));
            }
        }
        other.replace_entries(std::move(kept));
    }

    // Removes every entry `remove` holds for; `remove` sees the map whole.
    template <class Pred>
    size_type erase_where(Pred remove) {
        std::vector<char> gone(entries_.size(), 0);
        size_type count = 0;
        for (std::size_t at = 0; at < entries_.size(); ++at) {
            const value_type& entry = entries_[at];
            if (remove(entry)) {
                gone[at] = 1;
                ++count;
            }
        }
        if (count == 0) return 0;
        std::size_t next = 0;
        for (std::size_t at = 0; at < entries_.size(); ++at) {
            if (gone[at]) continue;
            if (next != at) entries_[next] = std::move(entries_[at]);
            ++next;
        }
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(next), entries_.end());
        if (!slots_.empty()) rebuild_slots(slots_.size());
        return count;
    }

    // Equal when both hold the same keys with equal values, in any order.
    bool operator==(const FlatMap& other) const {
        if (size() != other.size()) return false;
        for (const value_type& entry : entries_) {
            const auto found = other.find(entry.first);
            if (found == other.end() || !(found->second == entry.second)) return false;
        }
        return true;
    }

private:
    static constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();
    struct Slot {
        std::uint32_t entry = kEmpty;
        std::uint32_t tag = 0;
    };

    // Node ids are hashes already, but tests and other callers use small
    // numbers; the mix spreads both over the table.
    static std::uint64_t mixed(Key key) {
        auto h = static_cast<std::uint64_t>(key);
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        return h;
    }
    static std::uint32_t tag_of(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }

    // At most three quarters of the slots are used; a power of two of them.
    static std::size_t slots_for(std::size_t count) {
        std::size_t slots = 8;
        while (slots - slots / 4 < count) slots *= 2;
        return slots;
    }

    std::size_t mask() const { return slots_.size() - 1; }

    // Whether the table holds `count` entries within its load limit, as
    // slots_for(count) <= slots_.size() but without its loop: the table is
    // empty or a power of two of slots of at least 8.
    bool slots_hold(std::size_t count) const { return count <= slots_.size() - slots_.size() / 4; }

    // The entry's position, or size() when the key is absent.
    std::size_t position_of(Key key) const {
        if (slots_.empty()) {
            std::size_t position = 0;
            while (position < entries_.size() && entries_[position].first != key) ++position;
            return position;
        }
        const std::uint64_t h = mixed(key);
        const std::uint32_t tag = tag_of(h);
        for (std::size_t at = h & mask();; at = (at + 1) & mask()) {
            const Slot& slot = slots_[at];
            if (slot.entry == kEmpty) return entries_.size();
            if (slot.tag == tag && entries_[slot.entry].first == key) return slot.entry;
        }
    }

    // The slot holding `key` (found), or the empty slot it would go into,
    // after growing the table when one more entry would overfill it.
    std::pair<std::size_t, bool> slot_for_insert(Key key) {
        if (!slots_hold(entries_.size() + 1)) rebuild_slots(slots_for(entries_.size() + 1));
        const std::uint64_t h = mixed(key);
        const std::uint32_t tag = tag_of(h);
        for (std::size_t at = h & mask();; at = (at + 1) & mask()) {
            const Slot& slot = slots_[at];
            if (slot.entry == kEmpty) return {at, false};
            if (slot.tag == tag && entries_[slot.entry].first == key) return {at, true};
        }
    }

    iterator append_at(std::size_t slot, Key key, Value value) {
        if (entries_.size() >= kEmpty) throw std::length_error("FlatMap: too many entries");
        slots_[slot] = Slot{static_cast<std::uint32_t>(entries_.size()), tag_of(mixed(key))};
        entries_.emplace_back(key, std::move(value));
        return entries_.end() - 1;
    }

    void rebuild_slots(std::size_t count) {
        slots_.assign(count, Slot{});
        for (std::size_t position = 0; position < entries_.size(); ++position) {
            const std::uint64_t h = mixed(entries_[position].first);
            std::size_t at = h & mask();
            while (slots_[at].entry != kEmpty) at = (at + 1) & mask();
            slots_[at] = Slot{static_cast<std::uint32_t>(position), tag_of(h)};
        }
    }

    void replace_entries(std::vector<value_type> entries) {
        entries_ = std::move(entries);
        if (entries_.empty()) {
            for (Slot& slot : slots_) slot = Slot{};
        } else {
            rebuild_slots(std::max(slots_.size(), slots_for(entries_.size())));
        }
    }

    std::size_t slot_of_position(std::size_t position) const {
        const std::uint64_t h = mixed(entries_[position].first);
        std::size_t at = h & mask();
        while (slots_[at].entry != position) at = (at + 1) & mask();
        return at;
    }

    // Empties the slot of `position` by shifting later slots of its run back
    // (no tombstones), then moves the last entry into the freed position.
    void remove_entry(std::size_t position) {
        std::size_t hole = slot_of_position(position);
        for (std::size_t next = (hole + 1) & mask(); slots_[next].entry != kEmpty; next = (next + 1) & mask()) {
            const std::size_t home = mixed(entries_[slots_[next].entry].first) & mask();
            // The slot may move back into the hole when its home does not lie
            // in the cyclic range (hole, next].
            const bool home_after_hole = ((next - home) & mask()) < ((next - hole) & mask());
            if (home_after_hole) continue;
            slots_[hole] = slots_[next];
            hole = next;
        }
        slots_[hole] = Slot{};
        const std::size_t last = entries_.size() - 1;
        if (position != last) {
            slots_[slot_of_position(last)].entry = static_cast<std::uint32_t>(position);
            entries_[position] = std::move(entries_[last]);
        }
        entries_.pop_back();
    }

    std::vector<value_type> entries_;
    std::vector<Slot> slots_;
};

template <class Key, class Value, class Pred>
typename FlatMap<Key, Value>::size_type erase_if(FlatMap<Key, Value>& map, Pred remove) {
    return map.erase_where(remove);
}

}  // namespace tarnwick
