// Writes event blocks and event packets, and builds the descriptor tails of
// functor ("ExecCommand") events.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "support/anim/byte_writer.h"

namespace hv::test::anim {

struct EventSpec {
  std::uint32_t type = 0;
  std::uint8_t encoding = 0;  // 0 i32 pairs, 1 i16, 2 i8, 3 none
  // Raw section words as stored (flag bit 30 included); with encoding 3 only
  // the count matters.
  std::vector<std::pair<std::int32_t, std::int32_t>> sections;
  std::vector<std::int32_t> ints;
  std::vector<float> floats;
  std::vector<std::uint64_t> codes;
};

// One block at the end of `w` (aligned to 4 first). Returns its offset.
std::size_t WriteEventBlock(ByteWriter& w, const EventSpec& e);

// A packet at the end of `w`: id, count, block offsets from the packet, then
// the blocks. Returns the packet's offset.
std::size_t WriteEventPacket(ByteWriter& w, std::uint32_t id, const std::vector<EventSpec>& events);

// The packet alone, starting at offset 0.
std::vector<std::uint8_t> EventPacketBytes(std::uint32_t id, const std::vector<EventSpec>& events);

struct FunctorParamSpec {
  std::uint32_t code = 0;
  std::uint16_t dataType = 0;
  std::uint16_t valueIndex = 0;
};

enum class TailForm { kTwo, kThree, kFour, kFive };

// The integer array of a functor event: `values`, the parameter pairs, then
// the descriptor tail of `form`. The first `interpolated` parameters are
// interpolated (four-word form only); `flags` go into the high half of the
// last word (bit 17 is set for the five-word form).
std::vector<std::int32_t> FunctorInts(const std::vector<std::int32_t>& values,
                                      const std::vector<FunctorParamSpec>& params, TailForm form,
                                      std::uint32_t interpolated = 0, std::uint16_t extraWord = 0,
                                      std::int32_t length = 0, std::uint16_t flags = 0);

}  // namespace hv::test::anim
