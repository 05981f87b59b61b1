// Fuzzes the mods' Lua state with outside scripts. An input whose first byte
// is even is a mod's init.lua (after that byte), loaded and then sent each
// event once; an odd first byte makes the rest a pattern and a subject (split
// after the number of pattern bytes the second byte gives) for a fixed mod
// that runs them through find, match, gmatch and gsub. Besides not crashing:
// every line names the mod, a mod ends with at most one error line, which
// carries the switch-off suffix, and the state never holds more than its limit.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "mods/lua/mod_lua.h"

namespace {

constexpr std::string_view kPatternMod = R"(
Mod.On('Message', function(pattern, subject)
  pcall(string.find, subject, pattern)
  pcall(string.match, subject, pattern, 2)
  pcall(string.gsub, subject, pattern, '<%0>')
  pcall(string.gsub, subject, pattern, function(...) return select('#', ...) end)
  pcall(function() for a, b in subject:gmatch(pattern) do end end)
end)
)";

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  int errors = 0;
  hv::ModLua lua([&](bool isError, std::string_view line) {
    if (!line.starts_with("m: ")) std::abort();
    if (isError) {
      if (++errors > 1 || !line.ends_with("; this mod's hooks are off until the next start")) std::abort();
    }
  });
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    lua.LoadMod("m", "m/init.lua", Bytes(rest));
    lua.FloorEnter("f000", 1);
    lua.StepChange(1, 2);
    lua.Tick(1.0f / 60.0f);
    lua.Message("Play", "controller");
  } else {
    if (!lua.LoadMod("m", "m/init.lua", Bytes(kPatternMod))) std::abort();
    const std::size_t split = rest.empty() ? 0 : std::min<std::size_t>(static_cast<unsigned char>(rest[0]), rest.size() - 1);
    const std::string_view body = rest.empty() ? rest : rest.substr(1);
    lua.Message(body.substr(0, split), body.substr(split));
  }
  if (lua.BytesInUse() > hv::ModLua::kMemoryLimit) std::abort();
  return 0;
}
