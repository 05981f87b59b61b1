#include "app/frame_services.h"

#include <cstdlib>

#include "app/core/log.h"
#include "app/standins.h"
#include "app/text/localize.h"
#include "game/session/game.h"

namespace hv {
namespace {

// The write-back's view of the game session. The game has no retroactive
// archive unlock, progress record or survival waves yet: those answer as a
// game without them.
class SessionProgress final : public ProgressGame {
 public:
  explicit SessionProgress(game::Game& game) : game_(game) {}
  bool HasSaveFolder() override { return !game_.saveStore.folder.empty(); }
  bool SaveRead() override { return game_.saveLoaded; }
  bool SaveFinished() override { return game_.saveFinished; }
  int FinishedGames() override { return static_cast<int>(game_.finishes); }
  void UnlockAllLoops() override {
    game_.loopReachedBits = kAllLoopEntries;
    game_.loopBrowserFinished = true;
  }
  void RetroactiveArchiveUnlock(int) override {}
  bool NightEntryUnlocked() override { return game_.survivalEntryUnlocked; }
  void UnlockNightEntry(std::string_view reason) override {
    game_.UnlockSurvivalEntry(reason);
    game_.survivalEntryUnlocked = true;
  }
  std::uint32_t LoopMask() override { return game_.loopReachedBits; }
  bool LoopBrowserFinished() override { return game_.loopBrowserFinished; }
  int LoopBrowserChanges() override { return game_.loopUnlockCount; }
  std::vector<std::string> ArchiveReached() override {
    return {game_.archiveReached.begin(), game_.archiveReached.end()};
  }
  std::optional<std::string> TakeChangedProgressLine() override { return std::nullopt; }
  int TakeBestWave() override { return 0; }

 private:
  game::Game& game_;
};

}  // namespace

FrameServices::FrameServices(App& app, game::Game& game)
    : app_(app), game_(game), fgTest_(std::getenv("HV_TEST_SET_FG")),
      progress_(app.settings, app.settingsPath,
                [](const std::filesystem::path& path, const Settings& settings) { SaveSettings(path, settings); }),
      progressGame_(std::make_unique<SessionProgress>(game)), presenceStart_(static_cast<std::int64_t>(std::time(nullptr))) {}

FrameServices::~FrameServices() = default;

void FrameServices::Frame(std::uint64_t frame) {
  // No game UI exists yet: the option menu is never open.
  if (const std::optional<int> mode = fgTest_.Frame(frame, false)) {
    // No frame-generation mode is offered on this platform.
    LogWarn("frame generation: mode {} is not offered here; HV_TEST_SET_FG is dropped", *mode);
  }
  if (PresenceDue(frame) && RichPresenceRunning()) {
    PresenceFacts facts;
    facts.step = game_.steps ? game_.steps->currentStep : -1;
    facts.street = game_.streetMode;
    facts.floor = game_.floors ? game_.floors->CurrentFloorName() : std::string();
    facts.gamePlusTier = game_.GamePlusTier();
    const int language = game_.options.language;
    const PresenceTexts texts =
        PresenceFor(facts, [language](std::string_view key) { return std::string(Localize(key, language)); });
    SetRichPresence(texts.details, texts.state, presenceStart_);
  }
  progress_.Frame(*progressGame_);
}

}  // namespace hv
