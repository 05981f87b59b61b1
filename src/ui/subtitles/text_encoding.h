// Subtitle texts are stored as UTF-8 or as Windows-1252; these tell them apart
// and convert the latter. Pure functions.
#pragma once

#include <string>
#include <string_view>

namespace hv {

// Structural UTF-8 check: lead bytes 0xC0..0xDF, 0xE0..0xEF and 0xF0..0xF7
// start sequences of 2, 3 and 4 bytes whose other bytes are 10xxxxxx; any other
// byte of 0x80 and above as a lead, and a sequence cut by the end, are invalid.
// Overlong forms and surrogates are not checked.
bool IsValidUtf8(std::string_view bytes);

// Each byte as one Windows-1252 character, written as UTF-8; the five bytes
// that code page leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for
// the code points of the same value.
std::string Windows1252ToUtf8(std::string_view bytes);

// The text as it is when IsValidUtf8 accepts it, else Windows1252ToUtf8.
std::string SubtitleTextToUtf8(std::string_view bytes);

}  // namespace hv
