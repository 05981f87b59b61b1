#include "mods/modset/mod_set.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace hv::mods {
namespace {

std::atomic<const ModSet*> gCurrent{nullptr};

std::string Utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace

std::size_t ModSet::ReplacedFiles() const {
  std::size_t n = 0;
  for (const Mod& m : mods) {
    if (m.enabled) n += m.files.size();
  }
  return n;
}

// Files and stage edits come only with mods, so no mods means none of either.
bool ModSet::Empty() const { return mods.empty() && levelEdits.empty() && levelAdditions.empty(); }

namespace {
std::string Folded(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
}  // namespace

bool StageMatches(std::string_view pattern, std::string_view stagePath) {
  return pattern.empty() || Folded(stagePath).find(Folded(pattern)) != std::string::npos;
}

bool EntityNameMatches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return false;
  std::string p = Folded(pattern);
  std::string n = Folded(name);
  if (p.find('|') == std::string::npos) {
    const std::size_t bar = n.find('|');
    if (bar != std::string::npos) n.erase(0, bar + 1);
  }
  if (p.back() == '*') {
    p.pop_back();
    return n.compare(0, p.size(), p) == 0;
  }
  return n == p;
}

std::unique_ptr<ModSet> LoadModSet(const std::filesystem::path& folder, const std::map<std::string, bool>& enabled,
                                   std::vector<std::string>& problems) {
  (void)enabled;
  auto set = std::make_unique<ModSet>();
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) {
    problems.push_back(Utf8(folder) + " cannot be read");
    return set;
  }
  std::vector<std::string> names;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code dirEc;
    if (!it->is_directory(dirEc)) continue;
    names.push_back(Utf8(it->path().filename()));
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    problems.push_back(name + ": not loaded, this build cannot load mods yet");
  }
  return set;
}

void SetCurrentModSet(const ModSet* set) { gCurrent.store(set != nullptr && !set->Empty() ? set : nullptr); }

const ModSet* CurrentModSet() { return gCurrent.load(); }

}  // namespace hv::mods
