// Fuzzes the reading of the package extraction program's log (the warnings
// that become install notes) and the name rules of an installation, over the
// same bytes. Besides not crashing: a warning holds no line feed, is a part
// of the input, and there are never more warnings than lines; a title id
// prefix is empty or nine upper-case letters and digits that begin the name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/setup/game_folder.h"
#include "updater/setup/install_paths.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  const auto warnings = hv::setup::ExtractionLogWarnings(text);
  Check(warnings.size() <= lines);
  for (const std::string& warning : warnings) {
    Check(warning.find('\n') == std::string::npos);
    Check(text.find(warning) != std::string_view::npos);
  }

  const std::string prefix = hv::setup::TitleIdPrefix(text);
  if (!prefix.empty()) {
    Check(prefix.size() == 9);
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      const char c = prefix[i];
      Check(i < 4 ? (c >= 'A' && c <= 'Z') : (c >= '0' && c <= '9'));
      Check((text[i] | 0x20) == (c | 0x20));
    }
  }
  const std::string key = hv::setup::NormalizeKey(text);
  Check(key.size() == text.size() && key.find('\\') == std::string::npos);
  // A name and its key are the same player path: the rules ignore case and
  // take a backslash for "/".
  Check(hv::setup::IsPlayerPath(std::string(text)) == hv::setup::IsPlayerPath(key));
  hv::setup::IsReleaseProgramFile(std::string(text));
  return 0;
}
