// The pictures a running game writes: the frame's capture list (the game's
// queued shots, the HV_DRAWN_SHOTS range, the date's selfie), the photo
// names, the saving of the list after the frame is presented, and the boot
// pictures of an HV_BOOT_SHOTS run.
//
// Pictures are written through a ShotWriter (the renderer's screenshot
// writer in the program, a recorder in tests), which reports its own
// failures. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/loop/photo_framing.h"

namespace hv {

// The local time now in a strftime format ("%Y%m%d_%H%M%S").
std::string LocalTimeStamp(const char* format);

// A new photo's path: "hv_<local time %Y%m%d_%H%M%S>.png" in the photo
// folder (HV_PHOTO_DIR, else the user's Pictures folder plus "HV Photos"),
// which is created when missing; when the name is taken, "_2", "_3" and on
// before ".png". A name whose existence cannot be read counts as taken, so
// no photo is ever written over; the empty path when no name is free (the
// caller reports the photo as failed).
std::filesystem::path PhotoPath();
// The same in a given folder with a given time stamp.
std::filesystem::path PhotoPathIn(const std::filesystem::path& folder, std::string_view stamp);
// The user's photo folder as PhotoPath picks it (not created).
std::filesystem::path PhotoFolder();

// The frames whose pictures HV_DRAWN_SHOTS asks for: "first last folder".
struct DrawnShots {
  std::uint64_t first = 1;
  std::uint64_t last = 0;
  std::string folder;
  bool Contains(std::uint64_t frame) const { return frame >= first && frame <= last; }
  std::string PathFor(std::uint64_t frame) const;  // "<folder>/drawn_<frame:05>.png"
};
// Parses a value of HV_DRAWN_SHOTS; empty unless all three items are read.
std::optional<DrawnShots> ParseDrawnShots(const char* value);
// HV_DRAWN_SHOTS, read once; the empty range when unset or malformed.
const DrawnShots& DrawnShotsRange();

// The file name part of a path: after the last '/' or '\'.
std::string_view ShotFileName(std::string_view path);
// "a/shot.png" with "_left" -> "a/shot_left.png".
std::string SuffixedShotPath(const std::string& path, std::string_view suffix);

// The date's selfie handler: the written picture's path (the photo folder
// when the selfie got no name) and whether it was written. Empty when no
// date takes selfies.
using SelfieHandler = std::function<void(const std::string& path, bool written)>;
// After a shot of `saved` was written (or failed): when it is the pending
// selfie, the date gets the path and the result and the pending path is
// cleared; any other path leaves the pending one in place.
void HandOverScreenshot(std::string& pendingSelfie, const SelfieHandler& date, const std::string& saved,
                        bool written);

// Writes the picture of the last rendered frame; false when nothing was written.
using ShotWriter = std::function<bool(const std::string& path, const CropRect& crop, bool background, bool hdrCopy)>;

// What the screenshot line reports about the frame.
struct ShotFacts {
  float ev = 0.0f, exposure = 0.0f, luminance = 0.0f;
  std::size_t lights = 0, shadowViews = 0;
  float x = 0.0f, y = 0.0f, z = 0.0f, yawDegrees = 0.0f, pitchDegrees = 0.0f;
  std::uint64_t frame = 0;
};

// The photo panel's notice and its timer.
struct PhotoNotice {
  std::string text;
  float seconds = 0.0f;
};

// The capture list of one frame.
class FrameShots {
 public:
  // Gathering: the game's queue moved in whole (left empty), the drawn frame
  // of `frameBefore` (the counter before this frame's increment), and the
  // date's selfie when it asks for one. A selfie that gets no photo name
  // cannot be written: `handOver` gets the photo folder and false at once,
  // as for a failed write, and nothing is queued for it.
  void Gather(std::vector<std::string>& gameQueue, std::uint64_t frameBefore, const DrawnShots& drawn,
              std::optional<CropRect> selfieCrop = std::nullopt, const SelfieHandler& handOver = {});
  // Writes every path of the list in order with the photo crop (`frameCrop`,
  // or the full frame on a photo-size frame); `suffix` is "" for the normal
  // view and "_left"/"_right" for a VR eye (the selfie only with ""). Paths
  // in `reportFolder` (the F9 capture report, empty: none) are written in
  // the background with an HDR copy only for "f00.png". A failed write in
  // photo mode (a frame crop that is not the full frame) puts
  // `failedText` into the notice for 4 s. `handOver` gets the selfie's path
  // and result.
  void SaveQueuedShots(std::string_view suffix, const ShotWriter& write, const CropRect& frameCrop, bool photoSize,
                       const std::string& reportFolder, const ShotFacts& facts, PhotoNotice& notice,
                       const std::string& failedText,
                       const SelfieHandler& handOver = {});
  // A frame that was not presented has no picture to write: every path of
  // the list fails as a failed write does (logged; the selfie handed over
  // as not written; in photo mode `failedText` in the notice for 4 s), and
  // the list is emptied.
  void DropQueuedShots(PhotoNotice& notice, const std::string& failedText, const SelfieHandler& handOver = {});
  // The end of the frame: the list is emptied.
  void Clear() { list_.clear(); }

  std::vector<std::string>& list() { return list_; }

  // Photo mode is on: a failed picture says so in the notice even when the
  // photo is the whole frame.
  bool photoMode = false;
  const std::string& selfiePath() const { return selfiePath_; }

 private:
  std::vector<std::string> list_;
  std::string selfiePath_;
  CropRect selfieCrop_;
};

// The boot pictures of an HV_BOOT_SHOTS run, each written once (retried on
// later frames until it succeeds): shader_screen.png, title_picture.png,
// loading_screen.png and first_play.png; 600 frames after gameplay began
// the run is asked to stop.
struct BootShotFrame {
  bool shaderScreen = false;  // the shader-preparation screen is up
  bool titleShown = false;    // the title picture is shown with a positive time
  bool loadingScreen = false;
  int step = 0;               // the game's step
  std::uint64_t frame = 0;
  double nowSeconds = 0.0;    // a steady clock
};
class BootShots {
 public:
  explicit BootShots(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // True when the run should stop now.
  bool Frame(const BootShotFrame& f, const ShotWriter& write);

 private:
  bool Take(const char* name, bool& done, const ShotWriter& write);

  std::filesystem::path folder_;
  bool shader_ = false, title_ = false, loading_ = false, firstPlay_ = false;
  std::uint64_t shaderFrames_ = 0;
  std::optional<double> sinceSeconds_;  // the shader screen's end, or the first frame
  std::optional<double> loadingSince_;  // the loading screen came up
  bool wasShaderScreen_ = false;
  std::optional<std::uint64_t> gameplayFrame_;
};

}  // namespace hv
