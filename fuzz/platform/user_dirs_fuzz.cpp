// The text of a user-dirs.dirs file, as the user folders read it. Besides
// not crashing: a folder found is absolute and no longer than the text with
// the home folder put in for "$HOME", and without a home only absolute
// values count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/user_folders.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string home = "/home/player";
  for (const char* key : {"XDG_DESKTOP_DIR", "XDG_PICTURES_DIR"}) {
    const std::string found = hv::UserDirFromText(text, key, home).string();
    Check(found.empty() || (found[0] == '/' && found.size() <= text.size() + home.size()));
    const std::string homeless = hv::UserDirFromText(text, key, "").string();
    Check(homeless.empty() || (homeless[0] == '/' && homeless.size() <= text.size()));
  }
  return 0;
}
