#include "game/blend/draw_blend.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "game/blend/transform_blend.h"

namespace hv {

bool ParseViewAttachDisabled(const char* value) { return value != nullptr && value[0] == '0'; }

bool ViewAttachDisabled() {
  static const bool disabled = ParseViewAttachDisabled(std::getenv("HV_VIEW_ATTACH"));
  return disabled;
}

void AttachToView(std::vector<DrawItem>& list, const Camera& camera, bool attach) {
  if (!attach) return;
  const glm::mat4 view = camera.ViewMatrix();
  for (DrawItem& d : list)
    if (d.viewAttached == 1) d.world = view * d.world;
}

void DetachFromView(std::vector<DrawItem>& list, const Camera& camera, bool attach) {
  if (!attach) return;
  const glm::mat4 back = glm::inverse(camera.ViewMatrix());
  for (DrawItem& d : list)
    if (d.viewAttached == 1) d.world = back * d.world;
}

void BlendDrawList(const game::TickBlend& snapshot, std::vector<DrawItem>& list, float t, std::vector<glm::mat4>& bones) {
  bones.clear();
  if (t >= 1.0f || snapshot.keyIndex.empty()) return;
  // Room for every bone of the list, made before the first blended bone is
  // stored, so that no pointer handed out moves.
  bool reserved = false;
  auto reserve = [&] {
    std::size_t total = 0;
    for (const DrawItem& d : list)
      if (d.bones != nullptr) total += d.boneCount;
    bones.reserve(total);
    reserved = true;
  };
  snapshot.keyCounter.Reset(list.size());
  for (DrawItem& item : list) {
    if (item.modelKey == 0) continue;
    const std::uint32_t* found = snapshot.keyIndex.Find(snapshot.keyCounter.Next(item.modelKey, item.secondKey));
    if (found == nullptr || *found >= snapshot.draws.size()) continue;
    const DrawItem& previous = snapshot.draws[*found];
    const glm::mat4 current = item.world;
    bool moved = false;
    if (previous.world != current) {
      const glm::vec3 step = glm::vec3(current[3]) - glm::vec3(previous.world[3]);
      if (glm::dot(step, step) > 1.0f) continue;  // it jumped
      BlendTransforms(item.world, previous.world, current, t);
      moved = true;
    }
    if (item.bones == nullptr || item.boneCount == 0 || previous.bones == nullptr ||
        previous.boneCount != item.boneCount ||
        std::memcmp(previous.bones, item.bones, sizeof(glm::mat4) * item.boneCount) == 0)
      continue;
    if (!reserved) reserve();
    const std::size_t first = bones.size();
    const glm::mat4* now = item.bones;
    if (moved && std::fabs(glm::determinant(glm::mat3(item.world))) > 1e-8f) {
      const glm::mat4 inverse = glm::inverse(item.world);
      for (std::uint32_t i = 0; i < item.boneCount; ++i) {
        glm::mat4 m;
        BlendAttachedTransforms(m, previous.world, current, inverse, previous.bones[i], now[i], t);
        bones.push_back(m);
      }
    } else {
      for (std::uint32_t i = 0; i < item.boneCount; ++i) bones.push_back(LerpColumns(previous.bones[i], now[i], t));
    }
    item.bones = bones.data() + first;
  }
}

}  // namespace hv
