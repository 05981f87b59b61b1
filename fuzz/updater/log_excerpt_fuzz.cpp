// The excerpt of the package extraction program's log that words a failed
// extraction. The first byte is the limit, the rest the log, of which the
// reader has the first `limit` bytes. Besides not crashing: the excerpt
// begins the log, is whole when the log is shorter than the limit, and loses
// at most the 3 bytes of a character the limit cut.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "updater/setup/package_extractor.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t limit = data[0];
  const std::string log(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string read = log.substr(0, std::min(limit, log.size()));
  const std::string excerpt = hv::setup::TrimLogExcerpt(read, limit);
  Check(read.starts_with(excerpt));
  Check(read.size() < limit ? excerpt == read : read.size() - excerpt.size() <= 3);
  return 0;
}
