// The receiver text kept for a ComplexReceiverCall.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

// A chain of n calls (a.b().b().b()...) has n receivers that are ever longer
// prefixes of the chain, so keeping each whole adds up to n*n/2 bytes: one
// 400 KB line would need tens of gigabytes. Receivers are kept as written up
// to this many bytes and cut at a UTF-8 character boundary beyond it.
inline constexpr std::size_t max_receiver_text_bytes = 256;

std::string receiver_text(std::string_view text);

}  // namespace tarnwick
