// A crashed run's log as the upload reads it. The first byte splits the rest
// into the dump's file name and the log text. Besides not crashing, the
// version is "unknown" or a text without spaces, the third party line keeps
// its 500-byte limit and holds no line end, and the JSON text holds no
// control byte and no unescaped quote inside its values.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/report/report_form.h"
#include "update/report/third_party.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = std::min<std::size_t>(data[0], all.size());
  const std::string_view name = all.substr(0, split);
  const std::string_view log = all.substr(split);

  const std::string build = hv::BuildOfDumpName(name);
  Check(!build.empty());
  const std::string version = hv::CrashLogVersionOfText(log, log, build, name);
  Check(version == "unknown" || (!version.empty() && version.find(' ') == std::string::npos));

  const std::string third = hv::LastThirdPartyLine(log);
  Check(third.size() <= 500 && third.find_first_of("\r\n") == std::string::npos);
  Check(hv::ThirdPartyShortForm(third).size() <= third.size());

  const std::string json = hv::CrashReportJson(version, build, "1.1.3", "linux", third);
  Check(json.front() == '{' && json.back() == '}');
  for (std::size_t i = 0; i < json.size(); ++i) {
    Check(static_cast<unsigned char>(json[i]) >= 32);
  }
  const std::string escaped = hv::JsonEscape(log);
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\\') {
      Check(i + 1 < escaped.size() && (escaped[i + 1] == '\\' || escaped[i + 1] == '"'));
      ++i;
    } else {
      Check(escaped[i] != '"' && static_cast<unsigned char>(escaped[i]) >= 32);
    }
  }
  return 0;
}
