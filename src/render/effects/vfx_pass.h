// The effects pass as the frame loop and the scene renderer reach it: the
// prepared effects (each with its filter stage) and the current render list,
// and the three recordings the scene renderer asks for.
//
// Least form until the effects pass lands: nothing is prepared and nothing
// is recorded. Main thread, except that preparation workers write the
// prepared entries' stage bytes (read atomically).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>

#include "render/effects/render_list.h"

namespace hv {

struct SceneVfxContext;
struct SceneFilterContext;  // the scene renderer's (render/scene/view_pass.h)

class VfxPass {
 public:
  struct Prepared {
    std::atomic<std::uint8_t> filterStage{0};  // 1 or 2; other values: no filter stage
  };
  void RecordParticles(const SceneVfxContext&) {}
  void RecordSceneCopyEffects(const SceneVfxContext&) {}
  bool RecordFilterEffects(const SceneFilterContext&) { return false; }

  std::deque<Prepared> prepared;
  // The least pass prepares nothing: the list stays empty.
  vfx::RenderList renderList;
};

}  // namespace hv
