// The renderer's frame-generation hooks and the per-frame switches of the
// three techniques (DLSS Frame Generation through Streamline, XeSS Frame
// Generation, FSR frame generation), and the pure rules the scene
// renderer's frame-generation inputs follow: which technique is fed, when
// the lens-distorted depth and motion replace the plain ones, and what that
// substitution changes in the inputs.
//
// The renderer knows no technique: it calls `hudlessImage`, `fgUiImage`,
// `fgSeparateUi`, `frameStartAction` and `swapchainRefused`, which these
// functions fill once and which then ask the upscale host's objects at
// every call. Main thread only.
#pragma once

#include <cstdint>

#include "upscale/backend/upscale_backend.h"
#include "upscale/selection/upscale_selection.h"

namespace hv {

class Renderer;
class UpscaleHost;

// Fills `hudlessImage`, `fgUiImage` and `fgSeparateUi`: the hudless image is
// asked of FSR, XeSS, DLSS and MetalFX frame generation in that order (a
// missing one is skipped); the first that has one for the swapchain image
// answers and is remembered, and the UI hooks forward to the remembered one.
void SetHudlessHooks(Renderer& renderer, UpscaleHost& host);

// The technique whose hudless image `hudlessImage` returned last; null when
// its last call found none.
FrameGeneration* RememberedHudlessProvider();

// One technique's switch for this frame. Each does nothing when the host has
// no such object; a `Start` that asks for a new swapchain marks the
// renderer's output targets for remaking.
void UpdateDlssFrameGeneration(Renderer& renderer, UpscaleHost& host, bool on);
void UpdateXefgFrameGeneration(Renderer& renderer, UpscaleHost& host, bool on);
void UpdateFsrFrameGeneration(Renderer& renderer, UpscaleHost& host, bool on);
// MetalFX never exists on this system: returns at once.
void UpdateMetalfxFrameGeneration(Renderer& renderer, UpscaleHost& host, bool on);

enum class FedTechnique : std::uint8_t { MetalFx, Dlss, Xess, Fsr };

// The technique a frame's inputs go to: MetalFX for its selection; DLSS Frame
// Generation whenever Streamline is loaded (whatever else is selected); XeSS
// Frame Generation for its selection; FSR frame generation otherwise.
FedTechnique FrameGenerationToFeed(FrameGenerationKind selected, bool streamlineLoaded);
FrameGeneration* FedObject(UpscaleHost& host, FedTechnique technique);

// HV_FG_LENS_INPUTS: unset is on; a set value is on when it reads as a
// non-zero decimal integer.
bool LensInputsSwitch(const char* text);

// What decides whether the frame generation gets the lens-distorted depth
// and motion this frame.
struct LensInputConditions {
  bool distortionSwitch = false;  // the renderer's distortion switch
  bool sceneRecord = false;       // the frame's scene record exists
  bool effectsFlag = false;       // ...with its effects flag
  bool distortionFlag = false;    // ...and its distortion flag
  bool envSwitch = true;          // HV_FG_LENS_INPUTS
  bool metalfx = false;           // the technique fed is MetalFX
  bool pipeline = false;          // the lens-input pipeline exists
  bool eyeView = false;           // a VR eye view is being recorded
};
bool LensInputsWanted(const LensInputConditions& c);

// Puts the lens depth and motion (output size) in place of the render-size
// ones: the size and motion scale become the output size and the jitter is
// carried to output pixels over the lens's 0.9 scale.
void SubstituteLensInputs(FrameGenerationInputs& inputs, const UpscaleImage& lensDepth,
                          const UpscaleImage& lensMotion, std::uint32_t outputWidth, std::uint32_t outputHeight);

}  // namespace hv
