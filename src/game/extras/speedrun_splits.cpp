#include "game/extras/speedrun_splits.h"

namespace hv::game {

namespace {

struct SplitRecord {
  std::string_view floor;
  std::int32_t split;
};

// In run order. Split 8 has no record: it is the second pass through "f050".
constexpr SplitRecord kSplits[] = {
    {"f000", 0},  {"f010", 1},  {"f005", 2},  {"f020", 3},  {"f030", 4},
    {"f040", 5},  {"f060", 6},  {"f050", 7},  {"f070", 9},  {"f080", 10},
    {"f090", 11}, {"f100", 12}, {"f110", 13}, {"f120", 14}, {"f160", 15},
};

}  // namespace

std::int32_t SpeedrunSplitForFloor(std::string_view floorName, std::int32_t loopNumber, std::int32_t& shownLoop) {
  shownLoop = 0;
  if (floorName.size() != 4) return -1;
  for (const SplitRecord& record : kSplits) {
    if (record.floor != floorName) continue;
    if (record.floor == "f050") {
      // The first two passes are splits of their own; later ones show the loop.
      if (loopNumber >= 3) shownLoop = loopNumber;
      return loopNumber < 2 ? 7 : 8;
    }
    if (loopNumber >= 2) shownLoop = loopNumber;
    return record.split;
  }
  return -1;
}

}  // namespace hv::game
