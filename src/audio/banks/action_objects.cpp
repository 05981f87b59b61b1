/*
 * Turns the bodies of events, actions and dialogue events into heap objects by reading each field
 * in file order from the caller's cursor. An action starts with a common head and two property
 * bundles; the high byte of its type then picks a parameter block through a table, and the block's
 * reader reports whether an exception list follows. A dialogue event gathers its arguments and
 * flat records first, then builds a tree from them. An action kind with no known block throws
 * BankError.
 */
#include "audio/banks/action_objects.h"

#include <fmt/format.h>

#include <array>
#include <span>

#include "formats/pathcode/span_read.h"

namespace hv::audio {
namespace {

// A four-byte object id and a one-byte bus flag.
constexpr std::uint64_t kExceptionBytes = 5;
constexpr std::uint64_t kDecisionRecordBytes = 12;

// Parameter blocks of the action kinds 0x01 to 0x30.
constexpr std::array<std::uint8_t, 0x30> kBlockOfKind = {
    0, 1,  2,  3,  3,  4,  4,  5,  5,  5,  5,  5,  5,  5,  5,       // 0x01-0x0F
    6, 6,  7,  8,  8,  6,  6,  6,  12, 9,  10, 10, 6,  6,  11, 12,  // 0x10-0x1F
    5, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12,  // 0x20-0x2F
    5,                                                              // 0x30
};

// ReadParamBlock has no case for this number, so every kind mapped to it ends in the default
// branch and throws.
constexpr int kUnknownBlock = 12;

// A fade byte: its low five bits are the fade curve.
std::uint32_t ReadFadeCurve(BankCursor& c) { return c.ReadU8() & 0x1F; }

// Shared by blocks 5 and 8, whose layouts are the same 14 bytes: two single bytes, then three
// floats.
void ReadValueBlock(BankCursor& c, ActionObject& a) {
  a.fadeCurve = ReadFadeCurve(c);
  a.valueMeaning = c.ReadU8();
  a.value = c.ReadF32();
  a.valueMin = c.ReadF32();
  a.valueMax = c.ReadF32();
}

// Reads the block of the action's kind; true when the exception list follows.
bool ReadParamBlock(BankCursor& c, ActionObject& a) {
  // Type 0x0403 gives kind 0x04, which the table maps to block 3: a fade byte and a bank id, with
  // no exceptions.
  switch (ActionParamKind(static_cast<std::uint8_t>(a.actionType >> 8))) {
    case 0:
    case 4:
      a.fadeCurve = ReadFadeCurve(c);
      return true;
    case 1:
      a.fadeCurve = ReadFadeCurve(c);
      a.pause = (c.ReadU8() & 0x01) != 0;
      return true;
    case 2:
      a.fadeCurve = ReadFadeCurve(c);
      a.resume = (c.ReadU8() & 0x01) != 0;
      return true;
    case 3:
      a.fadeCurve = ReadFadeCurve(c);
      a.bankId = c.ReadU32();
      return false;
    case 5:
    case 8:
      ReadValueBlock(c, a);
      return true;
    case 6:
      return false;
    case 7:
      a.stateGroupId = c.ReadU32();
      a.stateId = c.ReadU32();
      return false;
    case 9:
      a.switchGroupId = c.ReadU32();
      a.switchStateId = c.ReadU32();
      return false;
    case 10:
      a.bypass = c.ReadBool();
      a.bypassTarget = c.ReadU8();
      return true;
    case 11:
      a.seekRelativeToDuration = c.ReadBool();
      a.seekValue = c.ReadF32();
      a.seekMin = c.ReadF32();
      a.seekMax = c.ReadF32();
      a.snapToMarker = c.ReadBool();
      return true;
    default:
      throw BankError(fmt::format("unknown action type 0x{:04X}", a.actionType));
  }
}

}  // namespace

int ActionParamKind(std::uint8_t kind) {
  // Kinds start at 1, so the table index is the kind minus one. Zero would index before the table
  // and 0x31 past its end; both count as unknown.
  if (kind == 0 || kind > kBlockOfKind.size()) return kUnknownBlock;
  return kBlockOfKind[kind - 1];
}

std::vector<ExceptionEntry> ReadExceptionList(BankCursor& c) {
  return c.ReadList(c.ReadU32(), kExceptionBytes, [](BankCursor& c) {
    ExceptionEntry e;
    e.objectId = c.ReadU32();
    e.isBus = c.ReadBool();
    return e;
  });
}

std::unique_ptr<HircObject> ReadEvent(BankCursor& c) {
  auto o = std::make_unique<EventObject>();
  o->actions = ReadIdList(c);
  return o;
}

std::unique_ptr<HircObject> ReadAction(BankCursor& c) {
  auto o = std::make_unique<ActionObject>();
  o->actionType = c.ReadU16();
  o->targetId = c.ReadU32();
  o->targetIsBus = (c.ReadU8() & 0x01) != 0;
  o->props = ReadProps(c);
  o->propRanges = ReadPropRanges(c);
  // For blocks without exceptions the list must not be read, as its count would be taken from
  // bytes that are not there or belong to something else.
  if (ReadParamBlock(c, *o)) o->exceptions = ReadExceptionList(c);
  return o;
}

std::unique_ptr<HircObject> ReadDialogueEvent(BankCursor& c) {
  auto o = std::make_unique<DialogueEventObject>();
  o->probability = c.ReadU8();
  const std::uint32_t depth = c.ReadU32();
  o->arguments.reserve(c.FittingCount(depth, 5));
  // All ids are stored before all group types, so the arguments take two passes; together they use
  // five bytes per argument, the size given to FittingCount.
  for (std::uint32_t i = 0; i < depth; ++i) o->arguments.push_back({c.ReadU32(), 0});
  for (DialogueArgument& a : o->arguments) a.groupType = c.ReadU8();
  const std::uint32_t size = c.ReadU32();
  o->mode = c.ReadU8();
  const std::vector<std::uint8_t> data = c.ReadBytes(size);
  // Whole records only: 30 bytes give two records and leave 6 unused.
  const std::size_t count = data.size() / kDecisionRecordBytes;
  // Returning here leaves the optional tree unset, which differs from a tree with an empty root.
  if (count == 0) return o;
  std::vector<DecisionRecord> table(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = data.data() + i * kDecisionRecordBytes;
    // Two 32-bit and two 16-bit fields fill the 12 bytes of a record.
    table[i] = {ReadU32LE(p), ReadU32LE(p + 4), ReadU16LE(p + 8), ReadU16LE(p + 10)};
  }
  std::uint64_t budget = DecisionNodeBudget(count);
  o->tree = BuildDecisionNode(table, depth, 0, 0, budget);
  return o;
}

}  // namespace hv::audio
