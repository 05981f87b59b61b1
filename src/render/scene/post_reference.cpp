// The post chain's like-for-like reference: one full-screen pass of a plain
// copy for each pass the last post chain drew, into the same image over the
// same area, binding the same frame sets. A benchmark times the two; the
// reference's pipelines are made on first use, one per image format.
#include <algorithm>

#include "gpu/command_list.h"
#include "gpu/device.h"
#include "render/scene/image_layouts.h"
#include "render/scene/scene_renderer.h"

namespace hv {

void SceneRenderer::NotePostDraw(gpu::RenderTarget& target, gpu::Rect2D area, std::optional<PassSet> set) {
  if (recordingPost_) postDraws_.push_back({&target, area, set});
}

bool SceneRenderer::RecordPostCopyReference(gpu::CommandList& cmd, std::uint64_t pool, std::uint32_t first) {
  if (device_ == nullptr || postDraws_.empty()) return false;
  for (const PostDraw& draw : postDraws_) {
    const auto known = std::find_if(copyPipelines_.begin(), copyPipelines_.end(),
                                    [&](const auto& p) { return p.first == draw.target->format; });
    if (known != copyPipelines_.end()) continue;
    gpu::GraphicsPipelineDesc desc;
    desc.vertexShader = "fullscreen.vert";
    desc.fragmentShader = "copy.frag";
    desc.layout = sceneLayout_;
    desc.colorFormats = {draw.target->format};
    desc.depthCompareOp = MainPipelineTable()[kScreenFx].graphics.depthCompareOp;
    desc.defaultWriteMask = MainPipelineTable()[kScreenFx].graphics.defaultWriteMask;
    const std::uint64_t pipeline = device_->CreateGraphicsPipeline(desc);
    if (pipeline == 0) return false;
    copyPipelines_.emplace_back(draw.target->format, pipeline);
  }
  BindSceneSets(cmd, 0);
  gpu::ImageTransition hdrRead{&targets_[static_cast<std::size_t>(TargetId::Hdr)], kImageLayoutShaderRead};
  cmd.TransitionImages(std::span(&hdrRead, 1));
  cmd.WriteTimestamp(pool, first);
  const std::array<std::uint8_t, kScenePushBytes> block{};
  for (const PostDraw& draw : postDraws_) {
    const auto pipeline = std::find_if(copyPipelines_.begin(), copyPipelines_.end(),
                                       [&](const auto& p) { return p.first == draw.target->format; });
    gpu::ImageTransition to{draw.target, kImageLayoutColorAttachment};
    cmd.TransitionImages(std::span(&to, 1));
    gpu::PassColorTarget colour{draw.target, gpu::kLoadOpLoad, {}};
    cmd.BeginPass(draw.area, std::span(&colour, 1), nullptr, false, gpu::kLoadOpLoad);
    if (draw.set) BindPassSets(cmd, *draw.set);
    DrawFullscreen(cmd, pipeline->second, block.data());
    cmd.EndRendering();
    if (draw.set) BindSceneSets(cmd, 0);
    to.newLayout = kImageLayoutShaderRead;
    cmd.TransitionImages(std::span(&to, 1));
  }
  cmd.WriteTimestamp(pool, first + 1);
  return true;
}

void SceneRenderer::DestroyPostCopyReference() {
  for (const auto& [format, pipeline] : copyPipelines_) device_->DestroyPipeline(pipeline);
  copyPipelines_.clear();
}

}  // namespace hv
