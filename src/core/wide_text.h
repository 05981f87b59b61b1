// Wide text of system interfaces (Windows' UTF-16, the C library's UTF-32)
// as the UTF-8 the rest of the program uses.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace hv {

// The UTF-8 text of a NUL-terminated wide string: empty for a null pointer,
// an empty string or text that cannot be converted (a lone surrogate, a value
// above U+10FFFF).
std::string WideToUtf8(const wchar_t* text);

// The wide text of UTF-8 `text`, whatever the C library's locale: UTF-16 where
// wchar_t has 16 bits (surrogate pairs above U+FFFF), UTF-32 otherwise. Each
// byte that starts no well-formed sequence (a stray continuation byte, a cut,
// overlong or surrogate sequence, a value above U+10FFFF) becomes U+FFFD, so
// a path's other characters come through.
std::wstring Utf8ToWide(std::string_view text);

// A path as wide text for interfaces that take wchar_t paths. Unlike
// path::wstring(), which throws for bytes the C library's locale cannot
// convert, a POSIX path's bytes are read as UTF-8 (see Utf8ToWide).
std::wstring PathToWide(const std::filesystem::path& path);

}  // namespace hv
