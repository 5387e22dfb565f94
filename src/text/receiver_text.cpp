#include "text/receiver_text.h"

namespace tarnwick {

std::string receiver_text(std::string_view text) {
    if (text.size() <= max_receiver_text_bytes) return std::string(text);
    std::size_t cut = max_receiver_text_bytes;
    // Step back over continuation bytes so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut));
}

}  // namespace tarnwick
