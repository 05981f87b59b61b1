// The render trace (HV_RENDER_TRACE): one log line per frame with the
// frame's camera and, per running demo, where each shown character's head
// is drawn against where the tick put it, so a drawn picture that lags or
// leads its tick shows up in numbers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/cutscenes/demo_player.h"
#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"

namespace hv {

// HV_RENDER_TRACE, read once: set (any value) turns the trace on.
bool RenderTraceEnabled();

// Writes "render trace {frame}: ticks {} t {} camera (...) yaw .. pitch ..
// roll .. vfov {degrees}" followed by " {demo}@{time}" per running demo and
// " {model}.head drawn (...) tick (...)" per shown model with a skeleton, a
// model key and a "SKL_004_HEAD" bone within its matrices. The drawn head is
// the first draw of that model key with enough bone matrices: its head matrix
// (in the world, as the renderer skins) applied to the head's bind position;
// without one the tick position stands in.
void LogRenderTrace(std::uint64_t frame, int ticks, float t, const Camera& camera,
                    const std::vector<std::unique_ptr<game::RunningDemo>>& demos, const std::vector<DrawItem>& list);

}  // namespace hv
