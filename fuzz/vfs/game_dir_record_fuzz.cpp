// The text of game_dir.txt, the record of the game folder the player picked.
// Besides not crashing: a folder read is the start of the text's first line,
// holds no line feed and is not empty, and a name without a line break,
// stored as the writer stores it (with a line feed), reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vfs/game_dir_record.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto folder = hv::GameDirRecordFromText(text)) {
    const std::u8string name = folder->u8string();
    const std::string bytes(name.begin(), name.end());
    Check(!bytes.empty() && bytes.find('\n') == std::string::npos && text.starts_with(bytes));
  }
  // What the writer stores for a folder without a line break: its name and a
  // line feed.
  if (text.find_first_of("\r\n") == std::string_view::npos && !text.empty()) {
    const auto back = hv::GameDirRecordFromText(std::string(text) + "\n");
    Check(back && back->u8string() == std::u8string(text.begin(), text.end()));
  }
  return 0;
}
