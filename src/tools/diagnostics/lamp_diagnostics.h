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
// The renderer owns the recorder through its `diagnostics` pointer (the
// start-up makes it when HV_LAMP_DIAGNOSTICS or HV_FRAME_DIAGNOSTICS names a
// folder); the frame loop feeds UpdateFrame, the F5 marker and the window
// events. This file holds the recorder, its event log and rotation, and the
// per-frame sample set; the GPU readback of the patches and rows comes with
// its own hooks.
//
// Main thread only; no locks. Nothing here throws: a stream that fails keeps
// its fail state.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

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

  // The renderer shuts down: the sample, presents, stages and tiles logs
  // close; the event log stays open until the recorder goes.
  void Finish() override;
  // The stage images are read back with the readback's own hooks; until
  // then the recorder keeps none.
  void CaptureStages(Renderer& output, const Stages& stages) override {
    (void)output;
    (void)stages;
  }

  bool frameMode() const { return frameMode_; }
  const SampleSet& samples() const { return samples_; }
  std::uint64_t sequence() const { return sequence_; }
  std::int64_t openGeneration() const { return openGeneration_; }
  bool readbackDisabled() const { return readbackDisabled_; }
  bool anchorValid() const { return anchorValid_; }
  glm::vec3 anchor() const { return anchor_; }
  const std::filesystem::path& folder() const { return folder_; }

 private:
  void BuildLampRegions(const std::string& floor, const Camera& camera, const SceneLighting& lighting,
                        const vfx::LensFlareList& flares, float aspect, bool lensDistortion, Renderer& renderer);
  void CloseSampleLogs();

  SampleSet samples_;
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
  bool readbackDisabled_ = false;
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
