// The game UI object's life: Init, Shutdown, Active and the input merged in
// between ticks.
#include <cmath>

#include <fmt/format.h>

#include "core/log.h"
#include "game/extras/archive_keys.h"
#include "game/scripts/random_seed.h"
#include "game/scripts/shared_seeds.h"
#include "game/ui/game_ui.h"
#include "ui/draw/ui_draw_list.h"

namespace hv::game {

namespace {

// The game UI whose Init succeeded last (main thread only).
GameUi* g_active = nullptr;

// The demo UI graphs' seeds: the shared seed source, which keeps no state
// of its own.
SharedSeeds g_seeds;

// The demo UI graphs' archive keys: a bug screen marks its picture's entry.
class ArchiveBugKeys final : public ui::UiGraphExtras {
 public:
  std::string BugPictureKey(std::string_view bugScreen) const override { return game::BugPictureKey(bugScreen); }
};
const ArchiveBugKeys g_archiveKeys;

// The value of larger magnitude; `kept` on a tie.
float LargerMagnitude(float kept, float other) { return std::fabs(other) > std::fabs(kept) ? other : kept; }

template <std::size_t N>
void OrBytes(std::array<std::uint8_t, N>& into, const std::array<std::uint8_t, N>& from) {
  for (std::size_t i = 0; i < N; ++i) into[i] |= from[i];
}

}  // namespace

std::string GameUi::TextSubPath(int n) {
  return fmt::format("/Assets/qorv/effect/vfx_pic/text/text_sub{:02}_alp.ftex", n);
}

GameUi::~GameUi() {
  if (g_active == this) g_active = nullptr;
}

GameUi* GameUi::Active() { return g_active; }

bool GameUi::Init(Renderer* rendererIn, TextureManager* textures, Vfs* vfsIn) {
  renderer = rendererIn;
  // A new, empty pipeline replaces any earlier one.
  if (drawList == pipeline.get()) drawList = nullptr;
  pipeline = std::make_unique<ui::UiDrawList>();
  const bool pipelineUp =
      pipelineSetup ? pipelineSetup(*pipeline, renderer, textures) : pipeline->Init(renderer, textures);
  if (!pipelineUp) {
    LogError("ui: 2D pipeline setup failed");
    pipeline.reset();
    return false;
  }
  drawList = pipeline.get();

  const bool dataUp = resourceLoad ? resourceLoad(resources, vfsIn, textures) : resources.Init(vfsIn, textures);
  if (!dataUp) {
    LogError("ui: UI data missing");
    return false;
  }
  assets = &resources;

  vfs = vfsIn;
  // The demo UI and the theater's stored one over the UI resources; a set
  // lent before Init stays.
  const ui::UiGraphStore::Services services{vfsIn, &resources, &g_seeds, &g_archiveKeys};
  const auto ours = [this](const ui::UiGraphStore* set) {
    return set == nullptr || set == ownDemoUi.get() || set == ownStoredDemoUi.get();
  };
  const bool ownLive = ours(demoUi);
  const bool ownStored = ours(storedDemoUi);
  ownDemoUi = std::make_unique<ui::UiGraphStore>(services);
  ownStoredDemoUi = std::make_unique<ui::UiGraphStore>(services);
  if (ownLive) demoUi = ownDemoUi.get();
  if (ownStored) storedDemoUi = ownStoredDemoUi.get();
  subtitles.SetFileSystem(vfs);
  storedSubtitles.SetFileSystem(vfs);
  subtitles.SetLanguage(0);
  if (!optionMenu.Build(resources, vfsIn)) LogWarn("ui: option menu model missing");
  if (vfsIn != nullptr) saveIcon.Init(resources, *vfsIn);
  // Loaded for the subtitle drawing's later use; only the cache keeps it.
  (void)resources.Model(kSubtitleModelPath);
  for (int n = 1; n <= static_cast<int>(textSubImages.size()); ++n) {
    textSubImages[static_cast<std::size_t>(n - 1)] = static_cast<std::uint32_t>(resources.Texture(TextSubPath(n)));
  }
  noiseImage = static_cast<std::uint32_t>(resources.Texture(kNoisePath));
  noiseNormalImage = static_cast<std::uint32_t>(resources.Texture(kNoiseNormalPath));

  ready = true;
  g_active = this;
  LogInfo("ui: game UI ready");
  return true;
}

void GameUi::Shutdown() {
  if (pipeline) {
    if (drawList == pipeline.get()) drawList = nullptr;
    pipeline->Shutdown();
    pipeline.reset();
  }
  ready = false;
  if (g_active == this) g_active = nullptr;
}

void GameUi::AddInput(const UiInput& record) {
  UiInput& p = pendingInput;
  OrBytes(p.flags, record.flags);
  OrBytes(p.clicks, record.clicks);
  OrBytes(p.armory, record.armory);
  p.directionHold |= record.directionHold;
  p.directionTap |= record.directionTap;
  p.music |= record.music;
  if (record.hasPointer != 0) {
    p.hasPointer = 1;
    p.pointerX = record.pointerX;
    p.pointerY = record.pointerY;
  }
  p.wheel += record.wheel;
  p.axisX = LargerMagnitude(p.axisX, record.axisX);
  p.axisY = LargerMagnitude(p.axisY, record.axisY);
}

}  // namespace hv::game

namespace hv::game {

bool GameUi::NoticesAllowed(const NoticeGate& gate) const {
  if (gate.flowStep != NoticeGate::kPlayingStep || gate.demoPlaying) return false;
  if (photoMode || noticeHold || date != nullptr) return false;
  if (fadeColor.a >= 0.5f) return false;
  if (!shaderPreparationText.empty() || !saveDialogText.empty()) return false;
  if (optionMenu.state == 0) return true;
  if (optionMenu.state != 2) return false;
  return !gate.firstBootMenu && !(gate.pcPage && gate.pcSlot18);
}

void GameUi::UpdateNotice(const NoticeGate& gate, float seconds) {
  const bool allowed = NoticesAllowed(gate);
  const auto finished = [this] {
    return !notices.current().empty() && (notices.timer() >= NoticeLine::kShowSeconds || notices.done());
  };
  const bool wasFinished = finished();
  const std::string text = notices.current();
  const float timer = notices.timer();
  notices.Update(seconds, allowed);
  if (notices.shown() && notices.timer() <= 0.0f) LogInfo("notice: shown {}", notices.current());
  if (notices.takenAway()) {
    LogInfo("notice: taken away {} after {:.1f} s, too soon to be read, it starts again", text, timer);
  }
  if (finished() && !wasFinished) {
    if (notices.done()) {
      LogInfo(
          "notice: cut {} after {:.1f} s (taken away by a demo, a fade, a dialog or the photo mode, not shown again)",
          text, notices.timer());
    } else {
      LogInfo("notice: ended {} after {:.1f} s", text, notices.timer());
    }
  }
}

}  // namespace hv::game

namespace hv::game {

void GameUi::UpdateSubliminal(const SubliminalOption& option, float seconds, bool paused,
                              const std::function<void(std::string_view)>& mark) {
  // A frame option picks one of the numbered pictures; the fixed notice
  // picture past them is only started by the survival notice itself.
  const bool numbered = option.index >= 0 && option.index < static_cast<std::int32_t>(textSubImages.size());
  if (numbered && (lastFrameOption < 0 || lastFrameOptionTime > option.time)) {
    if (!randomSeeded) {
      random.seed(static_cast<std::uint32_t>(NextSeed()));
      randomSeeded = true;
    }
    // 24 bits of each draw: uniform in [0, 1).
    const auto unit = [this] { return static_cast<float>(random() >> 8) * 0x1p-24f; };
    const float y = unit();
    const float x = unit();
    flash.Start(option.index, option.flag, option.noString, {x, y}, 3.0f);
    if (mark) {
      mark("noise");
      if (!option.noString) mark(fmt::format("sub:{}", option.index + 1));
    }
    LogInfo("ui: subliminal image {} flag {} no string {} at ({:.2f} {:.2f})", option.index, option.flag,
            option.noString, x, y);
  }
  lastFrameOption = option.index;
  lastFrameOptionTime = option.time;
  if (!paused) flash.Update(seconds);
}

}  // namespace hv::game
