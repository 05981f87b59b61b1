// Reading a window's pixels back from the X server, for tests that check
// what a window shows. Kept apart from the tests because Xlib's macros clash
// with GoogleTest's names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv::test {

// The window titled `title` on `display` as the X server holds it after all
// requests were handled: `width` x `height` pixels, each R, G, B in that
// order (8 bits each, rows top to bottom). False when the display cannot be
// opened, no such window exists or the image cannot be read.
bool ReadX11Window(const std::string& display, const char* title, std::uint32_t& width, std::uint32_t& height,
                   std::vector<std::uint8_t>& rgb);

}  // namespace hv::test
