// The "Assets" developer window: the main archive's entry names with a
// filter, the entries of a chosen fpk package with their stored sizes, and a
// hex view of a chosen entry. Drawn with Dear ImGui inside a debug-UI frame;
// main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

class Vfs;
class ZelkPackage;

// What the window keeps between frames; the caller owns it.
struct AssetBrowserState {
  explicit AssetBrowserState(Vfs& fileSystem) : vfs(fileSystem) {}

  Vfs& vfs;
  char archiveFilter[128] = {};
  char entryFilter[128] = {};
  std::string archiveEntry;              // the chosen archive name
  std::shared_ptr<ZelkPackage> package;  // open package; null for none
  std::string packageEntry;              // the chosen entry of the package
  std::vector<std::uint8_t> entryBytes;  // the chosen entry's bytes
};

// Whether `needle` occurs in `text`, ASCII letters compared without case (no
// other folding). An empty needle always occurs.
bool ContainsNoCase(const char* text, std::size_t textLength, const char* needle, std::size_t needleLength);
inline bool ContainsNoCase(std::string_view text, std::string_view needle) {
  return ContainsNoCase(text.data(), text.size(), needle.data(), needle.size());
}

// The hex view of the first 256 bytes at most: two upper-case digits per
// byte, each followed by a blank, or by a line break after every 16th.
std::string HexViewText(std::span<const std::uint8_t> bytes);

// A click on an archive name: it becomes the chosen name, the open package
// is released, and a name ending ".fpk" or ".fpkd" is opened as a package
// (none when it cannot be loaded).
void ChooseArchiveEntry(AssetBrowserState& state, std::string_view name);
// A click on an entry of the open package: it becomes the chosen entry and
// its bytes replace the chosen bytes (empty when it cannot be read).
void ChoosePackageEntry(AssetBrowserState& state, std::string_view name);

// Draws the "Assets" window once.
void DrawAssetBrowser(AssetBrowserState& state);

}  // namespace hv
