#include "app/frame_services.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/log.h"
#include "app/loop/crosshair_style.h"
#include "app/loop/date_host.h"
#include "app/loop/lua_at_frame.h"
#include "app/loop/night_end.h"
#include "app/loop/shown_game.h"
#include "app/loop/theater_slot.h"
#include "app/theater_parts.h"
#include "game/extras/rich_presence.h"
#include "platform/env.h"
#include "text/localize.h"
#include "ui/pc_settings/pc_settings.h"
#include "game/cutscenes/demo_player.h"
#include "game/date/nerith_date.h"
#include "game/session/game.h"
#include "game/survival/survival_night.h"
#include "game/sound/game_sound.h"
#include "game/ui/game_ui.h"
#include "audio/output/main_output.h"
#include "input/pads/gamepad_manager.h"

namespace hv {
namespace {

// The write-back's view of the game session.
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
  void RetroactiveArchiveUnlock(int finishedGames) override {
    game_.RetroactiveArchiveUnlock(static_cast<std::uint32_t>(std::max(1, finishedGames)));
  }
  bool NightEntryUnlocked() override { return game_.survivalEntryUnlocked; }
  void UnlockNightEntry(std::string_view reason) override {
    game_.UnlockSurvivalEntry(reason);
    game_.survivalEntryUnlocked = true;
  }
  std::uint32_t LoopMask() override { return game_.loopReachedBits; }
  bool LoopBrowserFinished() override { return game_.loopBrowserFinished; }
  bool ResetSinceFinish() override { return game_.resetSinceFinish; }
  int LoopBrowserChanges() override { return game_.loopUnlockCount; }
  int ArchiveChanges() override { return game_.archiveUnlockCount; }
  std::vector<std::string> ArchiveReached() override {
    return {game_.archiveReached.begin(), game_.archiveReached.end()};
  }
  std::optional<std::string> TakeChangedProgressLine() override {
    if (!std::exchange(game_.survivalProfileChanged, false)) return std::nullopt;
    std::string line;
    game_.survivalProfile.ToLine(line);
    return line;
  }
  // The best night since the last frame.
  int TakeBestWave() override { return game_.TakeSurvivalBest(); }

 private:
  game::Game& game_;
};

// The date's and the theater's side of the frame: the date's answers are
// DateSessionHost's over the program's services; the theater runs in the
// slot.
DateSessionHost::Hooks DateHooks(App& app, game::Game& game, TheaterSlot& theater) {
  DateSessionHost::Hooks hooks;
  hooks.uiStarted = [] {
    const game::GameUi* ui = game::GameUi::Active();
    return ui != nullptr && ui->ready;
  };
  hooks.menuOpen = [] {
    const game::GameUi* ui = game::GameUi::Active();
    return ui != nullptr && ui->ready && ui->optionMenu.state != game::OptionMenu::kClosed;
  };
  hooks.theaterRuns = [&theater] { return theater.Runs(); };
  // The player's demo model, from the player parts file the demos read.
  hooks.models = [&app, &game](game::NerithDateStart& request) {
    if (app.modelCache != nullptr && game.demos != nullptr && !game.demos->playerModelFile.empty())
      request.playerModel = app.modelCache->Get(game.demos->playerModelFile);
  };
  hooks.makeDate = [&app, &game] {
    game::GameUi* ui = game::GameUi::Active();
    return std::make_unique<game::NerithDate>(app.vfs, app.modelCache.get(), ui != nullptr ? ui->assets : nullptr,
                                              game.Audio());
  };
  hooks.lendToUi = [](game::NerithDate* date) {
    if (game::GameUi* ui = game::GameUi::Active()) ui->date = date;
  };
  hooks.uiDateOverMenu = [](bool on) {
    if (game::GameUi* ui = game::GameUi::Active()) ui->dateOverMenu = on;
  };
  hooks.resetViewHistory = [&app] { app.scene.historyResetRequest = true; };
  return hooks;
}

class SessionHost final : public DateSessionHost {
 public:
  SessionHost(App& app, game::Game& game, GamepadManager* pads, TheaterSlot& theater)
      : DateSessionHost(game, DateHooks(app, game, theater)), app_(app), pads_(pads), theater_(theater) {}
  bool TheaterRuns() override { return theater_.Runs(); }
  bool TheaterPictureReached() override { return theater_.PictureReached(); }
  void SetTheaterPictureReached(bool reached) override { theater_.pictureShown = reached; }
  bool TheaterFinished() override { return theater_.Finished(); }
  void DestroyTheater() override { theater_.Destroy(); }
  // The museum page's play request.
  std::string TakeSettingsArchiveRequest() override { return std::exchange(app_.archivePlayRequest, std::string()); }
  std::string TakeGameArchiveRequest() override { return theater_.TakeRequest(); }
  bool OpenTheater(const std::string& entry) override { return theater_.Open(entry); }
  bool PadsSample() override { return pads_ != nullptr; }
  // The game sound's motor levels while it is open.
  std::optional<RumbleLevels> SoundRumble() override {
    const auto* sound = dynamic_cast<const game::GameSound*>(game_.Audio());
    if (sound == nullptr || !sound->Ready()) return std::nullopt;
    const std::array<std::uint8_t, 2> levels = sound->System().GetRumble();
    return RumbleLevels{levels[0], levels[1]};
  }
  // The shown game's sound captions' pulse while they are on, run down by the
  // frame: a replay's own captions rumble while it runs.
  std::optional<RumbleLevels> CaptionHaptics(double frameDelta) override {
    return ShownCaptionPulse(game_, theater_.theater(), frameDelta);
  }
  void SendRumble(RumbleLevels levels) override {
    pads_->SetRumble(levels.low, levels.high);
    pads_->SetTriggerRumble(levels.low, levels.high);
  }

 private:
  App& app_;
  GamepadManager* pads_;
  TheaterSlot& theater_;
};

// The theater's options from the running program: its own sound when the
// main game's is open, the player's volume, the demo rate and the main
// game's display options.
TheaterSlot::Hooks TheaterHooks(App& app, game::Game& game) {
  TheaterSlot::Hooks hooks;
  hooks.postSound = [&game](std::string_view event) {
    if (game.Audio() != nullptr) game.Audio()->PostEvent(event, nullptr);
  };
  hooks.showTexts = [](std::string title, std::string hint) {
    if (game::GameUi* ui = game::GameUi::Active()) ui->SetTheaterTexts(std::move(title), std::move(hint));
  };
  hooks.uiStarted = [] { return game::GameUi::Active() != nullptr; };
  hooks.dateRuns = [&game] { return game.date != nullptr; };
  hooks.language = [&game] { return game.options.language; };
  hooks.options = [&app, &game] {
    game::TheaterOptions options;
    const auto* sound = dynamic_cast<const game::GameSound*>(game.Audio());
    options.soundOn = sound != nullptr && sound->Ready();
    options.soundFlag = app.window != nullptr && !app.options.audioOffline;
    options.volume = app.settings.audio.volume;
    // The device the main game's sound was last pointed to (the frame's sound
    // output sets it before opening that device), not the setting itself: the
    // replay's sound moves after the main game's, whatever the frame's order.
    options.outputDevice = audio::ChosenOutputDeviceName();
    options.demoRate = app.options.demoRate;
    options.invertHorizontal = game.options.invertHorizontal;
    options.invertVertical = game.options.invertVertical;
    options.display = {game.options.language, game.options.subtitles, game.options.brightness,
                       game.soundCaptions.Enabled()};
    options.exposure = 0.0f;
    return options;
  };
  return hooks;
}

}  // namespace

FrameServices::FrameServices(App& app, game::Game& game, GamepadManager* pads)
    : app_(app), game_(game), fgTest_(std::getenv("HV_TEST_SET_FG")),
      progress_(app.settings, app.settingsPath,
                [&app](const std::filesystem::path&, const Settings&) { SaveRunSettings(app); }),
      progressGame_(std::make_unique<SessionProgress>(game)),
      presenceStart_(static_cast<std::int64_t>(std::time(nullptr))),
      theaterParts_(std::make_unique<ProgramTheaterParts>(game)),
      theater_(std::make_unique<TheaterSlot>(*theaterParts_, TheaterHooks(app, game))),
      sessionHost_(std::make_unique<SessionHost>(app, game, pads, *theater_)) {
  // Once per run; the start-up's shutdown stops it. The id is not logged.
  if (PresenceWanted(app)) {
    discord::Start(PresenceClientId(GetEnv("HV_DISCORD_CLIENT_ID"), app.settings.network.discord_client_id));
  }
}

FrameServices::~FrameServices() = default;

void FrameServices::SetLeaveCameraExtras(const std::function<void()>& leave) {
  sessionHost_->SetLeaveCameraExtras(leave);
  theater_->SetLeaveCameraExtras(leave);
}

void FrameServices::EndRunningNight() { hv::EndRunningNight(game_, progress_, *progressGame_); }

void FrameServices::Frame(std::uint64_t frame, double frameDelta) {
  // The option menu is open while the started game UI says so.
  const game::GameUi* ui = game::GameUi::Active();
  const bool menuOpen = ui != nullptr && ui->optionMenu.state != game::OptionMenu::kClosed;
  if (const std::optional<int> mode = fgTest_.Frame(frame, menuOpen)) {
    // Chosen on the frame-generation row as the player would, by the kind's
    // position in the row's list.
    const std::vector<std::int32_t> kinds = FrameGenerationKinds();
    const auto it = std::find(kinds.begin(), kinds.end(), *mode);
    if (pcSettings_ != nullptr && it != kinds.end()) {
      pcSettings_->ApplyChoice(20, static_cast<std::int32_t>(it - kinds.begin()));
    } else {
      LogWarn("frame generation: mode {} is not offered here; HV_TEST_SET_FG is dropped", *mode);
    }
  }
  if (PresenceDue(frame) && discord::Running()) {
    const int language = game_.options.language;
    const PresenceTexts texts = PresenceFor(PresenceFactsOf(game_, app_.photoModeOn), [language](std::string_view key) {
      return std::string(Localize(key, language));
    });
    discord::SetActivity({texts.details, texts.state, presenceStart_});
  }
  // The survival visions capture, while a night runs outside VR and no
  // replay shows in the theater.
  if (game_.night && game_.night->active && app_.vr == nullptr && !theater_->Runs()) UpdateVisionsCapture(app_);
  progress_.Frame(*progressGame_);
  sessions_.Sessions(*sessionHost_);
  sessions_.Rumble(*sessionHost_, frameDelta);
  game_.speedrun.PumpLiveSplit();
  // --lua: code for this frame, in the game's Lua state (errors are logged there).
  if (game_.scripts) {
    for (std::string_view code : LuaAtFrame(app_.options.luaAtFrame, frame)) {
      game_.scripts->Lua().RunChunk({reinterpret_cast<const std::uint8_t*>(code.data()), code.size()}, "debug");
    }
  }
}

bool PresenceWanted(const App& app) {
  const Options& o = app.options;
  return app.window != nullptr && !o.vr && o.inputScript.empty() && o.inputInline.empty() &&
         app.settings.network.discord_presence;
}

PresenceFacts PresenceFactsOf(const game::Game& game, bool photoMode) {
  PresenceFacts facts;
  facts.step = game.steps ? game.steps->currentStep : -1;
  facts.street = game.streetMode;
  facts.floor = game.floors ? game.floors->CurrentFloorName() : std::string();
  facts.loopEntry = game.loopEntryInPlay;
  facts.photoMode = photoMode;
  facts.gamePlusTier = game.GamePlusTier();
  return facts;
}

std::filesystem::path SpeedrunRecordsFolder(const std::filesystem::path& settingsPath) {
  if (settingsPath.empty()) return {};
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(settingsPath, ec).parent_path();
  if (ec) folder = settingsPath.parent_path();
  return folder;
}

void ApplySpeedrunSettings(game::Game& game, const Settings& settings, const std::filesystem::path& settingsPath) {
  game.speedrun.SetRecordsFolder(SpeedrunRecordsFolder(settingsPath));
  game.speedrun.SetMode(settings.extras.speedrun);
}

void ApplyLiveSplitSettings(LiveSplitClient& client, const Settings& settings) {
  const std::int32_t port = settings.extras.livesplit_zeda;
  client.Configure(settings.extras.livesplit, settings.extras.livesplit_host,
                   port < 1 ? 0u : static_cast<std::uint32_t>(port));
}

void ApplyCrosshairSettings(game::Game& game, const Settings& settings) {
  game.crosshairStyle = CrosshairStyleFromSettings(settings);
}

}  // namespace hv
