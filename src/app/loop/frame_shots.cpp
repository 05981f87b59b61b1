#include "app/loop/frame_shots.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/user_folders.h"

namespace hv {
namespace {

bool Set(const char* value) { return value != nullptr && *value != '\0'; }

// The names one second's photos may take before the folder counts as unusable.
constexpr int kPhotoNameTries = 9999;

bool FullFrame(const CropRect& crop) { return crop == CropRect{}; }

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool InFolder(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
  const char next = path[folder.size()];
  return next == '/' || next == '\\' || folder.back() == '/' || folder.back() == '\\';
}

}  // namespace

std::filesystem::path PhotoFolder() {
  if (const char* dir = std::getenv("HV_PHOTO_DIR"); Set(dir)) return dir;
  return PicturesFolder() / "HV Photos";
}

namespace {

// The names "<picture>.part" of the pictures in `folder` whose writes are
// under way (or were cut short): each write's temporary is
// "<picture>.part-<pid>-<n>" (platform/durable_write.h). A folder that
// cannot be read gives none; the names' own checks still stand.
std::set<std::string> TemporariesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (const std::size_t at = name.rfind(".part-"); at != std::string::npos) {
      names.insert(name.substr(0, at + std::string_view(".part").size()));
    }
  }
  return names;
}

// A photo name is free only while none of the files a photo under it is
// written as stands: a VR photo is written only as its two eyes, and each
// picture may bring its HDR copy, its HDR dump and, while it is being
// written, its temporary (`temporaries`, or one at "<picture>.part" left by
// an earlier version). An absent file reads as not_found (with an error
// code set); any other failure reads as none, so the name counts as taken.
bool PhotoNameFree(const std::filesystem::path& candidate, const std::set<std::string>& temporaries) {
  const std::string name = candidate.string();
  for (const std::string_view eye : {"", "_left", "_right"}) {
    const std::string picture = SuffixedShotPath(name, eye);
    for (const std::string& form : {picture, SuffixedShotPath(picture, "_HDR")}) {
      for (const std::string_view end : {"", ".pfm", ".part"}) {
        std::error_code ec;
        const std::filesystem::path file = form + std::string(end);
        if (std::filesystem::status(file, ec).type() != std::filesystem::file_type::not_found) return false;
        if (end == ".part" && temporaries.contains(file.filename().string())) return false;
      }
    }
  }
  return true;
}

}  // namespace

std::filesystem::path PhotoPathIn(const std::filesystem::path& folder, std::string_view stamp) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);  // a failure shows when the picture is written
  // A name whose existence cannot be read counts as taken: writing there
  // could replace an earlier photo. Past 99 the count goes on.
  const std::set<std::string> temporaries = TemporariesIn(folder);
  for (int n = 1; n <= kPhotoNameTries; ++n) {
    std::filesystem::path candidate =
        folder / (n == 1 ? fmt::format("hv_{}.png", stamp) : fmt::format("hv_{}_{}.png", stamp, n));
    if (PhotoNameFree(candidate, temporaries)) return candidate;
  }
  return {};
}

std::string LocalTimeStamp(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64] = {};
  std::strftime(stamp, sizeof stamp, format, &local);
  return stamp;
}

std::filesystem::path PhotoPath() { return PhotoPathIn(PhotoFolder(), LocalTimeStamp("%Y%m%d_%H%M%S")); }

std::string DrawnShots::PathFor(std::uint64_t frame) const { return fmt::format("{}/drawn_{:05}.png", folder, frame); }

std::optional<DrawnShots> ParseDrawnShots(const char* value) {
  if (value == nullptr) return std::nullopt;
  unsigned long long first = 0, last = 0;
  char folder[1024] = {};
  if (std::sscanf(value, "%llu %llu %1023[^\n]", &first, &last, folder) != 3) return std::nullopt;
  return DrawnShots{first, last, folder};
}

const DrawnShots& DrawnShotsRange() {
  static const DrawnShots range = ParseDrawnShots(std::getenv("HV_DRAWN_SHOTS")).value_or(DrawnShots{});
  return range;
}

std::string_view ShotFileName(std::string_view path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::string SuffixedShotPath(const std::string& path, std::string_view suffix) {
  if (suffix.empty()) return path;
  const std::string_view name = ShotFileName(path);
  const std::size_t folderLength = path.size() - name.size();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return path + std::string(suffix);
  return path.substr(0, folderLength) + std::string(name.substr(0, dot)) + std::string(suffix) +
         std::string(name.substr(dot));
}

void FrameShots::Gather(std::vector<std::string>& gameQueue, std::uint64_t frameBefore, const DrawnShots& drawn,
                        std::optional<CropRect> selfieCrop, const SelfieHandler& handOver) {
  for (std::string& path : gameQueue) list_.push_back(std::move(path));
  gameQueue.clear();
  if (drawn.Contains(frameBefore)) list_.push_back(drawn.PathFor(frameBefore));
  selfiePath_.clear();
  if (selfieCrop) selfiePath_ = PhotoPath().string();
  if (selfieCrop && selfiePath_.empty()) {
    // No picture can be written: the date hears so now, as of a failed
    // write, rather than waiting for a frame that never takes it.
    const std::string folder = PhotoFolder().string();
    LogWarn("screenshot: the selfie has no free name in {}", folder);
    if (handOver) handOver(folder, false);
  }
  if (!selfiePath_.empty()) {
    selfieCrop_ = *selfieCrop;
    list_.push_back(selfiePath_);
  } else {
    selfiePath_.clear();
    selfieCrop_ = CropRect{};
  }
}

void FrameShots::SaveQueuedShots(std::string_view suffix, const ShotWriter& write, const CropRect& frameCrop,
                                 bool photoSize, const std::string& reportFolder, const ShotFacts& facts,
                                 PhotoNotice& notice, const std::string& failedText,
                                 const SelfieHandler& handOver) {
  const CropRect photoCrop = photoSize ? CropRect{} : frameCrop;
  const bool failNotice = photoMode || !FullFrame(frameCrop);
  for (const std::string& path : list_) {
    std::string file;
    bool written = false;
    if (!selfiePath_.empty() && path == selfiePath_) {
      if (!suffix.empty()) continue;  // the selfie is one picture, of the normal view
      file = path;
      written = write(path, selfieCrop_, false, true);
      HandOverScreenshot(selfiePath_, handOver, path, written);
    } else {
      file = SuffixedShotPath(path, suffix);
      if (InFolder(path, reportFolder)) {
        written = write(file, photoCrop, true, EndsWith(path, "f00.png"));
      } else {
        written = write(file, photoCrop, false, true);
      }
    }
    if (!written && failNotice) notice = {failedText, 4.0f};
    LogInfo(
        "screenshot ev {:.3f} (exposure {:.6f}, metered luminance {:.5f}), {} lights, {} shadow views, camera ({:.3f} "
        "{:.3f} {:.3f}) yaw {:.2f} pitch {:.2f} frame {}: {}",
        facts.ev, facts.exposure, facts.luminance, facts.lights, facts.shadowViews, facts.x, facts.y, facts.z,
        facts.yawDegrees, facts.pitchDegrees, facts.frame, file);
  }
}

void FrameShots::DropQueuedShots(PhotoNotice& notice, const std::string& failedText, const SelfieHandler& handOver) {
  for (const std::string& path : list_) {
    LogWarn("screenshot: the frame was not presented, {} is not written", path);
    HandOverScreenshot(selfiePath_, handOver, path, false);
  }
  if (photoMode && !list_.empty()) notice = {failedText, 4.0f};
  list_.clear();
}

void HandOverScreenshot(std::string& pendingSelfie, const SelfieHandler& date, const std::string& saved,
                        bool written) {
  if (pendingSelfie.empty() || pendingSelfie != saved) return;
  if (date) date(saved, written);
  pendingSelfie.clear();
}

bool BootShots::Take(const char* name, bool& done, const ShotWriter& write) {
  if (done) return false;
  done = write((folder_ / name).string(), CropRect{}, false, true);
  return done;
}

bool BootShots::Frame(const BootShotFrame& f, const ShotWriter& write) {
  if (!sinceSeconds_) sinceSeconds_ = f.nowSeconds;
  if (f.shaderScreen) {
    wasShaderScreen_ = true;
    if (++shaderFrames_ >= 2) Take("shader_screen.png", shader_, write);
    return false;
  }
  if (wasShaderScreen_) {
    wasShaderScreen_ = false;
    sinceSeconds_ = f.nowSeconds;  // the shader screen ended now
  }
  if (f.titleShown) {
    loadingSince_.reset();
    if (f.nowSeconds - *sinceSeconds_ > 1.0) Take("title_picture.png", title_, write);
  } else if (f.loadingScreen) {
    if (!loadingSince_) loadingSince_ = f.nowSeconds;
    if (title_ && f.nowSeconds - *loadingSince_ > 0.5) Take("loading_screen.png", loading_, write);
  }
  if (f.loadingScreen || f.step <= 5 || f.frame <= 30) return false;
  if (!gameplayFrame_) gameplayFrame_ = f.frame;
  if (f.frame - *gameplayFrame_ >= 120) Take("first_play.png", firstPlay_, write);
  return f.frame - *gameplayFrame_ > 600;
}

}  // namespace hv
