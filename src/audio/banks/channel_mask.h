#pragma once
// Speaker masks for a plain channel count, shared by the bank reader, the
// media readers and the mixer. Header-only so the media readers need not link
// the bank library.
#include <cstdint>

namespace hv::audio {

// The conventional speaker mask of a channel count: 1 centre, 2 front pair,
// 3 front pair + centre, 4 quad, 5 quad + centre, 6 5.1, 7 and 8 with the side
// pair. Any other count (0, 9 and above) has no default and gives 0.
constexpr uint32_t ChannelMaskForCount(uint32_t channels) {
  constexpr uint32_t kMasks[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x637, 0x63F};
  return channels < 9 ? kMasks[channels] : 0;
}

}  // namespace hv::audio
