// The pure rules of the stage sound records (see stage_sounds.h).
#include "game/sound/stage_sounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>
#include <glm/vec4.hpp>

#include "formats/effect/sound_name_scan.h"
#include "formats/effect/vfx_file.h"
#include "vfs/vfs.h"

namespace hv::game {

bool InsideShape(const glm::mat4& shape, const Vec3& position) {
  const glm::vec4 local = glm::inverse(shape) * glm::vec4(position, 1.0f);
  for (int i = 0; i < 3; ++i)
    if (!(local[i] >= -0.5f && local[i] <= 0.5f)) return false;
  return true;
}

const StageSoundArea* FindArea(const std::vector<StageSoundArea>& areas, const Vec3& position) {
  const StageSoundArea* best = nullptr;
  for (const StageSoundArea& area : areas) {
    if (area.shapes.empty()) continue;
    if (best != nullptr && area.priority >= best->priority) continue;
    for (const glm::mat4& shape : area.shapes) {
      if (InsideShape(shape, position)) {
        best = &area;
        break;
      }
    }
  }
  return best;
}

namespace {

// The point of the box under `shape` nearest to `point`, in the box's own
// axes (its local coordinates clamped to the unit box). A matrix that cannot
// be inverted is a box flattened along its shortest axis: that axis is taken
// as the unit normal of the other two to reach the local coordinates, and
// the point is dropped onto the rectangle. Nothing when the other two span
// no plane either, or when the matrix holds non-finite numbers.
std::optional<Vec3> NearestPointOnShape(const glm::mat4& shape, const Vec3& point) {
  glm::mat4 toLocal;
  int flat = -1;
  if (std::fabs(glm::determinant(glm::mat3(shape))) > 1e-9f) {
    toLocal = glm::inverse(shape);
  } else {
    flat = 0;
    for (int i = 1; i < 3; ++i)
      if (glm::length(Vec3(shape[i])) < glm::length(Vec3(shape[flat]))) flat = i;
    const Vec3 normal = glm::cross(Vec3(shape[(flat + 1) % 3]), Vec3(shape[(flat + 2) % 3]));
    const float area = glm::length(normal);
    if (!(area > 1e-9f)) return std::nullopt;
    glm::mat4 spanned = shape;
    spanned[flat] = glm::vec4(normal / area, 0.0f);
    toLocal = glm::inverse(spanned);
  }
  glm::vec4 local = toLocal * glm::vec4(point, 1.0f);
  for (int i = 0; i < 3; ++i) local[i] = i == flat ? 0.0f : std::clamp(local[i], -0.5f, 0.5f);
  local.w = 1.0f;
  const Vec3 candidate(shape * local);
  if (!std::isfinite(candidate.x) || !std::isfinite(candidate.y) || !std::isfinite(candidate.z)) return std::nullopt;
  return candidate;
}

}  // namespace

std::optional<Vec3> NearestPointOnShapes(std::span<const glm::mat4> shapes, const Vec3& point) {
  std::optional<Vec3> nearest;
  float best = std::numeric_limits<float>::infinity();
  for (const glm::mat4& shape : shapes) {
    const std::optional<Vec3> candidate = NearestPointOnShape(shape, point);
    if (!candidate) continue;
    const glm::vec3 d = *candidate - point;
    const float distance = glm::dot(d, d);
    if (!nearest || distance < best) {
      best = distance;
      nearest = candidate;
    }
  }
  return nearest;
}

Vec3 FrontFromMatrix(const glm::mat4& matrix) {
  const Vec3 column(matrix[2]);
  const float length = glm::length(column);
  if (!(length >= 1e-6f)) return {0.0f, 0.0f, 1.0f};
  return column / length;
}

std::optional<VfxSoundInfo> ReadVfxSoundInfo(const Vfs& vfs, std::string_view path) {
  const std::optional<std::vector<std::uint8_t>> bytes = vfs.Read(path);
  if (!bytes) return std::nullopt;
  vfx::SoundCall call;
  if (vfx::ReadSoundEvents(*bytes, call)) {
    VfxSoundInfo info;
    info.playEvent = std::move(call.soundEvent);
    info.stopEvent = std::move(call.soundStop);
    info.stopByFade = call.flag1;
    info.emissionDriven = call.flag7;
    info.fadeSeconds = call.value;
    info.fadeCurve = static_cast<std::int32_t>(call.count);  // the locator keeps it to 0..9
    return info;
  }
  // Sound effects that the reader does not know keep their event names as
  // length-prefixed strings.
  if (path.size() < 16 || path.find("/vfx_data/sound/") == std::string_view::npos) return std::nullopt;
  VfxSoundInfo info;
  info.playEvent = std::string(vfx::FindLengthPrefixedName(*bytes, "Play_"));
  if (info.playEvent.empty()) return std::nullopt;
  info.stopEvent = std::string(vfx::FindLengthPrefixedName(*bytes, "Stop_"));
  info.stopByFade = info.stopEvent.empty();
  info.fadeSeconds = 0.3f;
  return info;
}

FloorMaterial MaterialForSurface(std::uint32_t surface) {
  struct Row {
    std::uint32_t surface;
    FloorMaterial material;
  };
  // The second material's name is not known: it logs as its id in decimal.
  static constexpr std::array<Row, 4> kRows = {{
      {0x2D2AEFA4, {"BLOOD", 0xEA8341EB}},
      {0x4FB17187, {"2780720025", 0xA5BE6B99}},
      {0x59D11AF1, {"tile", 0x9D366849}},
      {0x5F263606, {"conc", 0xDDC5A09E}},
  }};
  for (const Row& row : kRows)
    if (row.surface == surface) return row.material;
  return {"wood", kWoodMaterialSwitch};
}

}  // namespace hv::game
