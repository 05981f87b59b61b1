/*
 * Writes a UI layout as header, string table, elements, animations, an optional extra block and
 * the data area. The parts before the data have fixed entry sizes, so WriteUilb computes their
 * positions up front, then builds the data to learn its inner offsets, and writes the file in one
 * run without patching.
 */
#include "support/anim/byte_writer.h"
#include "support/ui/ui_writers.h"

namespace hv::test::ui {

UilbWritten WriteUilb(const UilbSpec& fixture) {
  using anim::ByteWriter;
  UilbWritten out;
  const std::uint64_t s = fixture.strings.size();
  const std::uint64_t e = fixture.elements.size();
  const std::uint64_t a = fixture.animations.size();
  out.stringTable = 48;
  out.elementTable = out.stringTable + 8 * s;
  // The entry sizes 100 and 20 must match the loops below. One string, two elements and one
  // animation give elements at 56, animations at 256, and the extra block or the data at 276.
  const std::uint64_t animationTable = out.elementTable + 100 * e;
  const std::uint64_t extraBlock = animationTable + 20 * a;
  out.dataBase = extraBlock + (fixture.extraValue ? 32 : 0);

  ByteWriter data;
  std::vector<std::uint32_t> stringAt;
  for (const std::string& text : fixture.strings) {
    stringAt.push_back(static_cast<std::uint32_t>(data.Tell()));
    data.CString(text);
  }
  std::vector<std::uint32_t> listAt;
  for (const UilbElementSpec& element : fixture.elements) {
    // An element without animations still gets an offset, with a count of 0 beside it.
    listAt.push_back(static_cast<std::uint32_t>(data.Tell()));
    for (std::uint16_t index : element.animationNameIndices) data.U16(index);
  }
  // Aligns the name table relative to the data base, which itself needn't be a multiple of 8.
  data.Align(8);
  out.nameTable = data.Tell();
  for (std::uint64_t code : fixture.names) data.U64(code);

  ByteWriter file;
  file.Tag("UILB");
  file.Zeros(4);
  file.U16(static_cast<std::uint16_t>(e));
  file.U16(static_cast<std::uint16_t>(a));
  file.Zeros(4);
  file.U16(static_cast<std::uint16_t>(fixture.names.size()));
  file.U16(static_cast<std::uint16_t>(s));
  file.U32(static_cast<std::uint32_t>(out.elementTable));
  file.U32(static_cast<std::uint32_t>(animationTable));
  // The offset and the 32 bytes added to the data base hang on the same condition as the block
  // written below; the three must agree.
  file.U32(fixture.extraValue ? static_cast<std::uint32_t>(extraBlock) : 0xFFFFFFFFu);
  file.Zeros(4);
  file.U32(static_cast<std::uint32_t>(out.nameTable));
  file.U32(static_cast<std::uint32_t>(out.stringTable));
  file.U32(static_cast<std::uint32_t>(out.dataBase));
  for (std::size_t i = 0; i < s; ++i) {
    file.U32(static_cast<std::uint32_t>(fixture.strings[i].size() + 1));
    file.U32(stringAt[i]);
  }
  for (std::size_t i = 0; i < e; ++i) {
    const UilbElementSpec& element = fixture.elements[i];
    file.U16(0);
    file.U16(element.modelPathIndex);
    // Puts the position at +44 of the element.
    file.Zeros(40);
    file.F32(element.position.x);
    file.F32(element.position.y);
    file.F32(element.position.z);
    file.Zeros(36);
    file.U32(listAt[i]);
    file.U16(static_cast<std::uint16_t>(element.animationNameIndices.size()));
    file.U16(0);
  }
  for (const UilbAnimationSpec& animation : fixture.animations) {
    file.U16(animation.nameIndex);
    file.U16(animation.firstPathIndex);
    file.U16(animation.secondPathIndex);
    file.Zeros(10);
    file.F32(animation.speed);
  }
  if (fixture.extraValue) {
    // The value sits in the last 4 bytes of the 32-byte block.
    file.Zeros(28);
    file.F32(*fixture.extraValue);
  }
  file.Bytes(data.bytes);
  out.bytes = std::move(file.bytes);
  return out;
}

}  // namespace hv::test::ui
