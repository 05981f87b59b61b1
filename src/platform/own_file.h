// A new file named to the second (crash data) that another process may want
// in the same second, such as a second copy of the game: another process's
// file is never opened, so it is left whole.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace hv {

struct OwnFile {
  std::FILE* file = nullptr;  // open for binary writing; the caller closes it
  std::filesystem::path path;
};

// Creates "<stem><extension>" in `folder`, only when nothing stands there
// (O_EXCL); when something does, the name of this process's own,
// "<stem>-<pid><extension>", is created or replaced instead. `file` is null
// when neither can be opened (`path` is then the last name tried).
OwnFile CreateOwnFile(const std::filesystem::path& folder, std::string_view stem, std::string_view extension);

}  // namespace hv
