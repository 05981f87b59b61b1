// Bytes as hexadecimal text and back: two digits per byte, high nibble first.
// The release key travels as 64 digits, a signature as 128.
// Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hv::crypto {

// Exactly `n` bytes from `text`: white space (space, tab, LF, VT, FF, CR) is
// trimmed from both ends only; what remains must be exactly 2n digits of
// 0-9, a-f or A-F. Anything else gives no value. n = 0 with a text that is
// blank gives a present, empty value.
std::optional<std::string> HexDecode(std::string_view text, std::size_t n);

// The lower-case hexadecimal text of `size` bytes at `data` (null when size is 0).
std::string HexEncode(const void* data, std::size_t size);

}  // namespace hv::crypto
