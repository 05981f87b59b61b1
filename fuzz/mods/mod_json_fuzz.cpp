// Fuzzes the mod.json reader. Besides not crashing: a refusal leaves the
// caller's record untouched and gives one of the reader's error texts.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "mods/modset/mod_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::mods::ModInfo info;
  info.name = "untouched";
  info.priority = 77;
  std::string error;
  if (hv::mods::ParseModJson(std::span<const std::uint8_t>(data, size), info, &error)) {
    if (info.priority > 2147483647 || info.priority < -2147483647 - 1) std::abort();
    return 0;
  }
  if (info.name != "untouched" || info.priority != 77 || error.empty()) std::abort();
  const bool known = error == "mod.json is not a JSON object" || error == "expected a key in quotes" ||
                     error.starts_with("expected ':' after \"") || error.starts_with("bad value for \"") ||
                     error.starts_with("expected ',' or '}' after \"");
  if (!known) std::abort();
  return 0;
}
