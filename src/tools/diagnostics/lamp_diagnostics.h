// The lamp and frame diagnostics recorder: a developer's record of what the
// player is shown, written as plain files into one folder.
//
// Lamp mode follows the lamps that matter (four fixed wall points, the lamp
// fixtures of the hallway floors "f030" and "f040", up to two visible lens
// flares) so that the original and the enhanced lighting can be compared
// number for number; frame mode logs statistics of twelve full-width rows of
// every drawable. Both keep an event log of markers:
//
//   events.csv       "seconds,sequence,floor,pipeline,menu_open,event", one
//                    row per marker, flushed at once
//   frames-{n}.csv   lamp mode: one row per sample region per image
//   stages-{n}.csv   lamp mode: one row per fixture region per render stage
//   tiles-{n}.pgm    lamp mode: 16-bit PGM tiles of the fixture patches
//   screen-{n}.csv   frame mode: one row per drawable
//
// The sample logs are cut into generations of 2048 frame sequences; a
// generation g writes the files numbered LogSuffix(g) (0 for the first, then
// 1 and 2 in turn), reopened with truncation, so a folder holds the first
// block of a run and its last two, never more than three files of a kind. A
// log that cannot be opened turns the readback off for the rest of the run
// (one warn line); markers go on.
//
//   presents-{n}.csv one row per queued and per displayed presentation
//                    (generations of 4096 presentations, numbered alike)
//
// The renderer owns the recorder through its `diagnostics` pointer (the
// start-up makes it when HV_LAMP_DIAGNOSTICS or HV_FRAME_DIAGNOSTICS names a
// folder); the frame loop feeds UpdateFrame, the F5 marker and the window
// events, and in lamp mode the scene renderer's stage images. The renderer
// has each output image copied (patches, or twelve rows in frame mode) into
// a host-visible buffer within the frame's own commands; the slot's next
// frame begins after its fence, and only then are the bytes read and the
// rows written. Files: lamp_diagnostics.cpp (recorder, events, rotation,
// closing the logs), sample_set.cpp (the per-frame sample set), readback.cpp (the
// copies, their collection and Finish), sample_logs.cpp (the row writers),
// presents_log.cpp (the presentation timing log).
//
// Main thread only; no locks. Nothing here throws: a stream that fails keeps
// its fail state.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <volk.h>

#include "gpu/command_list.h"
#include "gpu/vulkan/context.h"

#include "render/effects/render_list.h"
#include "render/scene/camera.h"
#include "render/scene/layer_diagnostics.h"
#include "render/scene/scene_lighting.h"

struct SDL_Window;

namespace hv {

class Renderer;

// One named patch position of a frame.
struct SampleRegion {
  std::string name;
  float x = 0.0f;  // displayed image, 0..1, y downwards
  float y = 0.0f;
  float depth = 0.0f;  // view depth of a projected point, a flare's source depth, else 0
  float alpha = 0.0f;  // a flare's alpha, else 0
  std::uint64_t lightId = 0;  // 0: none
  float lightIntensity = 0.0f;  // the light's Rec. 709 luma
  float undistortedX = 0.0f;  // before the lens distortion; (0, 0) for fixed and flare regions
  float undistortedY = 0.0f;
  std::int32_t side = -1;  // 0, 1, 2: the points of a lamp fixture
};

// What describes one frame: its regions, the text that opens and ends each
// of its log rows, its paper level and aspect, and its sequence number.
struct SampleSet {
  static constexpr std::uint32_t kMaxRegions = 15;
  std::array<SampleRegion, kMaxRegions> regions{};
  std::uint32_t count = 0;
  std::string prefix;
  std::string tail;
  float paperNits = 0.0f;
  float aspect = 1.0f;
  std::uint64_t sequence = 0;
};

// A patch is at most 48 x 48 pixels; in every readback buffer patch n
// starts at byte n x 18432 (48 x 48 x 8), whatever its real side, and holds
// its pixels tightly packed, row by row.
inline constexpr std::uint32_t kPatchMaxSide = 48;
inline constexpr std::uint32_t kPatchPixels = kPatchMaxSide * kPatchMaxSide;
inline constexpr std::uint64_t kPatchStride = kPatchPixels * 8;
// 15 patches of an output capture in lamp mode; 21 of a stage capture.
inline constexpr std::uint64_t kLampReadbackBytes = SampleSet::kMaxRegions * kPatchStride;
inline constexpr std::uint32_t kMaxStageEntries = 21;
inline constexpr std::uint64_t kStageReadbackBytes = kMaxStageEntries * kPatchStride;
inline constexpr std::uint32_t kStageCount = 7;
// "diffuse-light", "scene-hdr", "reactive-mask", "upscale-resolve", "bloom",
// "optical-flare", "pre-composite".
extern const std::array<const char*, kStageCount> kStageNames;

// One output image's copy: kind 0 the rendered frame, kind 1 a frame made
// by frame generation. Waiting while `kind` is set.
struct OutputCapture {
  vk::Buffer buffer;
  SampleSet samples;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::array<VkBufferImageCopy, SampleSet::kMaxRegions> regions{};
  std::uint32_t side = 0;
  const char* kind = nullptr;  // "rendered", "generated", "repeat"
  std::uint32_t format = 0;    // VkFormat
  std::uint32_t swapchain = 0;
};

// One fixture patch of one render stage.
struct StageEntry {
  std::uint32_t stage = 0;
  std::uint32_t sideIndex = 0;
  std::uint32_t region = 0;  // index in the capture's sample set
  std::uint32_t side = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool mask = false;  // a one-channel R8 image
};

// The stage patches of one frame slot; waiting while `count` is above 0.
struct StageCapture {
  vk::Buffer buffer;
  std::array<StageEntry, kMaxStageEntries> entries{};
  std::uint32_t count = 0;
  SampleSet samples;
};

// The last patch of one region, in nits.
struct RegionHistory {
  std::array<float, kPatchPixels> values{};
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
  std::uint32_t side = 0;
  std::uint64_t sequence = 0;
};

// The last patch of one stage and fixture point.
struct StageHistory {
  std::string region;
  std::array<float, kPatchPixels> values{};
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
  std::uint32_t side = 0;
  std::uint64_t sequence = 0;
};

// The float of an IEEE half (infinities and NaNs kept).
inline float HalfToFloat(std::uint16_t half) {
  constexpr std::uint32_t kShiftedExponent = 0x7c00u << 13;
  std::uint32_t bits = (static_cast<std::uint32_t>(half) & 0x7fffu) << 13;
  const std::uint32_t exponent = bits & kShiftedExponent;
  bits += (127u - 15u) << 23;
  float value = 0.0f;
  if (exponent == kShiftedExponent) {
    bits += (128u - 16u) << 23;
    std::memcpy(&value, &bits, 4);
  } else if (exponent == 0) {
    bits += 1u << 23;
    std::memcpy(&value, &bits, 4);
    value -= 6.10351563e-05f;  // 2^-14: the subnormals
  } else {
    std::memcpy(&value, &bits, 4);
  }
  if ((half & 0x8000u) != 0) value = -value;
  return value;
}

// The frame's view values that UpdateFrame logs.
struct FrameViewRecord {
  float jitterX = 0.0f;
  float jitterY = 0.0f;
  float ev = 0.0f;
  float exposure = 1.0f;
  float meteredLuminance = 0.0f;
};

// The lamp peak in nits: `setting` when above 0, else `displayPeak` when
// above 0, else 1000; a finite peak is kept within 400..4000, an infinite
// one becomes 1000.
float LampPeakNits(float setting, float displayPeak);

// Where the post chain's lens distortion shows scene position `p` (both 0..1,
// y downwards): the inverse of LensSceneSource by four fixed steps.
glm::vec2 LensDisplayedPosition(glm::vec2 p, float aspect);

// 0.2126 r + 0.7152 g + 0.0722 b of the light's colour intensity.
float LightLuma(const SceneLight& light);

class LampDiagnostics final : public LampDiagnosticsHooks {
 public:
  static constexpr std::uint64_t kSequencesPerLog = 2048;

  // Opens "events.csv" in `folder` (truncating it) and writes its header; a
  // file that cannot be made loses the marker rows, not their log lines.
  LampDiagnostics(std::filesystem::path folder, bool frameMode);

  // One marker row of the stored scene state, flushed at once, and its
  // "{frame|lamp} marker: ..." info line.
  void Mark(const char* event);
  // Called right after the "player-F5" marker; nothing to do.
  void OnManualMarker(SDL_Window* window) { (void)window; }
  // A window event of the game's window, by SDL's name ("FOCUS_LOST"): a
  // marker in frame mode, nothing in lamp mode.
  void WindowEvent(const char* name);

  // The file number of log generation `generation`: 0, then 1 for odd and 2
  // for even generations.
  static std::uint32_t LogSuffix(std::int64_t generation);
  // Opens the sample logs of the generation of `sequence` when it is not
  // the open one (nothing once readback is off).
  void RotateLogs(std::uint64_t sequence);

  // Once per rendered frame, after the scene was recorded: the sequence,
  // the scene and menu markers, the levels and the row texts; in lamp mode
  // also the frame's regions. `phase`: "shader-preparation", "title",
  // "settings", "loading" or "gameplay".
  void UpdateFrame(std::uint64_t tick, const std::string& floor, const Camera& camera, const SceneLighting& lighting,
                   const FrameViewRecord& view, const vfx::LensFlareList& flares, float aspect, bool lensDistortion,
                   Renderer& renderer, SDL_Window* window, bool menuOpen, bool paused, const char* phase);
  // Appends a region while fewer than 15 are held and its position lies in
  // [0, 1] on both axes; else drops it silently.
  void AddRegion(const std::string& name, glm::vec2 position, float depth, float alpha, const SceneLight* light,
                 std::int32_t side, glm::vec2 undistorted);
  // Projects `world` with the frame's view-projection and appends it; a
  // point behind the camera or at its near distance adds nothing.
  void AddProjectedRegion(const std::string& name, std::int32_t side, glm::vec3 world, const SceneLight* light);

  // ------------------------------------------------- the renderer's hooks
  // Collects the slot's captures (its fence has been waited for).
  void FrameBegins(vk::Context& context, std::uint32_t slot) override { CollectFrame(context, slot); }
  // Records the copy of an output image (kind 1 for a generated frame).
  void DrawableRecorded(vk::Context& context, VkCommandBuffer commands, VkImage image, VkFormat format,
                        VkExtent2D extent, std::uint32_t slot, bool generated, std::string_view kind,
                        VkImageLayout layout) override;
  void Presented(vk::Context& context, std::uint32_t number, std::uint32_t imageIndex, std::string_view kind,
                 double seconds, VkResult result) override;
  void PastPresentation(vk::Context& context, const VkPastPresentationTimingGOOGLE& timing) override {
    LogDisplayedPresent(context, timing);
  }
  // Drops the captures recorded into those commands unwritten: their copies
  // never ran.
  void FrameNotSubmitted(std::uint32_t slot, bool generated) override;
  // The renderer shuts down (the device is idle): both slots are collected,
  // older first, and every readback buffer destroyed; then CloseLogs.
  void Finish(vk::Context& context) override;
  // The frame's stage images, within its commands (lamp mode).
  void CaptureStages(Renderer& output, const Stages& stages) override;

  // The sample, presents, stages and tiles logs close; the event log stays
  // open until the recorder goes.
  void CloseLogs();

  // --------------------------------------------------------- readback
  // Records into `commands` the copy of the frame's patches (lamp mode,
  // half-float images only) or rows (frame mode, also the 8-bit formats) of
  // `image`, which is in `layout` (colour attachment or transfer
  // destination) and returns to it. `kind`: 0 rendered, 1 generated.
  void RecordOutputReadback(vk::Context& context, VkCommandBuffer commands, VkImage image, std::uint32_t format,
                            std::uint32_t width, std::uint32_t height, std::uint32_t slot, std::uint32_t kind,
                            bool repeat, VkImageLayout layout);
  // Records the copies of the fixture patches of the stage images (null
  // entries absent) through `list`, whose command buffer is `commands`;
  // `outputHeight` is the height of the output the patches' side scales by.
  void RecordStageReadback(vk::Context& context, gpu::CommandList& list, VkCommandBuffer commands,
                           std::uint32_t slot, int outputHeight, const Stages& stages);
  // Writes the slot's waiting captures (generated, rendered, stages) and
  // ends the frame's regions.
  void CollectFrame(vk::Context& context, std::uint32_t slot);
  void WriteCaptureRows(vk::Context& context, OutputCapture& capture);
  void WriteScreenRow(const OutputCapture& capture);
  void WriteStageRows(vk::Context& context, StageCapture& capture);

  // ------------------------------------------------- presentation timing
  // One queued row; presentations 1, 4097, 8193, ... open the next
  // presents file.
  void LogQueuedPresent(vk::Context& context, std::uint32_t presentId, std::uint32_t imageIndex, const char* kind,
                        double seconds, std::int32_t result);
  void LogDisplayedPresent(vk::Context& context, const VkPastPresentationTimingGOOGLE& timing);

  bool frameMode() const { return frameMode_; }
  const SampleSet& samples() const { return samples_; }
  std::uint64_t sequence() const { return sequence_; }
  std::int64_t openGeneration() const { return openGeneration_; }
  bool readbackDisabled() const { return readbackDisabled_; }
  bool stageReadbackDisabled() const { return stageReadbackDisabled_; }
  // Captures by [slot][kind] and by slot, for tests.
  const OutputCapture& outputCapture(std::uint32_t slot, std::uint32_t kind) const {
    return outputs_[slot & 1][kind & 1];
  }
  const StageCapture& stageCapture(std::uint32_t slot) const { return stages_[slot & 1]; }
  // The sample set the next captures copy (tests fill it directly).
  SampleSet& mutableSamples() { return samples_; }
  bool anchorValid() const { return anchorValid_; }
  glm::vec3 anchor() const { return anchor_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  void BuildLampRegions(const std::string& floor, const Camera& camera, const SceneLighting& lighting,
                        const vfx::LensFlareList& flares, float aspect, bool lensDistortion, Renderer& renderer);
  void CloseSampleLogs();

  SampleSet samples_;
  std::array<std::array<OutputCapture, 2>, 2> outputs_{};  // [slot][kind]
  std::array<StageCapture, 2> stages_{};
  std::unordered_map<std::string, RegionHistory> regionHistory_;
  std::array<std::array<StageHistory, 3>, kStageCount> stageHistory_{};
  std::filesystem::path folder_;
  std::ofstream sampleLog_;  // frames in lamp mode, screen in frame mode
  std::ofstream presentsLog_;
  std::ofstream stagesLog_;
  std::ofstream tilesLog_;
  std::ofstream eventLog_;
  std::string floor_;
  glm::vec3 anchor_{0.0f};
  bool anchorValid_ = false;
  bool enhanced_ = false;
  bool menuOpen_ = false;
  std::unordered_set<std::uint64_t> reportedLights_;
  std::uint64_t sequence_ = 0;
  std::int64_t openGeneration_ = -1;
  bool formatWarned_ = false;
  bool readbackDisabled_ = false;
  bool stageReadbackDisabled_ = false;
  bool frameMode_ = false;
  std::string phase_ = "startup";
  // This frame's view-projection and whether the lens distortion applies,
  // for AddProjectedRegion.
  glm::mat4 viewProjection_{1.0f};
  float nearDistance_ = 0.05f;
  float aspect_ = 1.0f;
  bool lensDistortion_ = false;
};

// The recorder the environment asks for: `lampFolder` (HV_LAMP_DIAGNOSTICS)
// in lamp mode, else `frameFolder` (HV_FRAME_DIAGNOSTICS) in frame mode; the
// folder is made when it is missing. Null when both are empty.
std::shared_ptr<LampDiagnostics> MakeLampDiagnostics(const std::string& lampFolder, const std::string& frameFolder);

}  // namespace hv
