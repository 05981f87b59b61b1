// The text of an earlier uninstall entry, whose values a new registration
// keeps. Besides not crashing: every name is non-empty and holds no "=" and
// no line feed, every "name=value" stands in the text, and the values
// written back as the registration writes them read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/setup/uninstall.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto values = hv::setup::UninstallEntryFromText(text);
  std::string written;
  bool endsInCr = false;
  for (const auto& [name, value] : values) {
    Check(!name.empty() && name.find_first_of("=\n") == std::string::npos);
    Check(value.find('\n') == std::string::npos);
    Check(text.find(name + "=" + value) != std::string_view::npos);
    endsInCr = endsInCr || (!value.empty() && value.back() == '\r');
    written += name + "=" + value + "\n";
  }
  // A value ending in a CR (a line that ended in two) loses it once more.
  if (!endsInCr) Check(hv::setup::UninstallEntryFromText(written) == values);
  return 0;
}
