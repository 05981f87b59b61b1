// A setup program's bytes through the integrity check: the marker search,
// the signed trailer and the digest. Besides not crashing: the same bytes
// stamped as the release step stamps them pass when the marker occurs once
// with room for its digest and no valid trailer cuts it off.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "updater/setup/setup_integrity.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

namespace {

constexpr char kMarker[] = "~HV-INTEGRITY-v1";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  (void)hv::setup::VerifySetupBytes(bytes);

  // Stamp a copy when the marker is there once and nothing but the slot
  // follows it near the end, so no trailer can be valid.
  const std::size_t at = bytes.find(kMarker);
  if (at == std::string::npos || bytes.find(kMarker, at + 1) != std::string::npos) return 0;
  if (at + 48 != bytes.size()) return 0;
  std::memset(bytes.data() + at + 16, 0, 32);
  std::uint8_t digest[32];
  Check(hv::setup::Sha256Block(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), digest));
  bool zero = true;
  for (const std::uint8_t b : digest) zero = zero && b == 0;
  std::memcpy(bytes.data() + at + 16, digest, 32);
  // The trailer is the last 48 bytes, the slot itself: its magic would have to be the marker.
  Check(hv::setup::VerifySetupBytes(bytes) == !zero);
  return 0;
}
