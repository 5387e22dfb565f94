/*
 * Walks the bytes once. Runs of ASCII are skipped eight bytes at a time; otherwise the lead byte
 * gives the sequence length and the allowed range of the second byte, and every later byte of the
 * sequence must lie in 0x80..0xBF.
 */
#include "store/utf8_check.h"

#include <cstdint>
#include <cstring>

namespace tarnwick {

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Fast path over ASCII, eight bytes at a time.
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const std::uint8_t b0 = p[i];
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        // 0xC0 and 0xC1 fall through to the final branch and are refused, since they could only
        // begin overlong forms. E0 with a second byte of at least A0, and F0 with at least 90,
        // refuse overlong three- and four-byte forms, and F4 capped at 8F stays at or below
        // U+10FFFF.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 == 0xE0) {
            len = 3, lo = 0xA0;
        } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
            len = 3;
        } else if (b0 == 0xED) {
            len = 3, hi = 0x9F;  // no surrogates
        } else if (b0 == 0xF0) {
            len = 4, lo = 0x90;
        } else if (b0 >= 0xF1 && b0 <= 0xF3) {
            len = 4;
        } else if (b0 == 0xF4) {
            len = 4, hi = 0x8F;
        } else {
            return false;
        }
        // A sequence cut short by the end of the input is refused.
        if (i + len > n) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace tarnwick
