#include "model/unlinked_calls.h"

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

std::size_t UnlinkedCallInterner::Hash::operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
}

std::size_t UnlinkedCallInterner::Hash::operator()(std::uint32_t index) const {
    return (*this)(text_at(*calls, index));
}

bool UnlinkedCallInterner::Equal::operator()(std::string_view a, std::uint32_t b) const {
    return a == text_at(*calls, b);
}

UnlinkedCallInterner unlinked_call_interner(const UnlinkedCalls& calls) {
    UnlinkedCallInterner interner{
        std::unordered_set<std::uint32_t, UnlinkedCallInterner::Hash, UnlinkedCallInterner::Equal>(
            calls.text_ends.size(), UnlinkedCallInterner::Hash{&calls}, UnlinkedCallInterner::Equal{&calls})};
    for (std::size_t index = 0; index < calls.text_ends.size(); ++index) {
        interner.known.insert(static_cast<std::uint32_t>(index));
    }
    return interner;
}

namespace {

std::uint32_t intern_text(UnlinkedCalls& calls, UnlinkedCallInterner& interner, std::string_view text) {
    if (const auto found = interner.known.find(text); found != interner.known.end()) return *found;
    const std::uint32_t index = push_text(calls, text);
    interner.known.insert(index);
    return index;
}

}  // namespace

void append_interned_call(UnlinkedCalls& calls, UnlinkedCallInterner& interner, const UnlinkedCallView& call) {
    if (calls.text_ends.empty()) interner.known.insert(push_text(calls, {}));
    UnlinkedCalls::Entry entry{call.caller, intern_text(calls, interner, call.first), 0, call.form};
    if (call.form >= 3) entry.second = intern_text(calls, interner, call.second);
    calls.entries.push_back(entry);
}

void release_unlinked_call_room(UnlinkedCalls& calls) {
    calls.entries.shrink_to_fit();
    calls.text_bytes.shrink_to_fit();
    calls.text_ends.shrink_to_fit();
}

}  // namespace tarnwick
