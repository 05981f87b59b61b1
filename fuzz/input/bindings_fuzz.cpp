// The [keys] section as hv.ini hands it over: lines of "name=text". Each
// input is loaded as the binding table, saved back and named; nothing may
// crash, and every saved text must parse again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "input/bindings/bindings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> keys;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    const std::size_t eq = line.find('=');
    if (eq != std::string_view::npos) keys[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  hv::LoadBindings(keys);
  for (const auto& [name, saved] : hv::SaveBindings()) {
    if (!hv::ActionFromName(name) || !hv::ParseBindingString(saved)) std::abort();
  }
  for (const hv::Binding& b : hv::Bindings()) (void)hv::KeyDisplayName(b);
  return 0;
}
