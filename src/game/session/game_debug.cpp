/*
 * Serves the script debug calls by reading the player and the collision held in Game, then
 * reporting to the log or to one text file. The ray and surface queries start from the player's
 * body position and only log. A dump first turns the script's name into a path: PathInsideFolder
 * checks it against the output folder, CollisionDumpPath gives it the dump suffix, and an empty
 * path at either stage means refusal. DumpCollision then builds the whole text in memory before it
 * opens the file, so a refused name touches nothing on disk.
 */
#include "game/session/game_debug.h"

#include <fstream>
#include <sstream>
#include <string>

#include "core/log.h"
#include "game/session/game.h"

namespace hv::game {
namespace {

constexpr float kRayLength = 5.0f;

// Writes 12 numbers, the x, y and z of each column: three axes, then the translation. The fourth
// row is left out.
void WriteColumns(std::ostream& out, const glm::mat4& m) {
  for (int c = 0; c < 4; ++c) out << ' ' << m[c].x << ' ' << m[c].y << ' ' << m[c].z;
}

void WriteCorner(std::ostream& out, const glm::vec3& p) { out << p.x << ' ' << p.y << ' ' << p.z; }

}  // namespace

void DebugRaycast(Game& game, float height) {
  glm::vec3 origin = game.player->body.position;
  origin.y += height;
  RayHit hit;
  if (!game.walkCollision.Raycast(origin, game.player->FlatForward(), kRayLength, hit, false)) {
    LogInfo("raycast: no hit");
    return;
  }
  const CollisionMesh& mesh = game.walkCollision;
  // The hit leads from triangle to surface index to name, with each index checked against its
  // list. An unknown triangle falls back to surface 0, an unknown surface to an empty name.
  const std::uint32_t surface = hit.triangle < mesh.triangles.size() ? mesh.triangles[hit.triangle].surface : 0;
  const std::string owner = surface < mesh.surfaceNames.size() ? mesh.surfaceNames[surface] : std::string();
  LogInfo("raycast: {:.2f} m, owner {}, normal ({:.2f} {:.2f} {:.2f})", hit.distance, owner, hit.normal.x,
          hit.normal.y, hit.normal.z);
}

void DebugSurface(Game& game) {
  const glm::vec3 p = game.player->body.position;
  LogInfo("debug: surface material {:08X} at ({:.2f} {:.2f} {:.2f})", game.SurfaceAt(p), p.x, p.y, p.z);
}

std::filesystem::path PathInsideFolder(const std::filesystem::path& folder, std::string_view relativePath) {
  // The file system sees a name only up to a NUL, and the checks below would
  // pass on the whole text: "hv.ini\0.collision.txt" would open hv.ini.
  if (relativePath.find('\0') != std::string_view::npos) return {};
  const std::filesystem::path given(relativePath);
  // The root tests go beyond is_absolute: on Windows "C:dump.txt" and "\dump.txt" are not
  // absolute, yet both would leave the folder.
  if (folder.empty() || relativePath.empty() || given.is_absolute() || given.has_root_name() ||
      given.has_root_directory())
    return {};
  for (const std::filesystem::path& part : given) {
    // Only a whole component counts, so "a..b" passes, while "a/../b" is refused even though it
    // would stay inside.
    if (part == "..") return {};
  }
  // A backslash is a separator to the scripts of the console game, even here.
  if (relativePath.find('\\') != std::string_view::npos) {
    std::string forward(relativePath);
    for (char& c : forward) c = c == '\\' ? '/' : c;
    // The checks run again because "a\..\b" is a single name where backslash is no separator, and
    // its ".." shows only after the change. The new text has no backslash, so this recurses once.
    return PathInsideFolder(folder, forward);
  }
  return folder / given;
}

std::filesystem::path CollisionDumpPath(const std::filesystem::path& folder, std::string_view relativePath) {
  std::filesystem::path path = PathInsideFolder(folder, relativePath);
  const std::filesystem::path name = path.filename();
  // Covers a refused path, which arrives empty, and a name ending in a slash, which has no file
  // part.
  if (name.empty() || name == "." || name == "..") return {};
  // The output folder also holds the settings, the save and the log: the dump
  // always carries its own suffix, so a script's name can never replace them.
  const std::string text = name.string();
  if (!text.ends_with(kCollisionDumpSuffix)) {
    // Only the last extension is replaced: "a.b.txt" becomes "a.b.collision.txt".
    path.replace_filename(name.stem().string() + std::string(kCollisionDumpSuffix));
  }
  return path;
}

bool DumpCollision(Game& game, std::string_view relativePath) {
  const std::filesystem::path path = CollisionDumpPath(game.outputFolder, relativePath);
  if (path.empty()) {
    LogWarn("debug: collision dump to \"{}\" refused (only a relative path inside the output folder)", relativePath);
    return false;
  }

  std::ostringstream out;
  const CollisionMesh& mesh = game.walkCollision;
  for (const CollisionMesh::Triangle& t : mesh.triangles) {
    // Surfaces switched off are left out; a triangle whose surface has no entry in the list is
    // kept.
    if (t.surface < mesh.surfaceEnabled.size() && mesh.surfaceEnabled[t.surface] == 0) continue;
    for (const glm::vec3& p : {t.p0, t.p1, t.p2}) {
      WriteCorner(out, p);
      out << ' ';
    }
    out << (t.surface < mesh.surfaceNames.size() ? mesh.surfaceNames[t.surface] : std::string()) << '\n';
  }
  game.stages->ForEachStage(
      [&out](Stage& stage) {
        for (const auto& content : stage.contents) {
          for (const StageContent::Trap& trap : content->traps) {
            const bool enable = stage.EntitySwitches(trap.entity).enable;
            for (const glm::mat4& box : trap.boxes) {
              out << "trap " << stage.label << ' ' << trap.name << ' ' << (enable ? 1 : 0);
              WriteColumns(out, stage.placement * box);
              out << '\n';
            }
          }
        }
        for (const char* name : {"startDoor", "endDoor", "door"}) {
          if (const std::optional<glm::mat4> connector = stage.FindConnector(name)) {
            out << "conn " << stage.label << ' ' << name << ' ';
            WriteCorner(out, glm::vec3((*connector)[3]));
            out << '\n';
          }
        }
        out << "stage " << stage.label << ' ' << stage.id;
        WriteColumns(out, stage.placement);
        out << '\n';
      },
      false);
  for (const MaterialTriangle& t : game.materialSurfaces) {
    // std::hex stays set on the stream, so decimal is restored straight after the material.
    out << "surface " << std::hex << static_cast<std::uint32_t>(t.material) << std::dec;
    for (const glm::vec3& p : {t.p0, t.p1, t.p2}) {
      out << ' ';
      WriteCorner(out, p);
    }
    out << '\n';
  }
  out << "player ";
  WriteCorner(out, game.player->body.position);
  out << '\n';

  // Binary mode keeps line ends as a bare newline on every platform. An existing dump is replaced;
  // a missing parent folder is not created and ends in the warning below.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  const std::string text = out.str();
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing before the test flushes the buffer, so a write that fails late is caught as well as a
  // failed open.
  file.close();
  if (!file) {
    LogWarn("debug: collision dump to {} could not be written", path.string());
    return false;
  }
  LogInfo("debug: collision dumped to {}", path.string());
  return true;
}

}  // namespace hv::game
