#include "tools/modes/script_modes.h"

#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "core/log.h"
#include "formats/entity/zelk2.h"
#include "game/scripts/lua_state.h"
#include "game/scripts/script_stubs.h"
#include "vfs/psarc_archive.h"
#include "vfs/scrambled_files.h"
#include "vfs/vfs.h"
#include "vfs/zelk_package.h"

namespace hv {
namespace {

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// "shaders/" at the start of the path as written, with or without a
// leading separator.
bool UnderShaders(std::string_view path) {
  while (!path.empty() && (path.front() == '/' || path.front() == '\\')) path.remove_prefix(1);
  return path.starts_with("shaders/") || path.starts_with("shaders\\");
}

}  // namespace

int RunScriptTest(Vfs& vfs) {
  game::LuaState lua;
  game::InstallScriptStubs(lua);
  int ran = 0;
  int failed = 0;
  const auto count = [&](bool ok) { ++(ok ? ran : failed); };
  if (const PsarcArchive* archive = vfs.MainArchive()) {
    const std::vector<std::string>& names = archive->Names();
    for (std::size_t i = 1; i < names.size(); ++i) {
      const std::string& path = names[i];
      if (EndsWith(path, ".fpkd")) {
        // A package that does not load has chunks that never ran: it counts
        // as one failure (the file system has logged why).
        const std::shared_ptr<ZelkPackage> package = vfs.LoadPackage(path);
        if (package == nullptr) {
          count(false);
          continue;
        }
        for (const ZelkEntry& entry : package->Entries()) {
          if (!EndsWith(entry.name, ".lua")) continue;
          const std::vector<std::uint8_t> bytes = package->ReadEntry(entry);
          // ReadEntry gives nothing for a damaged entry; run as an empty
          // chunk it would pass.
          if (bytes.empty() && entry.size != 0) {
            LogError("{}: the entry could not be read; counted as failed", entry.name);
            count(false);
            continue;
          }
          count(lua.RunChunk(bytes, entry.name));
        }
        continue;
      }
      if (!EndsWith(path, ".lua") || UnderShaders(path)) continue;
      const std::optional<std::vector<std::uint8_t>> bytes = archive->ReadIndex(i);
      // An entry that does not read may be a chunk the game needs (the
      // archive has logged why): it fails the run. Only a readable file
      // without the marker is left out.
      if (!bytes) {
        LogError("{}: the archive entry could not be read; counted as failed", path);
        count(false);
        continue;
      }
      if (!IsScrambledFile(*bytes)) continue;
      // A marked file too short for its header is a broken chunk, not one to
      // leave out.
      const std::optional<std::vector<std::uint8_t>> chunk = DescrambleFile(*bytes);
      if (!chunk) {
        LogError("{}: the scrambled file is shorter than its header; counted as failed", path);
        count(false);
        continue;
      }
      count(lua.RunChunk(*chunk, path));
    }
  }
  LogInfo("script test: {} chunks ran, {} failed", ran, failed);
  return failed != 0 ? 2 : 0;
}

int RunZelk2Test(Vfs& vfs, const std::string& package) {
  const std::shared_ptr<ZelkPackage> loaded = vfs.LoadPackage(package);
  if (loaded == nullptr) return 1;
  for (const ZelkEntry& entry : loaded->Entries()) {
    if (!EndsWith(entry.name, ".zelk2")) continue;
    const std::vector<std::uint8_t> bytes = loaded->ReadEntry(entry);
    zelk2::DataSetFile set;
    if (!set.Load(entry.name, bytes)) return 1;
    std::set<std::string_view> classes;
    for (const zelk2::Entity& entity : set.entities) classes.insert(entity.className);
    LogInfo("{}: {} entities, {} classes", entry.name, set.entities.size(), classes.size());
  }
  return 0;
}

}  // namespace hv
