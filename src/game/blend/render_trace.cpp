#include "game/blend/render_trace.h"

#include <cstdlib>
#include <iterator>
#include <string_view>
#include <string>

#include <fmt/format.h>

#include "core/log.h"
#include "formats/anim/skeleton.h"

namespace hv {

bool RenderTraceEnabled() {
  static const bool on = std::getenv("HV_RENDER_TRACE") != nullptr;
  return on;
}

void LogRenderTrace(std::uint64_t frame, int ticks, float t, const Camera& camera,
                    const std::vector<std::unique_ptr<game::RunningDemo>>& demos, const std::vector<DrawItem>& list) {
  constexpr float kDegrees = 57.29578f;
  std::string details;
  auto out = std::back_inserter(details);
  for (const auto& running : demos) {
    const game::RunningDemo& demo = *running;
    if (!demo.started || demo.finished) continue;
    fmt::format_to(out, " {}@{:.3f}", demo.name, demo.seconds);
    for (const game::DemoActor& model : demo.actors) {
      if (!model.visible || !model.drawn || model.skeleton == nullptr || model.modelKey == 0) continue;
      // The head of a character, else the last bone of any other model.
      std::int32_t head = model.skeleton->FindBone("SKL_004_HEAD");
      const bool isHead = head >= 0;
      if (!isHead) head = static_cast<std::int32_t>(model.skeleton->BoneCount()) - 1;
      if (head < 0 || static_cast<std::size_t>(head) >= model.boneMatrices.size()) continue;
      const std::size_t h = static_cast<std::size_t>(head);
      const glm::vec3 tick = glm::vec3(model.world * glm::vec4(glm::vec3(model.boneMatrices[h][3]), 1.0f));
      glm::vec3 drawn = tick;
      for (const DrawItem& d : list) {
        if (d.modelKey != model.modelKey || d.bones == nullptr || d.boneCount <= h) continue;
        const glm::vec3 bind = h < model.skeleton->bindPositions.size() ? model.skeleton->bindPositions[h] : glm::vec3(0.0f);
        drawn = glm::vec3(d.bones[h] * glm::vec4(bind, 1.0f));
        break;
      }
      fmt::format_to(out, " {}.{} drawn ({:.4f} {:.4f} {:.4f}) tick ({:.4f} {:.4f} {:.4f})", model.name,
                     isHead ? std::string_view("head") : std::string_view(model.skeleton->names[h]), drawn.x, drawn.y,
                     drawn.z, tick.x, tick.y, tick.z);
    }
  }
  LogInfo("render trace {}: ticks {} t {:.4f} camera ({:.4f} {:.4f} {:.4f}) yaw {:.4f} pitch {:.4f} roll {:.4f} vfov "
          "{:.4f}{}",
          frame, ticks, t, camera.position.x, camera.position.y, camera.position.z, camera.yaw, camera.pitch,
          camera.roll, camera.fieldOfView * kDegrees, details);
}

}  // namespace hv
