// Reads arbitrary bytes with one of the shared block readers of the bank
// parsers, chosen by the first byte; a damaged block may only end in the
// reader's BankError.
#include <cstdint>

#include "audio/banks/bank.h"
#include "audio/banks/music_params.h"
#include "audio/banks/node_params.h"
#include "audio/banks/positioning.h"

namespace {

void ReadOne(std::uint8_t which, hv::audio::BankCursor& c) {
  using namespace hv::audio;
  switch (which % 10) {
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
