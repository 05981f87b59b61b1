// The scene renderer's recording helpers and the frame upload: thin members
// over the shared routines of draw_recording.h with the renderer's layout,
// sets and buffers.
#include <array>

#include "gpu/device.h"
#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"

namespace hv {

// Binds descriptor sets for the current frame slot and passes draws, constants and the frame
// upload on to shared free functions, adding the renderer's own layout and buffers. The slot is
// slotIndex modulo kFrameSlots, or 0 without an output, so the sets match the buffers filled for
// that frame. Set 0 holds the textures and set 1 the slot's own data, in the output or render
// variant.
void SceneRenderer::BindSceneSets(gpu::CommandList& cmd, std::uint32_t bindPoint) const {
  const std::uint32_t index = output_ != nullptr ? output_->slotIndex % kFrameSlots : 0;
  const FrameSlot& slot = slots_[index];
  const std::array<std::uint64_t, 2> sets{textures_ != nullptr ? textures_->Set() : 0,
                                          upscaledOutputSets ? slot.outputSet : slot.renderSet};
  cmd.BindSets(bindPoint, sceneLayout_, 0, sets);
}

// Differs from BindSceneSets in taking set 1 from the slot's sets for one pass, and in serving the
// graphics bind point alone.
void SceneRenderer::BindPassSets(gpu::CommandList& cmd, PassSet pass) const {
  const std::uint32_t index = output_ != nullptr ? output_->slotIndex % kFrameSlots : 0;
  const std::array<std::uint64_t, 2> sets{textures_ != nullptr ? textures_->Set() : 0, slots_[index].passSets[pass]};
  cmd.BindSets(0, sceneLayout_, 0, sets);
}

void SceneRenderer::PushSceneConstants(gpu::CommandList& cmd, const void* data, std::uint32_t size) const {
  ::hv::PushSceneConstants(cmd, sceneLayout_, data, size);
}

void SceneRenderer::RecordDraw(gpu::CommandList& cmd, DrawRecordingState& state, const GatheredDraw& draw,
                               std::uint32_t viewIndex, std::uint32_t drawWord, std::uint8_t frontFace,
                               const void* extra, std::int32_t cullMode, std::uint8_t passKind) const {
  RecordSceneDraw(cmd, sceneLayout_, state, draw, viewIndex, drawWord, frontFace, extra, cullMode, passKind);
}

void SceneRenderer::DrawFullscreen(gpu::CommandList& cmd, std::uint64_t pipeline, const void* block128) const {
  ::hv::DrawFullscreen(cmd, sceneLayout_, pipeline, block128);
}

// Takes a slot number already reduced below kFrameSlots; a larger one uploads nothing. Call it
// after the last change to frameConstants_ and counts_.
void SceneRenderer::UploadFrameConstants(std::uint32_t slot) {
  if (device_ == nullptr || slot >= kFrameSlots) return;
  ::hv::UploadFrameConstants(*device_, frameConstants_, counts_, drawList_.Palette(), slots_[slot].frameData,
                             slots_[slot].skinMatrices, enhanced_, options.outputVariant);
}

}  // namespace hv
