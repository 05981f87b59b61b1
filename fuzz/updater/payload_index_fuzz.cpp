// A setup payload's index and file total. Besides not crashing, the two walk
// the same headers: they fail with the same message, except that bytes after
// the last entry fail only the index; when the index reads, the total is the
// sum of its sizes (held at 2^64 - 1), every digest text has 64 characters,
// and the entries' headers and streams cannot have needed more bytes than
// there are.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "updater/setup/payload.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string indexError;
  std::vector<hv::setup::PayloadEntry> index;
  try {
    index = hv::setup::ReadPayloadIndex(data, size);
  } catch (const std::runtime_error& e) {
    indexError = e.what();
  }
  std::string totalError;
  std::uint64_t total = 0;
  try {
    total = hv::setup::PayloadTotalSize(data, size);
  } catch (const std::runtime_error& e) {
    totalError = e.what();
  }

  if (indexError == "Unexpected payload data.") {
    Check(totalError.empty());
  } else {
    Check(indexError == totalError);
  }
  if (!indexError.empty()) return 0;

  std::uint64_t sum = 0;
  std::uint64_t least = 12;
  for (const hv::setup::PayloadEntry& entry : index) {
    Check(entry.sha256.size() == 64);
    sum = entry.size > std::numeric_limits<std::uint64_t>::max() - sum ? std::numeric_limits<std::uint64_t>::max()
                                                                       : sum + entry.size;
    least += 82 + entry.path.size();
  }
  Check(total == sum);
  Check(index.size() <= hv::setup::kMaxPayloadEntries);
  Check(least <= size);
  return 0;
}
