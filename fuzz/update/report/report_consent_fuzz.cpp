// The crash reports' consent file. Besides not crashing: only a text that
// begins "always" gives consent, and the text the consent writes does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/report/report_files.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Check(hv::IsAlwaysSendConsentText(text) == (text.size() >= 6 && text.substr(0, 6) == "always"));
  Check(hv::IsAlwaysSendConsentText("always\n" + std::string(text)));
  return 0;
}
