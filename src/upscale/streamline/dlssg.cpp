// The DLSS-G multiplier (what the player asked for, what the runtime allows),
// the presentation statistics and the DirectX 12 presenter's calls.
#include <algorithm>
#include <array>

#include "core/log.h"
#include "upscale/streamline/state.h"
#include "upscale/streamline/streamline.h"

namespace hv::streamline {

using detail::Get;
using detail::State;

namespace {

// Turns a limit counted in generated frames into a multiplier that also counts the rendered frame:
// 1 gives 2x, 2 gives 3x, 3 or more gives 4x. Zero still gives 2x, so the result stays within 2 to
// 4.
std::uint32_t MenuMaximum(std::uint32_t runtimeMaximum) {
  if (runtimeMaximum <= 1) return 2;
  if (runtimeMaximum == 2) return 3;
  return 4;
}

}  // namespace

// Clamps the request to 2 to 4 (0 becomes 2, 9 becomes 4) and stores it without applying the
// runtime's limit, so a limit that changes later still takes effect in EffectiveDlssgMultiplier.
void RequestDlssgMultiplier(std::uint32_t multiplier) {
  State& s = Get();
  const std::uint32_t requested = std::min<std::uint32_t>(multiplier < 3 ? 2 : multiplier, 4);
  if (requested != s.requestedMultiplier) {
    const std::uint32_t menu = MenuMaximum(s.runtimeMaximum);
    LogInfo("frame generation: DLSS multiplier requested {}x, effective {}x (runtime maximum {}x)", requested,
            std::min(requested, menu), menu);
  }
  s.requestedMultiplier = requested;
}

std::uint32_t DlssgMultiplier() { return MenuMaximum(Get().runtimeMaximum); }

// Combines request and limit on each read: a request of 4 with a runtime maximum of 2 generated
// frames gives 3.
std::uint32_t EffectiveDlssgMultiplier() {
  const State& s = Get();
  if (s.requestedMultiplier < 2) return 2;
  return std::min(s.requestedMultiplier, MenuMaximum(s.runtimeMaximum));
}

// Takes generated frames, not a multiplier; zero is stored as 1. The comparison keeps the log
// quiet when presents report the same limit again.
void SetDlssgRuntimeMaximum(std::uint32_t generatedFrames) {
  State& s = Get();
  const std::uint32_t value = generatedFrames == 0 ? 1 : generatedFrames;
  if (value != s.runtimeMaximum) {
    LogInfo("frame generation: runtime supports up to {}x (menu maximum {}x)", value + 1,
            generatedFrames < 3 ? value + 1 : 4);
  }
  s.runtimeMaximum = value;
}

// The entry point is fetched by name on each call; a failed fetch is returned as it is and leaves
// the record untouched.
Result GetDlssgState(const ViewportHandle& viewport, DlssgStateRecord& state) {
  DlssgGetStateFn getState = nullptr;
  const Result fetched = detail::Fetch(kFeatureDlssg, "slDLSSGGetState", getState);
  if (fetched != kResultOk) return fetched;
  return getState(&viewport, &state, nullptr);
}

Result SetDlssgOptions(const ViewportHandle& viewport, const DlssgOptions& options) {
  DlssgSetOptionsFn setOptions = nullptr;
  const Result fetched = detail::Fetch(kFeatureDlssg, "slDLSSGSetOptions", setOptions);
  if (fetched != kResultOk) return fetched;
  return setOptions(&viewport, &options);
}

void ReportDlssgCapability() {
  if (!FrameGenerationSupported()) return;
  DlssgStateRecord state;
  if (GetDlssgState(ViewportHandle{}, state) != kResultOk) return;
  SetDlssgRuntimeMaximum(state.maxFramesToGenerate);
  LogInfo("frame generation: DLSS multiplier capability {}x", DlssgMultiplier());
}

// Adds one sample and its frames, so framesPresented divided by samples is the average shown per
// query.
void AddDlssgPresented(std::uint32_t framesPresented) {
  State& s = Get();
  s.samples += 1;
  s.framesPresented += framesPresented;
}

PresentedTotals DlssgPresentedTotals() {
  const State& s = Get();
  return {s.samples, s.framesPresented};
}

// The counter rises on every error, but only the first five are logged.
void OnPresentError(const std::int32_t* code) {
  if (Get().presentErrors.fetch_add(1) >= 5) return;
  LogWarn("frame generation: DLSS Frame Generation present/acquire returned {}", code != nullptr ? *code : 0);
}

// Counts apart from OnPresentError, so neither uses up the other's five log lines. The unsigned
// cast prints a failed HRESULT as eight hex digits, such as 0x887a0005, instead of a negative
// number.
void OnD3d12PresentError(const std::int32_t* code) {
  if (Get().d3d12PresentErrors.fetch_add(1) >= 5) return;
  LogWarn("frame generation: DLSS Frame Generation (DirectX 12) present returned {:#010x}",
          static_cast<std::uint32_t>(code != nullptr ? *code : 0));
}

// ---------------------------------------------------------------- DirectX 12

bool TagD3d12FrameGenerationInputs(const D3d12FrameGenerationInputs& in) {
  State& s = Get();
  // Tags belong to a frame token, so nothing can be tagged after EndD3d12Frame until a new token
  // is set. The UI image alone may be null.
  if (!LoadedForD3d12() || s.token == nullptr || in.depth == nullptr || in.motionVectors == nullptr ||
      in.hudlessColour == nullptr) {
    return false;
  }
  std::array<Resource, 4> resources;
  const std::array<void*, 4> natives{in.depth, in.motionVectors, in.hudlessColour, in.uiColourAndAlpha};
  for (std::size_t i = 0; i < resources.size(); ++i) {
    resources[i].type = kResourceTex2d;
    resources[i].native = natives[i];
    // One state describes all the images, so the caller must have them all in it.
    resources[i].state = in.resourceState;
  }
  const Extent input{0, 0, in.inputWidth, in.inputHeight};
  const Extent output{0, 0, in.outputWidth, in.outputHeight};
  const std::array<std::uint32_t, 4> types{kBufferDepth, kBufferMotionVectors, kBufferHudlessColour,
                                           kBufferUiColourAndAlpha};
  // Same order as natives and types: depth and motion vectors have the input size, HUD-less colour
  // and UI the output size.
  const std::array<Extent, 4> extents{input, input, output, output};
  std::array<ResourceTag, 4> tags;
  // The UI entry is last, so a count of 3 leaves it out without moving the others.
  const std::uint32_t count = in.uiColourAndAlpha != nullptr ? 4 : 3;
  for (std::uint32_t i = 0; i < count; ++i) {
    tags[i].resource = &resources[i];
    tags[i].bufferType = types[i];
    // The tagged images must keep their contents until the present, not just until this call
    // returns.
    tags[i].lifecycle = kLifecycleValidUntilPresent;
    tags[i].extent = extents[i];
  }
  const ViewportHandle viewport{};
  const Result r = s.table.slSetTagForFrame(s.token, &viewport, tags.data(), count, in.commandList);
  if (r != kResultOk && s.d3d12TagFailures < 4) {
    ++s.d3d12TagFailures;
    LogError("frame generation: DLSS Frame Generation (DirectX 12) input tags failed: {}", ResultName(r));
  }
  return r == kResultOk;
}

bool SetD3d12FrameGenerationOptions(const D3d12FrameGenerationOptions& in, std::string* reason) {
  if (!LoadedForD3d12()) {
    if (reason != nullptr) *reason = "Streamline is not loaded for DirectX 12";
    return false;
  }
  DlssgOptions o;
  o.mode = in.mode;
  const std::uint32_t asked = in.generatedFrames + 1;  // the multiplier
  // The limit is applied to the multiplier, then turned back into generated frames: 5 asked with a
  // runtime maximum of 2 gives min(6, 3) - 1 = 2. Zero asked still sends 1; turning generation off
  // is left to mode.
  o.framesToGenerate = asked < 2 ? 1 : std::min(asked, DlssgMultiplier()) - 1;
  o.flags = kDlssgRetainResourcesWhenOff;
  o.dynamicResolutionWidth = 0;
  o.dynamicResolutionHeight = 0;
  o.backBufferCount = in.backBufferCount;
  o.colourWidth = in.outputWidth;
  o.colourHeight = in.outputHeight;
  o.colourFormat = in.colourFormat;
  o.hudlessFormat = in.hudlessFormat;
  o.uiFormat = in.uiFormat;
  o.motionDepthWidth = in.inputWidth;
  o.motionDepthHeight = in.inputHeight;
  o.motionFormat = in.motionFormat;
  o.depthFormat = in.depthFormat;
  o.onError = &OnD3d12PresentError;
  o.afterCallback = TriState::kInvalid;
  o.uiRecomposition = in.uiRecomposition != 0;
  const Result r = SetDlssgOptions(ViewportHandle{}, o);
  // The reason is written on failure only; after success it keeps its earlier text.
  if (r != kResultOk && reason != nullptr) *reason = std::string(ResultName(r));
  return r == kResultOk;
}

bool QueryD3d12FrameGenerationState(DlssgState& state) {
  // Reset first, so a false return never leaves values from an earlier query.
  state = DlssgState{};
  if (!LoadedForD3d12()) return false;
  DlssgStateRecord record;
  if (GetDlssgState(ViewportHandle{}, record) != kResultOk) return false;
  state.statusOk = record.status == 0;
  state.status = record.status;
  state.framesPresented = record.framesPresented;
  state.runtimeMaximum = record.maxFramesToGenerate;
  // Each successful query adds a sample, even with a bad status, so querying twice for one present
  // would count it twice.
  AddDlssgPresented(record.framesPresented);
  SetDlssgRuntimeMaximum(record.maxFramesToGenerate);
  return true;
}

void FreeD3d12FrameGeneration() {
  if (LoadedForD3d12()) FreeResources(kFeatureDlssg);
}

bool EndD3d12Frame() {
  State& s = Get();
  if (!LoadedForD3d12()) return false;
  // Dropping the token makes later tagging fail until the next frame has its own, and clearing the
  // flag marks the constants as not yet set for that frame.
  s.token = nullptr;
  s.constantsSet = false;
  return true;
}

}  // namespace hv::streamline
