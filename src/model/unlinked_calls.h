// Calls not linked, in a compact form: one 16-byte entry per call whose texts
// are indexes into one list of texts, each distinct text held once when it is
// interned. A large build holds over a million calls until its groups are
// linked, and keeps those left unlinked until the graph is stored: as Calls
// (a caller and two strings, 80 bytes each) they were a sizeable share of the
// build's peak. A fresh parse's calls wait for linking in this form, and the
// graph keeps its unlinked calls in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/records.h"

namespace tarnwick {

inline constexpr std::size_t max_unlinked_call_texts = std::size_t{1} << 29;

struct UnlinkedCalls {
    // 16 bytes: a list holds at most max_unlinked_call_texts texts.
    struct Entry {
        NodeId caller = 0;
        std::uint32_t first = 0;       // text of the name (forms 0 to 2) or of the base / receiver
        std::uint32_t second : 29 = 0;  // text of the name (forms 3 and 4); 0 for the others
        std::uint32_t form : 3 = 0;     // the CallQualifier's alternative index
    };
    static_assert(sizeof(Entry) == 16);
    std::vector<Entry> entries;
    // The texts, one after the other; text i ends at text_ends[i]. Text 0 is
    // the empty text once any call is held.
    std::string text_bytes;
    std::vector<std::size_t> text_ends;
};

// Equal when they hold the same calls in the same order, however the texts
// are laid out.
bool operator==(const UnlinkedCalls& a, const UnlinkedCalls& b);

// One call as its pieces; second is empty for forms 0 to 2.
struct UnlinkedCallView {
    NodeId caller = 0;
    std::uint8_t form = 0;
    std::string_view first;
    std::string_view second;
};

inline std::size_t unlinked_call_count(const UnlinkedCalls& calls) { return calls.entries.size(); }
inline bool has_unlinked_calls(const UnlinkedCalls& calls) { return !calls.entries.empty(); }
UnlinkedCallView unlinked_call_at(const UnlinkedCalls& calls, std::size_t at);
UnlinkedCallView entry_view(const UnlinkedCalls& calls, const UnlinkedCalls::Entry& entry);

// Appends one call, its texts copied as they are (a decoder's way: no lookup
// per text).
void append_unlinked_call(UnlinkedCalls& calls, const UnlinkedCallView& call);

// Looks texts up among those a list already holds, so that each distinct
// text is held once; lives only while calls are appended to that one list.
// An open-addressing table of the texts' indexes in one block: no allocation
// per text, and a text is hashed once whether it is found or added.
struct UnlinkedCallInterner {
    struct Slot {
        std::uint32_t text = 0;  // the text's index plus one; 0 for an empty slot
        std::uint32_t tag = 0;   // the high half of the text's hash
    };
    std::vector<Slot> slots;  // a power of two of them, at most three quarters used
    std::size_t used = 0;
    std::vector<std::uint32_t> mapped;  // room for append_interned_calls
};

// An interner over the texts `calls` already holds, with room for
// `more_texts` new ones before its table grows.
UnlinkedCallInterner unlinked_call_interner(const UnlinkedCalls& calls, std::size_t more_texts = 0);

// Appends one call, each of its texts held once.
void append_interned_call(UnlinkedCalls& calls, UnlinkedCallInterner& interner, const UnlinkedCallView& call);

// Appends every call of `from` in order, as append_interned_call does one by
// one, but each distinct text of `from` is looked up once.
void append_interned_calls(UnlinkedCalls& calls, UnlinkedCallInterner& interner, const UnlinkedCalls& from);

// Gives back the room the lists grew into.
void release_unlinked_call_room(UnlinkedCalls& calls);

}  // namespace tarnwick
