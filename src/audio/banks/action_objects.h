// Events, actions and dialogue events of a bank's hierarchy.
//
// Event (4):   u32 action count, that many u32 action object ids.
// Action (3):  u16 action type (high byte = action kind, low byte kept in
//              the type and not interpreted), u32 target id, u8 target is a
//              bus (bit 0), property bundle, ranged property bundle, then
//              the parameter block that ActionParamKind picks for the kind:
//     block 0, 4   fade byte                                    + exceptions
//     block 1      fade byte, u8 pause (bit 0)                  + exceptions
//     block 2      fade byte, u8 resume (bit 0)                 + exceptions
//     block 3      fade byte, u32 bank id
//     block 5, 8   fade byte, u8 value meaning, f32 value, f32 minimum,
//                  f32 maximum                                  + exceptions
//     block 6      nothing
//     block 7      u32 state group id, u32 state id
//     block 9      u32 switch group id, u32 switch state id
//     block 10     u8 bypass (not 0 = set), u8 bypass target    + exceptions
//     block 11     u8 seek relative to duration, f32 seek value, f32 minimum,
//                  f32 maximum, u8 snap to marker               + exceptions
//     block 12     none: the kind is unknown and the object fails with
//                  "unknown action type 0x{:04X}" (the whole 16-bit type)
//   A fade byte's low 5 bits are the fade curve. Exceptions: u32 count, then
//   that many {u32 object id, u8 is a bus}.
// DialogueEvent (15): u8 probability; u32 tree depth D; D x u32 argument id;
//   D x u8 group type; u32 tree data size S; u8 mode; S bytes of tree data,
//   S / 12 records of decision_tree.h (a remainder is read and ignored; under
//   12 bytes there is no tree).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "audio/banks/bank.h"
#include "audio/banks/decision_tree.h"
#include "audio/banks/node_params.h"

namespace hv::audio {

struct EventObject : HircObject {
  std::vector<std::uint32_t> actions;  // action object ids in file order
};

struct ExceptionEntry {
  std::uint32_t objectId = 0;
  bool isBus = false;
};

// Members a parameter block does not read stay zero, the fade curve 4.
struct ActionObject : HircObject {
  std::uint16_t actionType = 0;  // high byte: action kind
  std::uint32_t targetId = 0;
  bool targetIsBus = false;
  std::vector<PropValue> props;
  std::vector<PropRange> propRanges;
  std::uint32_t fadeCurve = 4;
  std::uint32_t bankId = 0;  // block 3
  bool pause = false;        // block 1
  bool resume = false;       // block 2
  std::vector<ExceptionEntry> exceptions;
  // Blocks 5 and 8.
  std::uint8_t valueMeaning = 0;
  float value = 0.0f;
  float valueMin = 0.0f;
  float valueMax = 0.0f;
  // Block 7.
  std::uint32_t stateGroupId = 0;
  std::uint32_t stateId = 0;
  // Block 9.
  std::uint32_t switchGroupId = 0;
  std::uint32_t switchStateId = 0;
  // Block 10.
  bool bypass = false;
  std::uint8_t bypassTarget = 0;  // as read
  // Block 11.
  bool seekRelativeToDuration = false;
  float seekValue = 0.0f;
  float seekMin = 0.0f;
  float seekMax = 0.0f;
  bool snapToMarker = false;
};

struct DialogueArgument {
  std::uint32_t argumentId = 0;
  std::uint8_t groupType = 0;  // as read
};

struct DialogueEventObject : HircObject {
  std::uint8_t probability = 0;
  std::vector<DialogueArgument> arguments;  // one per tree level
  std::uint8_t mode = 0;                    // as read
  std::optional<DecisionNode> tree;         // only when the tree data held a record
};

// The parameter block (0 to 12) of an action kind; 12 for the unknown kinds.
int ActionParamKind(std::uint8_t kind);
std::vector<ExceptionEntry> ReadExceptionList(BankCursor& cursor);

std::unique_ptr<HircObject> ReadEvent(BankCursor& cursor);
std::unique_ptr<HircObject> ReadAction(BankCursor& cursor);
std::unique_ptr<HircObject> ReadDialogueEvent(BankCursor& cursor);

}  // namespace hv::audio
