// Reads arbitrary bytes with one of the shared block readers of the bank
// parsers, chosen by the low four bits of the first byte (bit 7 is the
// feedback flag of the music head); a damaged block may only end in the
// reader's BankError.
#include <cstdint>
#include <vector>

#include "audio/banks/bank.h"
#include "audio/banks/hirc_objects.h"
#include "audio/banks/music_params.h"
#include "audio/banks/node_params.h"
#include "audio/banks/positioning.h"

namespace {

std::uint64_t CountNodes(const hv::audio::DecisionNode& node) {
  std::uint64_t n = 1;
  for (const auto& child : node.children) n += CountNodes(child);
  return n;
}

// A decision tree from the bytes: a depth byte, then 12-byte records.
void BuildTree(hv::audio::BankCursor& c) {
  using namespace hv::audio;
  const std::uint32_t depth = c.ReadU8();
  std::vector<DecisionRecord> table;
  while (c.Remaining() >= 12) table.push_back({c.ReadU32(), c.ReadU32(), c.ReadU16(), c.ReadU16()});
  std::uint64_t budget = DecisionNodeBudget(table.size());
  const DecisionNode root = BuildDecisionNode(table, depth, 0, 0, budget);
  if (depth > kMaxDecisionTreeDepth || CountNodes(root) > DecisionNodeBudget(table.size())) __builtin_trap();
}

void ReadOne(std::uint8_t which, hv::audio::BankCursor& c) {
  using namespace hv::audio;
  switch (which & 0x0F) {
    case 0:
      ReadNodeBaseParams(c, false);
      break;
    case 1:
      ReadNodeBaseParams(c, true);
      break;
    case 2: {
      MusicNodeParams m;
      ReadMusicNodeParams(c, (which & 0x80) != 0, m);
      break;
    }
    case 3:
      ReadTransitionRules(c);
      break;
    case 4:
      ReadSourceData(c);
      break;
    case 5:
      ReadPositioning(c);
      break;
    case 6:
      ReadStateGroups(c);
      break;
    case 7:
      ReadRtpcs(c);
      break;
    case 8:
      ReadGlobalSettings(c);
      break;
    case 10:
      ReadPlaylistItem(c, 0);
      break;
    case 11:
      ReadExceptionList(c);
      break;
    case 12:
      BuildTree(c);
      break;
    default:
      ReadEnvironmentCurves(c);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  hv::audio::BankCursor cursor(data, 1, size);
  try {
    ReadOne(data[0], cursor);
  } catch (const hv::audio::BankError&) {
  }
  if (cursor.Position() > size) __builtin_trap();
  return 0;
}
