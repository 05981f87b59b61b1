#include "app/frame_upkeep.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "core/log.h"
#include "core/crash/crash_handler.h"
#include "core/memory_watch.h"
#include "app/loop/display_pacing.h"
#include "app/start_parts.h"
#include "text/localize.h"
#include "app/start_evidence.h"
#include "game/date/nerith_date.h"
#include "game/session/game.h"
#include "platform/env.h"
#include "platform/sdl_display.h"
#include "upscale/host/upscale_host.h"
#include "upscale/streamline/streamline.h"

namespace hv {
namespace {

// Sleeps until `targetNs` of the steady clock (CLOCK_MONOTONIC on Linux),
// resuming after signals.
void SleepUntilNs(std::uint64_t targetNs) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(targetNs / 1'000'000'000ull);
  ts.tv_nsec = static_cast<long>(targetNs % 1'000'000'000ull);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
  }
}

bool StatusLineWanted(const App& app) { return app.window != nullptr || std::getenv("HV_STATUS_LOG") != nullptr; }

}  // namespace

MemoryBackOffHooks GameMemoryHooks(App& app, game::Game& game) {
  MemoryBackOffHooks hooks;
  hooks.deviceMemory = [&app](std::uint64_t& used, std::uint64_t& budget) {
    if (app.renderer.device() != nullptr) app.renderer.device()->MemoryBudget(used, budget);
  };
  hooks.low = [](double usedMb, double budgetMb) { return MemoryBackOff(1536.0, usedMb, budgetMb, 0.95); };
  hooks.allowPrefetch = [&game](bool allowed) {
    if (game.stages) game.stages->prefetchAllowed = allowed;
  };
  hooks.dropPrefetch = [&game] {
    if (game.stages) game.stages->CancelPrefetch();
  };
  hooks.reportVideoMemory = [&app](const std::string& reason) { app.renderer.VulkanContext().LogVideoMemory(reason); };
  return hooks;
}

FrameUpkeep::FrameUpkeep(App& app, game::Game& game, Clock clock, int headlessFpsLimit, ShotWriter writeShot)
    : app_(app), game_(game), clock_(std::move(clock)), sleep_(SleepUntilNs), timing_(StatusLineWanted(app)), memory_(GameMemoryHooks(app, game)),
      markers_({app.settings, app.settingsPath, app.streamlineMarker, app.d3d12MarkerPending, app.runOnlyDisplay},
               std::getenv("HV_TEST_CRASH")),
      headlessLimit_(headlessFpsLimit),
      writeShot_([this, &app](const std::string& path, const CropRect& crop, bool background, bool hdrCopy) {
        const glm::vec4 rect(crop.x, crop.y, crop.width, crop.height);
        const bool saved = app.renderer.SaveScreenshot(path, rect, background, hdrCopy);
        if (saved && dumpTargets_) {
          // The dump's files share the picture's name less its extension.
          const std::filesystem::path picture(path);
          (void)app.scene.DumpTargets((picture.parent_path() / picture.stem()).string());
        }
        return saved;
      }) {
  const char* bootShots = std::getenv("HV_BOOT_SHOTS");
  if (bootShots != nullptr && *bootShots != '\0' && app.window != nullptr) bootShots_.emplace(bootShots);
  if (writeShot) writeShot_ = std::move(writeShot);
}

FrameUpkeep::~FrameUpkeep() = default;

void FrameUpkeep::FrameStart() {
  frameStartNs_ = clock_();
  // The pacing sleep that ended the previous frame belongs to this one.
  timing_.parts()[kPartFpsCap] += sleptMs_;
  sleptMs_ = 0.0;
}

void FrameUpkeep::DrawnFrame(const FramePartStamps& stamps) {
  // The spans between the stamps, in milliseconds, as the parts row has them.
  const auto ms = [](std::uint64_t from, std::uint64_t to) {
    return to > from ? static_cast<double>(to - from) * 1e-6 : 0.0;
  };
  FrameParts& parts = timing_.parts();
  parts[kPartBuild] += ms(stamps.afterBegin, stamps.afterBuild);
  parts[kPartVfx] += ms(stamps.afterBuild, stamps.afterVfx);
  parts[kPartRecord] += ms(stamps.afterVfx, stamps.beforeEnd);
  drawn_ = stamps;
}

void FrameUpkeep::Resumed(double frozenSeconds) {
  timing_.ClearMark();
  timing_.AddFrozenSeconds(frozenSeconds);
}

StatusFacts FrameUpkeep::Facts() const {
  StatusFacts f;
  std::uint64_t used = 0, budget = 0;
  if (app_.renderer.device() != nullptr) app_.renderer.device()->MemoryBudget(used, budget);
  f.vramUsedMb = static_cast<double>(used) / 1048576.0;
  f.vramBudgetMb = static_cast<double>(budget) / 1048576.0;
  f.width = app_.renderer.outputWidth();
  f.height = app_.renderer.outputHeight();
  f.upscaler = app_.settings.upscaling.upscaler;
  f.upscalerMode = app_.settings.upscaling.quality;
  f.frameGeneration = app_.settings.upscaling.frame_generation;
  f.vsync = app_.settings.display.vsync;
  f.fpsLimit = app_.settings.display.fps_limit;
  f.floor = game_.floors ? game_.floors->CurrentFloorName() : std::string();
  f.menuOpen = menuOpen_;
  return f;
}

// The pacing sentence for the window's display as SDL reports it now.
void FrameUpkeep::DescribePacing() const {
  // The key of the last description, for the whole process.
  static std::string lastKey;
  DisplayPacingFacts f;
  f.window = app_.window != nullptr;
  if (!f.window) return;
  f.vsync = app_.settings.display.vsync;
  f.fpsLimit = app_.settings.display.fps_limit;
  f.frameGeneration = app_.settings.upscaling.frame_generation;
  f.windowMode = app_.settings.display.fullscreen;
  const sdl::DisplayId display = sdl::GetDisplayForWindow(app_.window);
  if (display != sdl::kNoDisplay) {
    f.display = static_cast<std::uint32_t>(display + 1);
    f.displayName = sdl::GetDisplayName(display);
    if (const std::optional<sdl::DisplayMode> mode = sdl::GetCurrentDisplayMode(display)) {
      f.width = mode->w;
      f.height = mode->h;
      f.refreshHz = mode->refreshRate;
    }
  }
  DescribeDisplayPacing(f, lastKey);
}

void FrameUpkeep::CaptureReportFrame(bool capturePose) {
  if (capturePose) {
    // The pose first, for the view the report's pictures show.
    Camera camera;
    game_.ViewCamera(camera, 1);
    game_.LogCapturePose(camera);
    report_.Press(app_.window != nullptr, CurrentDataDir(), LocalTimeStamp("%Y%m%d-%H%M%S"), app_.settingsPath);
  }
  report_.Frame(game_.shotQueue);
}

bool FrameUpkeep::GatherShots(std::uint64_t frameBefore) {
  // The date's polaroid: its square of this frame, asked for once. A
  // headless run draws the date only on the frames it renders, so until one
  // is drawn the date takes the output's layout, the one that frame will have.
  std::optional<CropRect> selfie;
  game::NerithDate* date = game_.date.get();
  const int w = app_.renderer.outputWidth(), h = app_.renderer.outputHeight();
  if (date != nullptr && !date->pointerEnabled && w > 0 && h > 0) {
    const ui::UiCanvas canvas = game::FitUiCanvas(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    date->uiOrigin = canvas.offset;
    date->uiScale = canvas.scale;
    date->screenSize = {static_cast<float>(w), static_cast<float>(h)};
    date->pointerEnabled = true;
  }
  if (date != nullptr && date->captureRequest) {
    date->captureRequest = false;
    // Snapped to whole output pixels, a quarter pixel inside each edge so
    // that the crop's outward rounding keeps them: the picture is the
    // square's own size in pixels, not one more.
    const glm::vec4 r = date->polaroidRect;
    selfie = CropRect{r.x, r.y, r.z, r.w};
    if (w > 0 && h > 0) {
      const float fw = static_cast<float>(w), fh = static_cast<float>(h);
      const float x0 = std::round(r.x * fw), y0 = std::round(r.y * fh);
      const float nx = std::round(r.z * fw), ny = std::round(r.w * fh);
      if (nx >= 1.0f && ny >= 1.0f) {
        selfie = CropRect{(x0 + 0.25f) / fw, (y0 + 0.25f) / fh, (nx - 0.5f) / fw, (ny - 0.5f) / fh};
      }
    }
  }
  shots_.Gather(game_.shotQueue, frameBefore, DrawnShotsRange(), selfie, DateSelfieHandler());
  return !shots_.list().empty();
}

void FrameUpkeep::SaveViewShots(std::uint64_t frame, std::string_view suffix) {
  viewShotsSaved_ = true;
  SaveShots(frame, suffix, true);
}

void FrameUpkeep::QueueEndShot(std::string path) {
  endShot_ = path;
  game_.QueueScreenshot(std::move(path));
}

FrameUpkeep::EndShot FrameUpkeep::EndShotResult() const {
  if (endFailed_) return EndShot::kFailed;
  return endScreen_ || (endLeft_ && endRight_) ? EndShot::kWritten : EndShot::kNotDrawn;
}

void FrameUpkeep::SaveShots(std::uint64_t frame, std::string_view suffix, bool viewShot) {
  std::vector<std::string>& list = shots_.list();
  if (!viewShot && !endShot_.empty()) {
    // The end picture is the VR views' alone: the renderer's last picture
    // is none of them.
    if (const auto end = std::find(list.begin(), list.end(), endShot_); end != list.end()) list.erase(end);
  }
  if (list.empty()) return;
  // The frame's exposure, lights and camera for the screenshot line.
  ShotFacts facts;
  facts.frame = frame;
  facts.ev = app_.scene.ev;
  facts.exposure = app_.scene.FrameExposure();
  facts.luminance = app_.scene.MeasuredLuminance();
  facts.lights = app_.scene.Stats().lights;
  facts.shadowViews = app_.scene.Stats().shadowViews;
  Camera camera;
  game_.ViewCamera(camera, true);
  facts.x = camera.position.x;
  facts.y = camera.position.y;
  facts.z = camera.position.z;
  facts.yawDegrees = camera.yaw * 57.29578f;
  facts.pitchDegrees = camera.pitch * 57.29578f;
  // In photo mode the photo's aspect inside the output's; the frame is not
  // rendered at the photo's own size yet.
  CropRect crop;
  PhotoNotice& notice = photoNotice_;
  if (photo_ != nullptr) {
    const int w = app_.renderer.outputWidth(), h = app_.renderer.outputHeight();
    crop = photo_->FrameCrop(h > 0 ? static_cast<float>(w) / static_cast<float>(h) : 1.0f);
    shots_.photoMode = photo_->photoMode();
    notice = {photo_->notice, photo_->noticeSeconds};
  }
  const SelfieHandler polaroid = DateSelfieHandler();
  // The end picture's writes are counted per view.
  ShotWriter write = writeShot_;
  if (viewShot && !endShot_.empty()) {
    write = [this, suffix, end = SuffixedShotPath(endShot_, suffix)](const std::string& path, const CropRect& rect,
                                                                     bool background, bool hdrCopy) {
      const bool written = writeShot_(path, rect, background, hdrCopy);
      if (path == end) {
        endFailed_ = endFailed_ || !written;
        if (written && suffix.empty()) endScreen_ = true;
        if (written && suffix == "_left") endLeft_ = true;
        if (written && suffix == "_right") endRight_ = true;
      }
      return written;
    };
  }
  // A VR view's pictures are of its whole frame, each written before the
  // next view is drawn (none in the background).
  shots_.SaveQueuedShots(suffix, write, crop, viewShot, viewShot ? std::string() : report_.folder(), facts, notice,
                         std::string(Localize("pc_photo_save_failed", game_.options.language)), polaroid);
  if (photo_ != nullptr) {
    photo_->notice = notice.text;
    photo_->noticeSeconds = notice.seconds;
  }
}

SelfieHandler FrameUpkeep::DateSelfieHandler() {
  return [this](const std::string& path, bool written) {
    if (game_.date != nullptr) game_.date->PolaroidSaved(std::string(ShotFileName(path)), written);
  };
}

// A photo whose frame was skipped (an output being made again, a photo-size
// target that could not be made) would otherwise go without a word after
// its notice said "saved": it fails as a failed write does. The next frame
// is no retry: it would draw the photo panel and grid back into the picture,
// and a photo-size frame that cannot be made would be skipped again.
void FrameUpkeep::DropShots() {
  std::vector<std::string>& list = shots_.list();
  // The end picture is the VR views' alone: its result stays "not drawn".
  if (const auto end = std::find(list.begin(), list.end(), endShot_); !endShot_.empty() && end != list.end()) {
    list.erase(end);
  }
  if (list.empty()) return;
  PhotoNotice& notice = photoNotice_;
  if (photo_ != nullptr) {
    shots_.photoMode = photo_->photoMode();
    notice = {photo_->notice, photo_->noticeSeconds};
  }
  shots_.DropQueuedShots(notice, std::string(Localize("pc_photo_save_failed", game_.options.language)),
                         DateSelfieHandler());
  if (photo_ != nullptr) {
    photo_->notice = notice.text;
    photo_->noticeSeconds = notice.seconds;
  }
}

void FrameUpkeep::AfterPresent(std::uint64_t frame, bool shown, bool loadingScreen, bool menuOpen, bool settingsShown,
                               bool paused, bool photoMode) {
  if (shown && !viewShotsSaved_) SaveShots(frame, "", false);
  if (!shown && !viewShotsSaved_) DropShots();
  viewShotsSaved_ = false;
  shots_.Clear();
  dumpTargets_ = false;
  // The scene renderer's times of the latest frame whose queries came back.
  const GpuFrameTimes gpu = shown ? GpuTimesOf(app_.scene.Timings()) : GpuFrameTimes{};
  if (shown) timing_.MeasureFrame(frame, clock_(), gpu.frameMs);
  if (drawn_) {
    drawn_->stored = clock_();
    RecordFrameParts(*drawn_);
    drawn_.reset();
  }
  memory_.Frame(clock_());
  // A change of daylight saving time or of the time zone reaches the crash
  // dumps' names within a minute.
  if (const std::uint64_t now = clock_(); now - zoneReadNs_ >= kZoneReadIntervalNs) {
    RefreshCrashTimeZone();
    zoneReadNs_ = now;
  }
  menuOpen_ = menuOpen;
  timing_.StatusFrame(
      clock_(), gpu, [this] { return Facts(); }, [this] { DescribePacing(); },
      [] { LogThirdPartyModules(); });
  Pace(frame, loadingScreen, MenuPacing(menuOpen, settingsShown, paused, photoMode));
}

void FrameUpkeep::Pace(std::uint64_t frame, bool loadingScreen, bool menuPacing) {
  // A VR run is paced by the headset's runtime: it keeps the headless limit,
  // and its frames do not count as the window's for the Streamline marker.
  const bool vr = app_.vr != nullptr;
  const int limit = FrameRateLimit(headlessLimit_, app_.window != nullptr, vr, menuPacing,
                                   app_.settings.display.fps_limit);
  // With Streamline loaded, an active DLSS Frame Generation paces the
  // frames outside menu pacing: Reflex gets the limit and the loop does not
  // sleep as well. Under menu pacing the generation pauses (the upscale
  // host is told so before the frame), so the loop paces the menu itself.
  // On Vulkan it is the upscale host's object; on DirectX 12 the upscale
  // host has no device and the generation runs in the device's presenter.
  const bool loaded = streamline::Loaded();
  bool vulkanActive = false;
  bool d3d12Active = false;
  if (loaded && !menuPacing) {
    UpscaleHost& host = app_.scene.upscaleHost != nullptr ? *app_.scene.upscaleHost : UpscaleHost::Instance();
    FrameGeneration* dlssg = host.GetDlssFrameGeneration();
    vulkanActive = dlssg != nullptr && dlssg->IsActive();
    d3d12Active = app_.renderer.fgKind == kFgDlss && app_.renderer.FrameGenerationActive();
  }
  const bool dlssPaces = DlssFrameGenerationPaces(loaded, menuPacing, vulkanActive, d3d12Active);
  streamline::SetFrameLimit(StreamlineFrameLimitUs(limit, dlssPaces));
  if (app_.window != nullptr && !vr && streamline::Loaded()) markers_.StreamlineFrame();
  const std::uint64_t now = clock_();
  if (const std::optional<std::uint64_t> target = PaceTarget(frameStartNs_, limit, now); target && !dlssPaces) {
    sleep_(*target);
    sleptMs_ = static_cast<double>(clock_() - now) * 1e-6;
  }
  if (bootShots_) {
    BootShotFrame f;
    f.shaderScreen = shaderScreen_;
    f.titleShown = titleShown_;
    f.loadingScreen = loadingScreen;
    f.step = game_.steps ? game_.steps->currentStep : -1;
    f.frame = frame;
    f.nowSeconds = static_cast<double>(clock_()) * 1e-9;
    if (bootShots_->Frame(f, writeShot_)) game_.stopRequested = true;
  }
  markers_.AfterPacing(frame);
}

}  // namespace hv
