// The version.txt of the shipped loop previews. Besides not crashing: white
// space before the number changes nothing, and the text the capture writes
// reads as the current version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/pc_settings/pc_settings.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool current = hv::IsLoopPreviewsVersionText(text);
  Check(hv::IsLoopPreviewsVersionText(" \n\t" + std::string(text)) == current);
  Check(hv::IsLoopPreviewsVersionText("5\n" + std::string(text)));
  return 0;
}
