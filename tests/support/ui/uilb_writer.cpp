#include "support/anim/byte_writer.h"
#include "support/ui/ui_writers.h"

namespace hv::test::ui {

UilbWritten WriteUilb(const UilbSpec& spec) {
  using anim::ByteWriter;
  UilbWritten out;
  const std::uint64_t s = spec.strings.size();
  const std::uint64_t e = spec.elements.size();
  const std::uint64_t a = spec.animations.size();
  out.stringTable = 48;
  out.elementTable = out.stringTable + 8 * s;
  const std::uint64_t animationTable = out.elementTable + 100 * e;
  const std::uint64_t extraBlock = animationTable + 20 * a;
  out.dataBase = extraBlock + (spec.extraValue ? 32 : 0);

  ByteWriter data;
  std::vector<std::uint32_t> stringAt;
  for (const std::string& text : spec.strings) {
    stringAt.push_back(static_cast<std::uint32_t>(data.Tell()));
    data.CString(text);
  }
  std::vector<std::uint32_t> listAt;
  for (const UilbElementSpec& element : spec.elements) {
    listAt.push_back(static_cast<std::uint32_t>(data.Tell()));
    for (std::uint16_t index : element.animationNameIndices) data.U16(index);
  }
  data.Align(8);
  out.nameTable = data.Tell();
  for (std::uint64_t code : spec.names) data.U64(code);

  ByteWriter file;
  file.Tag("UILB");
  file.Zeros(4);
  file.U16(static_cast<std::uint16_t>(e));
  file.U16(static_cast<std::uint16_t>(a));
  file.Zeros(4);
  file.U16(static_cast<std::uint16_t>(spec.names.size()));
  file.U16(static_cast<std::uint16_t>(s));
  file.U32(static_cast<std::uint32_t>(out.elementTable));
  file.U32(static_cast<std::uint32_t>(animationTable));
  file.U32(spec.extraValue ? static_cast<std::uint32_t>(extraBlock) : 0xFFFFFFFFu);
  file.Zeros(4);
  file.U32(static_cast<std::uint32_t>(out.nameTable));
  file.U32(static_cast<std::uint32_t>(out.stringTable));
  file.U32(static_cast<std::uint32_t>(out.dataBase));
  for (std::size_t i = 0; i < s; ++i) {
    file.U32(static_cast<std::uint32_t>(spec.strings[i].size() + 1));
    file.U32(stringAt[i]);
  }
  for (std::size_t i = 0; i < e; ++i) {
    const UilbElementSpec& element = spec.elements[i];
    file.U16(0);
    file.U16(element.modelPathIndex);
    file.Zeros(40);
    file.F32(element.position.x);
    file.F32(element.position.y);
    file.F32(element.position.z);
    file.Zeros(36);
    file.U32(listAt[i]);
    file.U16(static_cast<std::uint16_t>(element.animationNameIndices.size()));
    file.U16(0);
  }
  for (const UilbAnimationSpec& animation : spec.animations) {
    file.U16(animation.nameIndex);
    file.U16(animation.firstPathIndex);
    file.U16(animation.secondPathIndex);
    file.Zeros(10);
    file.F32(animation.speed);
  }
  if (spec.extraValue) {
    file.Zeros(28);
    file.F32(*spec.extraValue);
  }
  file.Bytes(data.bytes);
  out.bytes = std::move(file.bytes);
  return out;
}

}  // namespace hv::test::ui
