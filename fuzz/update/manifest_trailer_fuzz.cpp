// The 48-byte trailer at the end of a release package. The first 8 bytes of
// the input are the package's size (little-endian), the next 48 the trailer.
// Besides not crashing, an accepted trailer names a manifest and a signature
// that lie inside the package and end exactly at the trailer.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "update/release/signed_package.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::uint64_t total = 0;
  for (int i = 7; i >= 0; --i) total = (total << 8) | data[i];
  const std::string_view trailer(reinterpret_cast<const char*>(data + 8), size - 8);

  const auto t = hv::update::ReadManifestTrailer(trailer, total);
  if (!t) return 0;
  Check(trailer.size() == hv::update::kManifestTrailerSize);
  Check(total >= 112);
  Check(t->formatVersion == 1 && t->reserved == 0 && t->signatureLength == 64);
  Check(t->manifestLength >= 1 && t->manifestLength <= hv::update::kMaxManifestLength);
  Check(t->manifestOffset <= total - 112 - t->manifestLength);
  Check(t->signatureOffset == t->manifestOffset + t->manifestLength);
  Check(total - t->signatureOffset == 112);
  return 0;
}
