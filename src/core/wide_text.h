// Wide text of system interfaces (Windows' UTF-16, the C library's UTF-32)
// as the UTF-8 the rest of the program uses.
#pragma once

#include <string>

namespace hv {

// The UTF-8 text of a NUL-terminated wide string: empty for a null pointer,
// an empty string or text that cannot be converted (a lone surrogate, a value
// above U+10FFFF).
std::string WideToUtf8(const wchar_t* text);

}  // namespace hv
