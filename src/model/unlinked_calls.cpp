#include "model/unlinked_calls.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace tarnwick {
namespace {

std::string_view text_at(const UnlinkedCalls& calls, std::uint32_t index) {
    const std::size_t start = index == 0 ? 0 : calls.text_ends[index - 1];
    return std::string_view(calls.text_bytes).substr(start, calls.text_ends[index] - start);
}

std::uint32_t push_text(UnlinkedCalls& calls, std::string_view text) {
    // Half a billion distinct texts would take more memory than a build
    // has; fail loudly rather than wrap.
    if (calls.text_ends.size() >= max_unlinked_call_texts) throw std::length_error("too many call texts");
    calls.text_bytes.append(text);
    calls.text_ends.push_back(calls.text_bytes.size());
    return static_cast<std::uint32_t>(calls.text_ends.size() - 1);
}

bool same_call(const UnlinkedCallView& a, const UnlinkedCallView& b) {
    return a.caller == b.caller && a.form == b.form && a.first == b.first && a.second == b.second;
}

}  // namespace

bool operator==(const UnlinkedCalls& a, const UnlinkedCalls& b) {
    if (a.entries.size() != b.entries.size()) return false;
    for (std::size_t at = 0; at < a.entries.size(); ++at) {
        if (!same_call(unlinked_call_at(a, at), unlinked_call_at(b, at))) return false;
    }
    return true;
}

UnlinkedCallView unlinked_call_at(const UnlinkedCalls& calls, std::size_t at) {
    return entry_view(calls, calls.entries[at]);
}

UnlinkedCallView entry_view(const UnlinkedCalls& calls, const UnlinkedCalls::Entry& entry) {
    return {entry.caller, static_cast<std::uint8_t>(entry.form), text_at(calls, entry.first), text_at(calls, entry.second)};
}

void append_unlinked_call(UnlinkedCalls& calls, const UnlinkedCallView& call) {
    if (calls.text_ends.empty()) push_text(calls, {});
    UnlinkedCalls::Entry entry{call.caller, push_text(calls, call.first), 0, call.form};
    if (call.form >= 3) entry.second = push_text(calls, call.second);
    calls.entries.push_back(entry);
}

namespace {

std::uint64_t text_hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

std::uint32_t hash_tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// At most three quarters of the slots are used; a power of two of them.
std::size_t slots_for(std::size_t texts) {
    std::size_t slots = 16;
    while (slots - slots / 4 < texts) slots *= 2;
    return slots;
}

// The slot holding a text equal to `text` (hash being its hash), or the
// empty slot where it would go.
UnlinkedCallInterner::Slot& slot_for(const UnlinkedCalls& calls, UnlinkedCallInterner& interner,
                                     std::string_view text, std::uint64_t hash) {
    const std::uint32_t tag = hash_tag(hash);
    const std::size_t mask = interner.slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        UnlinkedCallInterner::Slot& slot = interner.slots[at];
        if (slot.text == 0 || (slot.tag == tag && text_at(calls, slot.text - 1) == text)) return slot;
    }
}

// Makes room for one more text: the table doubles, each text placed again.
void grow_for_one_more(const UnlinkedCalls& calls, UnlinkedCallInterner& interner) {
    const std::size_t slots = interner.slots.size();
    if (interner.used + 1 <= slots - slots / 4) return;
    std::vector<UnlinkedCallInterner::Slot> old(std::max<std::size_t>(slots * 2, 16));
    old.swap(interner.slots);
    for (const UnlinkedCallInterner::Slot& held : old) {
        if (held.text == 0) continue;
        const std::string_view text = text_at(calls, held.text - 1);
        slot_for(calls, interner, text, text_hash(text)) = held;
    }
}

// The index of the text equal to `text`, pushed onto the list when it holds
// none yet.
std::uint32_t intern_text(UnlinkedCalls& calls, UnlinkedCallInterner& interner, std::string_view text) {
    grow_for_one_more(calls, interner);
    const std::uint64_t hash = text_hash(text);
    UnlinkedCallInterner::Slot& slot = slot_for(calls, interner, text, hash);
    if (slot.text == 0) {
        slot = UnlinkedCallInterner::Slot{push_text(calls, text) + 1, hash_tag(hash)};
        ++interner.used;
    }
    return slot.text - 1;
}

}  // namespace

UnlinkedCallInterner unlinked_call_interner(const UnlinkedCalls& calls, std::size_t more_texts) {
    UnlinkedCallInterner interner;
    interner.slots.resize(slots_for(calls.text_ends.size() + more_texts));
    // A text the list holds twice (a decoded list copies its texts as they
    // are) is found as its first copy.
    for (std::size_t index = 0; index < calls.text_ends.size(); ++index) {
        const std::string_view text = text_at(calls, static_cast<std::uint32_t>(index));
        const std::uint64_t hash = text_hash(text);
        UnlinkedCallInterner::Slot& slot = slot_for(calls, interner, text, hash);
        if (slot.text != 0) continue;
        slot = UnlinkedCallInterner::Slot{static_cast<std::uint32_t>(index) + 1, hash_tag(hash)};
        ++interner.used;
    }
    return interner;
}

void append_interned_call(UnlinkedCalls& calls, UnlinkedCallInterner& interner, const UnlinkedCallView& call) {
    if (calls.text_ends.empty()) intern_text(calls, interner, {});
    UnlinkedCalls::Entry entry{call.caller, intern_text(calls, interner, call.first), 0, call.form};
    if (call.form >= 3) entry.second = intern_text(calls, interner, call.second);
    calls.entries.push_back(entry);
}

void append_interned_calls(UnlinkedCalls& calls, UnlinkedCallInterner& interner, const UnlinkedCalls& from) {
    // Text i of `from` is text mapped[i] - 1 of `calls` once it was looked up.
    std::vector<std::uint32_t>& mapped = interner.mapped;
    mapped.assign(from.text_ends.size(), 0);
    const auto map = [&](std::uint32_t text) {
        if (mapped[text] == 0) mapped[text] = intern_text(calls, interner, text_at(from, text)) + 1;
        return mapped[text] - 1;
    };
    for (const UnlinkedCalls::Entry& entry : from.entries) {
        if (calls.text_ends.empty()) intern_text(calls, interner, {});
        UnlinkedCalls::Entry copy{entry.caller, map(entry.first), 0, entry.form};
        if (entry.form >= 3) copy.second = map(entry.second);
        calls.entries.push_back(copy);
    }
}

void release_unlinked_call_room(UnlinkedCalls& calls) {
    calls.entries.shrink_to_fit();
    calls.text_bytes.shrink_to_fit();
    calls.text_ends.shrink_to_fit();
}

}  // namespace tarnwick
