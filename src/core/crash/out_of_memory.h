// The out-of-memory message: when an allocation failure ends the game while
// the system is nearly out of memory, the player is told so in their own
// language, with what to do about it.
#pragma once

#include <string>
#include <string_view>

namespace hv {

// The commit headroom (MemoryHeadroom::commitHeadroomMb) at or below which
// the message is shown.
inline constexpr double kOutOfMemoryBoxHeadroomMb = 400.0;

// Called by the crash handler's terminate path with its description of the
// exception in flight (" (C++ std::bad_alloc: std::bad_alloc)"). Shows an
// error box titled "Halvane" with OutOfMemoryText and waits for it, but only
// when the description names a "bad_alloc", the commit headroom is at most
// kOutOfMemoryBoxHeadroomMb and a video driver other than "offscreen" or
// "dummy" is running; otherwise does nothing. Never throws: a box that
// cannot be shown is left out.
void ShowOutOfMemoryBox(std::string_view description) noexcept;

// The message in the player's system language, in UTF-8: the language part
// of the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty
// ("pt_BR.UTF-8" -> "pt") picks one of 14 texts (Arabic, Chinese, Czech,
// German, Spanish, French, Italian, Japanese, Polish, Portuguese, Russian,
// Turkish, Ukrainian, English); every variant of a language shares its text,
// and "C", "POSIX", no setting or any other language give English.
std::string OutOfMemoryText();

}  // namespace hv
