/*
 * Reads a UILB file into elements and animations that own their strings and name codes. Load
 * checks the header and the fixed-size tables first, then fills a temporary string table from
 * which the element and animation loops copy by index. Two allowances run through the call, one
 * for copied text and one for animation name list entries, and exceeding either ends the load.
 * FindAnimation searches the result by name.
 */
#include "formats/ui/uilb.h"

#include <utility>

#include "formats/pathcode/read_budget.h"
#include "formats/ui/ui_read.h"

namespace hv::ui {
namespace {

constexpr std::uint64_t kHeaderSize = 48;
constexpr std::uint64_t kElementSize = 100;
constexpr std::uint64_t kAnimationSize = 20;
constexpr std::uint32_t kNoBlock = 0xFFFFFFFF;
// Animation name list entries allowed per byte of the file, plus a slack:
// a list entry takes two bytes of its own in a well-formed file.
constexpr std::uint64_t kListEntriesPerByte = 2;
constexpr std::uint64_t kListSlack = std::uint64_t{1} << 16;
constexpr const char* kStringsTooLarge = "UILB strings too large for the file";

bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool UilbLayout::Load(ByteSpan bytes, std::string* error) {
  elements.clear();
  animations.clear();
  extraValue = 0.0f;

  const std::uint64_t size = bytes.size();
  if (size < kHeaderSize || ReadU32(bytes, 0) != kUilbMagic) return Fail(error, "not a UILB file");

  const std::uint64_t elementCount = ReadU16(bytes, 8);
  const std::uint64_t animationCount = ReadU16(bytes, 10);
  const std::uint64_t nameCount = ReadU16(bytes, 16);
  const std::uint64_t stringCount = ReadU16(bytes, 18);
  const std::uint64_t elementTable = ReadU32(bytes, 20);
  const std::uint64_t animationTable = ReadU32(bytes, 24);
  const std::uint32_t extraBlock = ReadU32(bytes, 28);
  const std::uint64_t nameTable = ReadU32(bytes, 36);  // from base
  const std::uint64_t stringTable = ReadU32(bytes, 40);
  const std::uint64_t base = ReadU32(bytes, 44);
  // With all four tables checked here, the loops below read their fixed-size records without
  // further checks. It also bounds the resize calls: there cannot be more elements than size /
  // 100.
  if (!SpanHas(size, stringTable, stringCount * 8) || !SpanHas(size, base + nameTable, nameCount * 8) ||
      !SpanHas(size, elementTable, elementCount * kElementSize) ||
      !SpanHas(size, animationTable, animationCount * kAnimationSize)) {
    return Fail(error, "UILB tables out of range");
  }

  // Every string copied, from the table and again into each element and
  // animation that names it, is charged to the text allowance first.
  ReadBudget text = detail::TextBudget(size);
  std::vector<std::string> strings(stringCount);
  for (std::uint64_t i = 0; i < stringCount; ++i) {
    const std::uint64_t maxLength = ReadU32LE(bytes.data() + stringTable + 8 * i);
    const std::uint64_t at = base + ReadU32LE(bytes.data() + stringTable + 8 * i + 4);
    if (!SpanHas(size, at, maxLength)) return Fail(error, "UILB string out of range");
    if (!detail::ReadText(bytes, at, maxLength, text, strings[i])) return Fail(error, kStringsTooLarge);
  }
  // False when the copy of string `index` does not fit the allowance.
  const auto copyString = [&](std::uint16_t index, std::string& out) {
    // An index past the table is no error and leaves `out` as it was, which is empty for the fresh
    // elements and animations below. The string count is 16 bits, so at most 65535 strings exist
    // and index 0xFFFF is past the table in every file.
    if (index >= strings.size()) return true;
    if (!text.Take(strings[index].size())) return false;
    out = strings[index];
    return true;
  };
  const auto nameAt = [&](std::uint64_t index) {
    return detail::ReadNameCode(bytes, base + nameTable, nameCount, index);
  };

  ReadBudget budget = ReadBudget::ForBytes(size, kListEntriesPerByte, kListSlack);
  elements.resize(elementCount);
  for (std::uint64_t i = 0; i < elementCount; ++i) {
    const std::uint64_t r = elementTable + kElementSize * i;
    UilbElement& element = elements[i];
    if (!copyString(ReadU16LE(bytes.data() + r + 2), element.modelPath)) return Fail(error, kStringsTooLarge);
    element.position = {ReadF32LE(bytes.data() + r + 44), ReadF32LE(bytes.data() + r + 48),
                        ReadF32LE(bytes.data() + r + 52)};
    const std::uint64_t listOffset = ReadU32LE(bytes.data() + r + 92);
    const std::uint64_t listLength = ReadU16LE(bytes.data() + r + 96);
    // Entries must end at or before the name table; both offsets are from
    // the data base, and the name table lies inside the file.
    std::uint64_t fitting = 0;
    // The test keeps the unsigned subtraction from wrapping. With nameTable 110 and listOffset
    // 100, five entries fit, so a listLength of 8 is cut to 5 rather than failing the load.
    if (listOffset + 2 <= nameTable) fitting = (nameTable - listOffset) / 2;
    const std::uint64_t count = listLength < fitting ? listLength : fitting;
    // Charged before the resize, so the allowance limits the memory as well as the reads.
    if (!budget.Take(count)) return Fail(error, "UILB animation lists too large");
    element.animationNames.resize(count);
    for (std::uint64_t j = 0; j < count; ++j) {
      // A name index out of range stores 0 instead of being skipped, so the later entries keep
      // their places in the list.
      element.animationNames[j] = nameAt(ReadU16LE(bytes.data() + base + listOffset + 2 * j));
    }
  }

  animations.resize(animationCount);
  for (std::uint64_t i = 0; i < animationCount; ++i) {
    const std::uint64_t r = animationTable + kAnimationSize * i;
    UilbAnimation& animation = animations[i];
    animation.name = nameAt(ReadU16LE(bytes.data() + r));
    if (!copyString(ReadU16LE(bytes.data() + r + 2), animation.firstPath) ||
        !copyString(ReadU16LE(bytes.data() + r + 4), animation.secondPath)) {
      return Fail(error, kStringsTooLarge);
    }
    animation.speed = ReadF32LE(bytes.data() + r + 16);
  }

  // The block is optional: when it is absent or does not fit, extraValue stays 0 and the load
  // still succeeds. Widening the offset to 64 bits before adding 28 keeps the sum from wrapping.
  if (extraBlock != kNoBlock && SpanHas(size, extraBlock, 32)) extraValue = ReadF32(bytes, std::uint64_t{extraBlock} + 28);
  return true;
}

const UilbAnimation* UilbLayout::FindAnimation(std::uint64_t code) const {
  // Stored names hold 48 bits, so the code is cut to the same width before comparing. When several
  // animations share a name, the earliest in the table hides the others.
  const std::uint64_t name = code & 0xFFFFFFFFFFFFULL;
  for (const UilbAnimation& animation : animations) {
    if (animation.name == name) return &animation;
  }
  return nullptr;
}

}  // namespace hv::ui
