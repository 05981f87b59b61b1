/*
 * Turns event specs into bytes in three layers, each calling the one below it: a packet image is
 * one packet, and a packet is a table followed by its blocks. Block offsets are stored relative to
 * the packet's own start, so a packet can be placed inside a larger buffer. FunctorInts stands
 * apart and builds the integer array that a caller puts into an EventSpec before writing it.
 */
#include "support/anim/event_block_writer.h"

namespace hv::test::anim {

std::size_t WriteEventBlock(ByteWriter& w, const EventSpec& e) {
  w.Align(4);
  const std::size_t b = w.Tell();
  w.U32(e.type);
  // The low six bits count the sections, so at most 63 fit, and the top two hold the encoding: 2
  // sections with encoding 1 give 0x42.
  w.U8(static_cast<std::uint8_t>((e.sections.size() & 63) | (static_cast<std::size_t>(e.encoding & 3) << 6)));
  w.U8(static_cast<std::uint8_t>(e.ints.size()));
  w.U8(static_cast<std::uint8_t>(e.floats.size()));
  w.U8(static_cast<std::uint8_t>(e.codes.size()));
  for (const auto& [start, end] : e.sections) {
    switch (e.encoding) {
      case 0:
        w.I32(start);
        w.I32(end);
        break;
      case 1:
        w.U16(static_cast<std::uint16_t>(start));
        w.U16(static_cast<std::uint16_t>(end));
        break;
      case 2:
        w.U8(static_cast<std::uint8_t>(start));
        w.U8(static_cast<std::uint8_t>(end));
        break;
      default: break;
    }
  }
  // The arrays start at (section bytes + 11) & 0x7FC from the block.
  const std::size_t width = e.encoding == 0 ? 8 : e.encoding == 1 ? 4 : e.encoding == 2 ? 2 : 0;
  // This is the 8 head bytes plus the section bytes, rounded up to 4. Three sections of encoding 2
  // take 6 bytes, (6 + 11) & 0x7FC = 16, so two zeros follow them.
  const std::size_t h = (e.sections.size() * width + 11) & 0x7FC;
  while (w.Tell() < b + h) w.U8(0);
  for (std::int32_t v : e.ints) w.I32(v);
  for (float v : e.floats) w.F32(v);
  for (std::uint64_t v : e.codes) w.U64(v);
  return b;
}

std::size_t WriteEventPacket(ByteWriter& w, std::uint32_t id, const std::vector<EventSpec>& events) {
  w.Align(4);
  const std::size_t l = w.Tell();
  w.U32(id);
  w.U16(static_cast<std::uint16_t>(events.size()));
  w.U16(0);
  const std::size_t table = w.Tell();
  w.Zeros(4 * events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    const std::size_t b = WriteEventBlock(w, events[i]);
    // Patched by position, because writing a block can move the buffer's storage.
    w.PatchU32(table + 4 * i, static_cast<std::uint32_t>(b - l));
  }
  return l;
}

std::vector<std::uint8_t> EventPacketBytes(std::uint32_t id, const std::vector<EventSpec>& events) {
  ByteWriter w;
  WriteEventPacket(w, id, events);
  return std::move(w.bytes);
}

std::vector<std::int32_t> FunctorInts(const std::vector<std::int32_t>& values,
                                      const std::vector<FunctorParamSpec>& params, TailForm form,
                                      std::uint32_t interpolated, std::uint16_t extraWord, std::int32_t length,
                                      std::uint16_t flags) {
  std::vector<std::int32_t> out = values;
  for (const FunctorParamSpec& p : params) {
    out.push_back(static_cast<std::int32_t>(p.code));
    out.push_back(static_cast<std::int32_t>((static_cast<std::uint32_t>(p.dataType) << 16) | p.valueIndex));
  }
  const std::uint32_t count = static_cast<std::uint32_t>(params.size());
  auto word = [&](std::uint32_t v) { out.push_back(static_cast<std::int32_t>(v)); };
  const std::uint32_t last = (static_cast<std::uint32_t>(flags) << 16) | 6;
  switch (form) {
    case TailForm::kTwo:
      word(2);
      word(last);
      break;
    case TailForm::kThree:
      // One parameter and no flags give the tail 0x00010005, 0x00010002, 6.
      word((count << 16) | 5);
      word((1u << 16) | 2);
      word(last);
      break;
    case TailForm::kFour:
      word(0x01000000u | ((interpolated & 0xFF) << 16) | extraWord);
      // `interpolated` must not exceed the parameter count, or this unsigned difference wraps.
      word(((count - interpolated) << 16) | 4);
      word((2u << 16) | 2);
      word(last);
      break;
    case TailForm::kFive:
      word(count << 16);
      word(0);
      word(static_cast<std::uint32_t>(length));
      word(4);
      word(last | (1u << 17));
      break;
  }
  return out;
}

}  // namespace hv::test::anim
