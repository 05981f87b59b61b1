// The scene's reflection cube map and the luminance measurement of a frame.
#include <array>
#include <cstring>

#include <glm/mat4x4.hpp>

#include "core/log.h"
#include "gpu/command_list.h"
#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"

namespace hv {
namespace {

// Vulkan stage and access bits, used by the one barrier at the end of MeasureLuminance.
constexpr std::uint64_t kStageComputeShader = 0x800;
constexpr std::uint64_t kAccessShaderWrite = 0x40;
constexpr std::uint64_t kStageHost = 0x4000;
constexpr std::uint64_t kAccessHostRead = 0x2000;

}  // namespace

void SceneRenderer::SetReflectionTexture(const std::string& name) {
  // Without a resource source the name is not taken, so it is tried again.
  if (name == reflectionName_ || assetSource_ == nullptr || textures_ == nullptr) return;
  // The name is stored before the load, so a name that fails to load is not tried again on the
  // next call. Index 0 stays in place for an empty name, a failed load or a texture FindById does
  // not know.
  reflectionName_ = name;
  reflectionCubeIndex_ = 0;
  if (name.empty()) return;
  std::uint8_t found = 0;
  const std::uint32_t texture = textures_->Load(*assetSource_, name, found, 0);
  const std::int32_t cube = found == 1 ? textures_->FindById(texture) : -1;
  if (cube >= 0) reflectionCubeIndex_ = static_cast<std::uint32_t>(cube);
  LogInfo("scene renderer: reflection texture {} {}", name, cube >= 0 ? "loaded" : "is not a loadable cube map");
}

void SceneRenderer::MeasureLuminance(gpu::CommandList& cmd) {
  const std::uint64_t pipeline = pipelines_[kLuminance];
  if (pipeline == 0) return;
  const std::uint32_t index = output_ != nullptr ? output_->slotIndex % kFrameSlots : 0;
  FrameSlot& slot = slots_[index];
  cmd.BindPipeline(1, pipeline);
  BindSceneSets(cmd, 1);
  if (slot.dispatchSet != 0 && slot.dispatchInfo.mapped != nullptr) {
    // The same 2 x 2 x 1 group counts as the Dispatch call below, so the two have to change
    // together.
    const std::array<std::uint32_t, 4> groups{2, 2, 1, 0};
    std::memcpy(slot.dispatchInfo.mapped, groups.data(), sizeof groups);
    const std::uint64_t set = slot.dispatchSet;
    cmd.BindSets(1, sceneLayout_, 3, std::span(&set, 1));
  }
  std::array<std::uint8_t, kScenePushBytes> block{};
  // The identity fills bytes 64 to 127 of the block; the bytes before it stay zero.
  const glm::mat4 identity(1.0f);
  std::memcpy(block.data() + 64, &identity, sizeof identity);
  PushSceneConstants(cmd, block.data(), kScenePushBytes);
  cmd.Dispatch(2, 2, 1);
  // Makes the shader's writes visible to CPU reads. It does not wait for the GPU, so a reader
  // still has to know that this submission has finished.
  cmd.MemoryBarrier(kStageComputeShader, kAccessShaderWrite, kStageHost, kAccessHostRead);
  slot.luminanceSamples = 1024;
  slot.luminancePending = 1;
}

}  // namespace hv
