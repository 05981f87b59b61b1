// Fuzzes the param.sfo reader with the two keys the updater asks for and
// with a key taken from the input's last bytes (up to the last NUL), so that
// inputs can name keys of their own. Besides not crashing: a value never
// holds a NUL byte and is never longer than the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/source/sfo.h"

namespace {

void Check(std::string_view sfo, std::string_view key) {
  const std::string value = hv::setup::ParseSfoValue(sfo, key);
  if (value.find('\0') != std::string::npos || value.size() > sfo.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view sfo(reinterpret_cast<const char*>(data), size);
  Check(sfo, "TITLE_ID");
  Check(sfo, "CONTENT_ID");
  const std::size_t nul = sfo.rfind('\0');
  if (nul != std::string_view::npos) Check(sfo, sfo.substr(nul + 1));
  return 0;
}
