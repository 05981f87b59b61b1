// The frame's draw list between two game ticks, and the draws that hang on
// the camera.
//
// BlendDrawList moves each draw of the current list part of the way back to
// where the previous tick had it, matched by its draw key (tick_blend.h).
// Skinned draws whose bones changed get blended bones in a store that the
// caller owns; the store is reserved once per call for every bone of the
// list, so no pointer it hands out moves while the list lives.
//
// View attachment: before blending, both lists hold their view-attached
// draws relative to the camera of their tick (AttachToView); once the
// frame's camera is final, DetachFromView puts them back into the world
// under that camera, so they stay rigidly on the view whatever it did.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/mat4x4.hpp>

#include "game/blend/tick_blend.h"
#include "render/scene/camera.h"
#include "render/scene/scene_lighting.h"

namespace hv {

// HV_VIEW_ATTACH, read once: set with a value beginning with "0" turns view
// attachment off; unset or anything else leaves it on.
bool ViewAttachDisabled();
// The same rule over a given value (null: unset).
bool ParseViewAttachDisabled(const char* value);

// Every draw whose viewAttached byte is 1 gets view matrix x transform
// (nothing when `attach` is false).
void AttachToView(std::vector<DrawItem>& list, const Camera& camera, bool attach = !ViewAttachDisabled());
// Every draw whose viewAttached byte is 1 gets inverse(view matrix) x
// transform (nothing when `attach` is false).
void DetachFromView(std::vector<DrawItem>& list, const Camera& camera, bool attach = !ViewAttachDisabled());

// Every draw whose bodyAttached byte is 1 gets pose x transform, and its
// bone matrices (in the world, where the renderer skins) pose x each one,
// written to `bones` (emptied first and reserved once, so no pointer it hands
// out moves while the list lives); such a draw's bone stamp becomes 0, as
// its matrices are new.
void TurnBodyAttached(std::vector<DrawItem>& list, const glm::mat4& pose, std::vector<glm::mat4>& bones);

// Blends `list` from the snapshot's draws (t = 0) to itself (t = 1). Empties
// `bones` first; nothing more happens when t >= 1 or the snapshot holds no
// keys. A draw without a match, or whose position moved more than 1.0 unit,
// stays as built. A changed transform becomes BlendTransforms(previous,
// current, t). Bones blend only when the draw has them, the previous draw has
// as many and they differ (bones with the previous draw's non-zero stamp
// are known not to differ and are not read): column by column, as the
// palettes are in the world (the renderer skins there), moved or not.
// The snapshot's key counter is used as scratch for the list's keys.
void BlendDrawList(const game::TickBlend& snapshot, std::vector<DrawItem>& list, float t, std::vector<glm::mat4>& bones);

}  // namespace hv
