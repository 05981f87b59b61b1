/*
 * Supplies the default answers for upscalers and frame generations that leave an optional slot
 * alone: no denoising, no neural pass, no external evaluation, no separate UI, and a frame start
 * that simply goes on. None of them reads or changes object state, so the answers never vary with
 * the calling order.
 */
#include "upscale/backend/upscale_backend.h"

#include <algorithm>
#include <cmath>

namespace hv {

bool UpscaleBackend::CheckSupported(std::string& reason) {
  reason.clear();
  return true;
}

bool UpscaleBackend::Withdrawn(std::string&) { return false; }

bool UpscaleBackend::EvaluateDenoise(const RayRegenerationInputs*) { return false; }

void UpscaleBackend::StopDenoise(const std::string&) {}

std::unique_ptr<PostUpscaleNeural> UpscaleBackend::CreatePostUpscaleNeural(std::string& reason) {
  reason = "native NGX is unavailable";
  return nullptr;
}

// Rendering at half the output width, ratio 0.5, gives -1, one mip level sharper; equal widths
// give 0. A ratio of 0 is raised to 0.001 and gives about -9.97 instead of minus infinity.
float UpscaleBackend::MipBias(float renderToOutputRatio) {
  // max() with the ratio second keeps a NaN ratio at the floor too.
  return std::log2(std::max(0.001f, renderToOutputRatio));
}

bool UpscaleBackend::AlwaysTrue() { return true; }

bool UpscaleBackend::DenoiserSupported(std::string& reason) {
  reason = "only with DLSS";
  return false;
}

bool UpscaleBackend::HasExternalEvaluate() { return false; }

bool UpscaleBackend::BeginExternalEvaluate(void*& callback, void*& first, void*& second, std::uint64_t& value) {
  callback = nullptr;
  first = nullptr;
  second = nullptr;
  value = 0;
  return false;
}

bool UpscaleBackend::ContinueExternalEvaluate(const UpscaleFrame&) { return false; }

const UpscaleImage* FrameGeneration::UiImage(std::uint32_t) { return nullptr; }

bool FrameGeneration::SeparateUi() { return false; }

FrameStartAction FrameGeneration::SetEnabled(bool) { return FrameStartAction::Continue; }

bool FrameGeneration::OnSwapchainRefused() { return false; }

int FrameGeneration::Spare1() { return 0; }
int FrameGeneration::Spare2() { return 0; }
int FrameGeneration::Spare3() { return 0; }

bool FrameGeneration::OwesRelease() { return false; }

}  // namespace hv
