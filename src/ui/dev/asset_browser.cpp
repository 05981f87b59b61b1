/*
 * Draws the asset window from state that outlives the frame and applies clicks while the lists are
 * being drawn. A click in the archive list can replace the open package before the package section
 * below is reached, so that section shows the new choice in the same frame. Packages are loaded
 * and entries read on a click only; other frames reuse the stored package and bytes.
 */
#include "ui/dev/asset_browser.h"

#include <algorithm>

#include <imgui.h>

#include "vfs/vfs.h"

namespace hv {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The match is case-sensitive, unlike the filters.
bool IsPackageName(std::string_view name) { return name.ends_with(".fpk") || name.ends_with(".fpkd"); }

constexpr std::size_t kHexViewBytes = 256;

}  // namespace

bool ContainsNoCase(const char* text, std::size_t textLength, const char* needle, std::size_t needleLength) {
  if (needleLength == 0) return true;
  if (needleLength > textLength) return false;
  // The bound is written as a sum, so no unsigned subtraction can wrap. Searching "fpk" in "a.fpk"
  // fails at starts 0 and 1 and matches at 2.
  for (std::size_t start = 0; start + needleLength <= textLength; ++start) {
    std::size_t i = 0;
    while (i < needleLength && Lower(text[start + i]) == Lower(needle[i])) ++i;
    if (i == needleLength) return true;
  }
  return false;
}

std::string HexViewText(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::size_t count = std::min(bytes.size(), kHexViewBytes);
  std::string text;
  // Three characters per byte: two digits and a separator, which also follows the last byte, so 0A
  // FF becomes "0A FF ".
  text.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 15]);
    text.push_back((i + 1) % 16 == 0 ? '\n' : ' ');
  }
  return text;
}

void ChooseArchiveEntry(AssetBrowserState& state, std::string_view name) {
  state.archiveEntry = name;
  // Released before the name is tested, so choosing a name that is not a package also closes the
  // open one.
  state.package.reset();
  if (IsPackageName(name)) state.package = state.vfs.LoadPackage(name);
}

void ChoosePackageEntry(AssetBrowserState& state, std::string_view name) {
  state.packageEntry = name;
  state.entryBytes = state.package ? state.package->ReadEntry(name) : std::vector<std::uint8_t>{};
}

void DrawAssetBrowser(AssetBrowserState& state) {
  // Begin returns false for a collapsed or fully clipped window, yet ImGui still requires the
  // matching End.
  if (!ImGui::Begin("Assets")) {
    ImGui::End();
    return;
  }
  ImGui::InputText("filter", state.archiveFilter, sizeof(state.archiveFilter));
  const std::string_view archiveFilter(state.archiveFilter);
  ImGui::BeginChild("archive", ImVec2(0.0f, ImGui::GetContentRegionAvail().y * 0.45f), true);
  if (const PsarcArchive* archive = state.vfs.MainArchive()) {
    const auto& names = archive->Names();
    // The first name belongs to the archive's manifest and is empty.
    for (std::size_t i = 1; i < names.size(); ++i) {
      const std::string& name = names[i];
      if (!ContainsNoCase(name, archiveFilter)) continue;
      // The index keeps the ImGui ids of equal names apart and stays the same whatever the filter
      // hides.
      ImGui::PushID(static_cast<int>(i));
      if (ImGui::Selectable(name.c_str(), name == state.archiveEntry)) ChooseArchiveEntry(state, name);
      ImGui::PopID();
    }
  }
  ImGui::EndChild();

  if (state.package) {
    // Taken after the archive list, where a click may replace the package. Choosing an entry below
    // leaves state.package alone, so this reference and the loop over its entries stay valid.
    const ZelkPackage& package = *state.package;
    const std::string tag(package.Tag());
    ImGui::Text("%s  %s  %zu files", package.Name().c_str(), tag.c_str(), package.Entries().size());
    ImGui::InputText("entry filter", state.entryFilter, sizeof(state.entryFilter));
    const std::string_view entryFilter(state.entryFilter);
    ImGui::BeginChild("entries", ImVec2(0.0f, ImGui::GetContentRegionAvail().y * 0.6f), true);
    const float sizeColumn = ImGui::GetWindowWidth() - 110.0f;
    const ImVec4 dimmed = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    int id = 0;
    for (const ZelkEntry& entry : package.Entries()) {
      if (!ContainsNoCase(entry.name, entryFilter)) continue;
      ImGui::PushID(id++);
      if (ImGui::Selectable(entry.name.c_str(), entry.name == state.packageEntry)) {
        ChoosePackageEntry(state, entry.name);
      }
      ImGui::SameLine(sizeColumn);
      ImGui::TextColored(dimmed, "%10u", entry.stored);
      ImGui::PopID();
    }
    ImGui::EndChild();
  }

  // Tested apart from the package; an empty or unreadable entry shows nothing.
  if (!state.entryBytes.empty()) {
    // This is the entry's full size, although the hex view stops at 256 bytes.
    ImGui::Text("%s (%zu bytes)", state.packageEntry.c_str(), state.entryBytes.size());
    const std::string hex = HexViewText(state.entryBytes);
    ImGui::TextUnformatted(hex.data(), hex.data() + hex.size());
  }
  ImGui::End();
}

}  // namespace hv
