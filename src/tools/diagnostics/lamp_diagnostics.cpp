/*
 * Keeps the log files of a diagnostics recording and writes its event markers, in one of two
 * modes: lamp mode logs frames, stages and tiles, frame mode a single screen log.
 * MakeLampDiagnostics picks the mode and creates the folder before the constructor opens the event
 * log in it. RotateLogs then moves the sample logs on as the frame sequence grows, while the event
 * log stays open throughout. If a sample log cannot be opened, readbackDisabled_ is set and
 * rotation stops, but markers are still written.
 */
#include "tools/diagnostics/lamp_diagnostics.h"

#include <utility>

#include <fmt/format.h>

#include "core/log.h"

namespace hv {
namespace {

// The six columns match the order of the fields Mark writes.
constexpr const char* kEventsHeader = "seconds,sequence,floor,pipeline,menu_open,event\n";
constexpr const char* kScreenHeader =
    "sequence,scene_seconds,tick,floor,phase,pipeline,menu_open,headroom,kind,swapchain,width,height,unit,"
    "samples,black_pixels,invalid_pixels,mean_r,mean_g,mean_b,peak_luma,rgb_hash,grid_luma\n";
constexpr const char* kFramesHeader =
    "sequence,scene_seconds,tick,floor,cam_x,cam_y,cam_z,yaw,pitch,fov,ev,exposure,light_count,light_power,"
    "display_headroom,jitter_x,jitter_y,pipeline,menu_open,paused,metered_luminance,kind,width,height,region,x,y,"
    "side,source_depth,source_alpha,nearby_light_id,nearby_light_intensity,mean_nits,peak_nits,paper_nits,"
    "pixels_over_paper,mean_pixel_change_nits,pixels_changed_over_20_nits,focus_m,focal_length_mm,aperture,"
    "scene_dof,dof_flags,bloom_size,camera_roll,lens_distortion,fixture_primary_present,fixture_secondary_present,"
    "fixture_primary_power,fixture_secondary_power,grain_enabled,grain_strength,grain_offset_x,grain_offset_y\n";
constexpr const char* kStagesHeader = "sequence,stage,region,x,y,side,width,height,unit,mean,peak,mean_abs_pixel_step\n";

std::string Numbered(const char* stem, std::uint32_t suffix, const char* extension) {
  return fmt::format("{}-{}.{}", stem, suffix, extension);
}

}  // namespace

LampDiagnostics::LampDiagnostics(std::filesystem::path folder, bool frameMode)
    : folder_(std::move(folder)), frameMode_(frameMode) {
  // Set before the rehash, so that 16 buckets take 16 entries without growing.
  regionHistory_.max_load_factor(1.0f);
  regionHistory_.rehash(16);
  // Starts the file afresh on each recording; binary mode keeps line ends a single "\n" on Windows
  // too. If it does not open, Mark still reports to the program's log.
  eventLog_.open(folder_ / "events.csv", std::ios::out | std::ios::trunc | std::ios::binary);
  if (eventLog_.is_open()) {
    eventLog_ << kEventsHeader;
    eventLog_.flush();
  }
}

// A null event is written as an empty name. The row carries the sequence, floor, pipeline and menu
// state held at the time of the call.
void LampDiagnostics::Mark(const char* event) {
  const char* name = event != nullptr ? event : "";
  const double seconds = LogSeconds();
  if (eventLog_.is_open()) {
    eventLog_ << fmt::format("{:.6f},{},{},{},{},{}\n", seconds, sequence_, floor_, enhanced_ ? "enhanced" : "original",
                             menuOpen_ ? 1 : 0, name);
    // Flushed after each row, so the markers so far outlive a crash of the program.
    eventLog_.flush();
  }
  LogInfo("{} marker: {} at sequence {} ({}, {})", frameMode_ ? "frame" : "lamp", name, sequence_, floor_,
          enhanced_ ? "Enhanced" : "Original");
}

// Window events are recorded in frame mode only; lamp mode drops them.
void LampDiagnostics::WindowEvent(const char* name) {
  if (frameMode_) Mark(name);
}

// Generation 0 keeps suffix 0 to itself, and later ones alternate: 1, 2, 3, 4 give 1, 2, 1, 2. The
// start of a recording is thus kept along with its two latest stretches, in at most three files
// per log.
std::uint32_t LampDiagnostics::LogSuffix(std::int64_t generation) {
  if (generation <= 0) return 0;
  return generation % 2 == 1 ? 1u : 2u;
}

void LampDiagnostics::CloseSampleLogs() {
  if (sampleLog_.is_open()) sampleLog_.close();
  if (stagesLog_.is_open()) stagesLog_.close();
  if (tilesLog_.is_open()) tilesLog_.close();
}

void LampDiagnostics::RotateLogs(std::uint64_t sequence) {
  // Sequence 0 never names a frame; it counts with the first generation.
  const auto generation = static_cast<std::int64_t>(sequence == 0 ? 0 : (sequence - 1) / kSequencesPerLog);
  if (generation == openGeneration_ || readbackDisabled_) return;
  // The streams are reused, and opening one that is still open would fail.
  CloseSampleLogs();
  const std::uint32_t suffix = LogSuffix(generation);
  // Truncation lets a reused suffix start over: generation 3 replaces the file of generation 1.
  constexpr auto kWrite = std::ios::out | std::ios::trunc | std::ios::binary;
  if (frameMode_) {
    sampleLog_.open(folder_ / Numbered("screen", suffix, "csv"), kWrite);
    if (!sampleLog_.is_open()) {
      readbackDisabled_ = true;
      LogWarn("frame diagnostics: cannot open drawable log");
      return;
    }
    // Recorded only once the log is open, so a failed attempt never passes for the current
    // generation.
    openGeneration_ = generation;
    sampleLog_ << kScreenHeader;
    return;
  }
  sampleLog_.open(folder_ / Numbered("frames", suffix, "csv"), kWrite);
  stagesLog_.open(folder_ / Numbered("stages", suffix, "csv"), kWrite);
  tilesLog_.open(folder_ / Numbered("tiles", suffix, "pgm"), kWrite);
  // The three logs are kept together or not at all: if one fails to open, the others are closed
  // again.
  if (!sampleLog_.is_open() || !stagesLog_.is_open() || !tilesLog_.is_open()) {
    CloseSampleLogs();
    readbackDisabled_ = true;
    LogWarn("lamp diagnostics: cannot open frame log");
    return;
  }
  openGeneration_ = generation;
  sampleLog_ << kFramesHeader;
  stagesLog_ << kStagesHeader;
}

// Leaves the event log open, so Mark can still write afterwards.
void LampDiagnostics::CloseLogs() {
  CloseSampleLogs();
  if (presentsLog_.is_open()) presentsLog_.close();
}

// Returns null when both folders are empty, so callers must check the result. The lamp folder wins
// when both are given.
std::shared_ptr<LampDiagnostics> MakeLampDiagnostics(const std::string& lampFolder, const std::string& frameFolder) {
  const bool frameMode = lampFolder.empty();
  const std::string& folder = frameMode ? frameFolder : lampFolder;
  if (folder.empty()) return nullptr;
  if (!lampFolder.empty() && !frameFolder.empty()) {
    LogWarn("lamp diagnostics: HV_LAMP_DIAGNOSTICS and HV_FRAME_DIAGNOSTICS are both set; lamp mode records");
  }
  const std::filesystem::path path = std::filesystem::path(folder);
  std::error_code error;
  // Must come before the object is made, because its constructor opens a file in this folder. The
  // error_code form keeps a failure from throwing.
  std::filesystem::create_directories(path, error);
  LogInfo("{} diagnostics: recording into {}", frameMode ? "frame" : "lamp", folder);
  return std::make_shared<LampDiagnostics>(path, frameMode);
}

}  // namespace hv
