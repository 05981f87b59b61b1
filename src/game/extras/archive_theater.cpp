/*
 * Carries the replay through its phases. Start builds the session, and each Tick updates that
 * session first and then lets the handler of the current phase read its step, fade and demo state
 * to decide what comes next. readyCount_, seenPlaying_ and elapsed_ carry the progress between
 * ticks. Finish only marks the theater Done and logs the reason; the session, its sound and the UI
 * are given back in the destructor, so they still exist after Done until the owner destroys the
 * theater.
 */
#include "game/extras/archive_theater.h"

#include <string>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/extras/loop_floors.h"

namespace hv::game {
namespace {

// A tick is still for the model view when neither fade direction runs and
// the screen is clear.
constexpr float kClearFadeAlpha = 0.004f;
// Step value that must be reached before a scene is placed or an ending is asked for. Model, Room,
// Ending and Teaser also want it from ControllerStep.
constexpr std::int32_t kLoopInPlay = 15;
// From this step on an ending counts as over, even while its demo still reports that it runs.
constexpr std::int32_t kEndingRestart = 29;

}  // namespace

TheaterKind TheaterKindOf(const ArchiveEntry& entry) {
  if (entry.kind == ArchiveKind::Model) return TheaterKind::Model;
  const std::string_view v = entry.variant;
  if (v == "preface") return TheaterKind::Preface;
  if (v == "opening") return TheaterKind::Opening;
  if (v == "room") return TheaterKind::Room;
  if (v == "kill") return TheaterKind::Kill;
  if (v == "ending") return TheaterKind::Ending;
  if (v == "teaser") return TheaterKind::Teaser;
  return TheaterKind::Demo;
}

ArchiveTheater::ArchiveTheater(TheaterParts& parts, const ArchiveEntry& entry, const TheaterOptions& options)
    : parts_(parts), entry_(&entry), options_(options), kind_(TheaterKindOf(entry)),
      freeEntry_(entry.kind == ArchiveKind::Demo && entry.freeCamera) {
  // Both cameras start at the same default stand.
  Camera start;
  start.position = glm::vec3(0.0f, 1.6f, 5.0f);
  start.fieldOfView = 1.0471976f;  // 60 degrees
  start.nearPlane = 0.05f;
  start.farPlane = 100.0f;
  freeCamera_ = start;
  modelCamera_ = start;
}

ArchiveTheater::~ArchiveTheater() {
  // The pointer and the draws are dropped before the models are released, so nothing here still
  // refers to a released model.
  viewedModel_ = nullptr;
  ownDraws_.clear();
  parts_.ReleaseModels();
  if (session_ == nullptr) return;
  // Start gave the session a pointer into sound_, so it is taken back before the sound shuts down
  // and is destroyed.
  session_->SetAudio(nullptr);
  if (sound_ != nullptr) {
    sound_->Shutdown();
    sound_.reset();
  }
  session_.reset();
  if (uiEntered_) parts_.LeaveTheaterUi();
  LogInfo("theater: {} closed", entry_->id);
}

bool ArchiveTheater::Start() {
  std::string floor = entry_->floor.empty() ? std::string("f010") : std::string(entry_->floor);
  scripted_ = kind_ == TheaterKind::Demo || kind_ == TheaterKind::Kill;
  if (scripted_) {
    // Plain cutscenes and kills are reached by walking into a loop, so the entry's floor only
    // selects the loop and the session starts on that loop's start floor. An index below 1 means
    // there is no loop to enter.
    loopIndex_ = LoopIndexForFloor(floor, 1);
    if (loopIndex_ < 1) {
      LogWarn("theater: {} has no loop to enter for floor {}", entry_->id, floor);
      return false;
    }
    floor = parts_.LoopStartFloor(loopIndex_);
  }
  LogInfo("theater: {} ({}) starts on {}", entry_->id, entry_->asset, floor);

  // A second Start replaces the older session whole.
  if (session_ != nullptr) session_->SetAudio(nullptr);
  sound_.reset();
  session_ = parts_.MakeSession();
  if (!session_->Init(floor)) {
    LogError("theater: session start failed for {}", entry_->id);
    // With the session gone, Tick returns at once and session() reports null.
    session_.reset();  // nothing ticks it
    return false;
  }
  session_->ClearFirstBoot();
  // These requests follow Init and come before the first Update, so the session already knows its
  // mode on its first tick. Both are set for every kind, with false for the kinds they do not
  // concern.
  session_->SetPrefaceRequest(kind_ == TheaterKind::Preface);
  session_->SetOpeningInReplay(kind_ == TheaterKind::Opening);
  session_->SetDemoRate(options_.demoRate);

  if (options_.soundOn) {
    sound_ = parts_.MakeSound(*session_);
    if (sound_->Init(options_.soundFlag, "Eng", false)) {
      sound_->SetVolume(options_.volume);
      // The session gets the audio only after Init succeeded; on failure it keeps none, and the
      // null checks on sound_ elsewhere cover the silent run.
      session_->SetAudio(&sound_->Audio());
    } else {
      sound_.reset();  // the session runs silent
    }
  }
  if (scripted_) session_->LoadScript(kTheaterWalkScript);
  // The flag keeps a repeated Start from entering the UI twice, as the destructor leaves it only
  // once.
  if (!uiEntered_) {
    parts_.EnterTheaterUi(*session_);
    uiEntered_ = true;
  }
  return true;
}

void ArchiveTheater::Tick(float dt) {
  if (phase_ == TheaterPhase::Done || session_ == nullptr) return;
  // Counted before the script is applied, so the script's first tick is 1.
  ++tickCount_;
  elapsed_ += dt;
  session_->SetDisplay(options_.display);
  // The loop is entered once, on the first tick that finds the session past step 0, and ahead of
  // that tick's Update.
  if (scripted_ && !loopEntered_ && session_->Step() > 0) {
    session_->EnterTheaterLoop(loopIndex_);
    loopEntered_ = true;
  }
  // The player's devices never reach the session: its input is the default
  // one, filled by the theater's script where it has one.
  InputState input{};
  if (scripted_) session_->ApplyScript(tickCount_, input);
  session_->Update(dt, input);

  if (phase_ == TheaterPhase::Waiting) {
    TickWaiting();
  } else if (phase_ == TheaterPhase::Playing) {
    TickPlaying(dt);
  } else if (phase_ == TheaterPhase::ModelView) {
    UpdateModelView();
  }
}

void ArchiveTheater::SetPlaying() {
  phase_ = TheaterPhase::Playing;
  // Time spent waiting must not count against the start limits in TickPlaying, which measure from
  // this point.
  elapsed_ = 0.0;
}

void ArchiveTheater::TickWaiting() {
  // Applies to every kind. At 60 ticks a second the 90 s limit is about 5400 ticks.
  if (elapsed_ > kTheaterWaitLimit) {
    Finish("the session never reached its picture");
    return;
  }
  const std::int32_t step = session_->Step();
  const bool inPlay = step == kLoopInPlay && session_->ControllerStep() == kLoopInPlay;
  switch (kind_) {
    case TheaterKind::Preface:
      if (step >= 8) SetPlaying();
      break;
    case TheaterKind::Opening:
      if (step >= 12) SetPlaying();
      break;
    case TheaterKind::Model:
    case TheaterKind::Room: {
      const std::int32_t mode = session_->FadeMode();
      const bool still = mode != 1 && mode != 2 && session_->FadeAlpha() < kClearFadeAlpha;
      // The count is reached only when the tests before it hold, so ticks that are not ready do
      // not add to it. Comparing with == lets the tenth ready tick place the scene once; >= would
      // place it again on later ticks.
      if (inPlay && still && ++readyCount_ == kTheaterModelReadyTicks) {
        if (kind_ == TheaterKind::Model) {
          PlaceModel();
        } else {
          PlaceDemo();
        }
      }
      break;
    }
    case TheaterKind::Ending:
    case TheaterKind::Teaser:
      if (inPlay) {
        // The floor level is set before the step change that asks for the ending. These kinds
        // count no ready ticks, since nothing has to be placed in the world.
        session_->SetFloorLevel("ending");
        session_->ChangeGameStep("GotoEnding");
        SetPlaying();
      }
      break;
    case TheaterKind::Demo:
    case TheaterKind::Kill: {
      // The entry script must be done and the loop settled, and no other demo may hold the player.
      // Thirty such ticks are needed before the cutscene is placed.
      const bool ready = session_->ScriptFinished() && step == kLoopInPlay && session_->LoopEntrySettled() &&
                         !session_->DemoHoldsPlayer();
      if (ready && ++readyCount_ == kTheaterDemoReadyTicks) PlaceDemo();
      break;
    }
  }
}

void ArchiveTheater::TickPlaying(float dt) {
  const std::string_view asset = entry_->asset;
  const bool running = session_->DemoRunning(asset);
  const std::int32_t step = session_->Step();
  switch (kind_) {
    case TheaterKind::Ending:
    case TheaterKind::Teaser:
      // Remembers that the demo ran at least once, which tells "not started yet" from "over" when
      // running is false.
      seenPlaying_ = seenPlaying_ || running;
      if (kind_ == TheaterKind::Teaser && running) {
        // The teaser is the ending's last part: the ending runs fast and
        // silent up to it, then at the normal rate with its sound in place.
        const double frame = session_->DemoFrame(asset);
        // At frame 100 the fast run starts: rate 30, volume 0. At frame 2415 the other branch
        // restores the rate and volume from options_ and moves the sound to the picture. The flag
        // makes each switch happen once, and >= catches a fast step that jumps over frame 2410.
        if (frame > 0.0 && frame < kTeaserEndFrame && !fastForward_) {
          fastForward_ = true;
          session_->SetDemoRate(static_cast<float>(kTeaserFastRate));
          if (sound_ != nullptr) sound_->SetVolume(0.0f);
        } else if (frame >= kTeaserEndFrame && fastForward_) {
          fastForward_ = false;
          session_->SetDemoRate(options_.demoRate);
          session_->MoveDemoSound(asset);
          if (sound_ != nullptr) sound_->SetVolume(options_.volume);
        }
      }
      if (step >= kEndingRestart || (seenPlaying_ && !running)) {
        Finish("the ending ended");
      } else if (!seenPlaying_ && elapsed_ > kTheaterWaitLimit) {
        Finish("the ending never started");
      }
      break;
    case TheaterKind::Opening:
      if (step >= 14) Finish("the opening ended");
      break;
    case TheaterKind::Preface:
      seenPlaying_ = seenPlaying_ || running;
      // The end is judged by the session's step alone; seenPlaying_ is kept here for ShowsPicture.
      if (step >= 11 && step <= 14) Finish("the preface ended");
      break;
    case TheaterKind::Room:
    case TheaterKind::Demo:
    case TheaterKind::Kill:
      seenPlaying_ = seenPlaying_ || running;
      // The free camera takes precedence over following, so the two never steer on the same tick.
      if (running && freeEntry_) {
        StartFreeCamera();
      } else if (running && kind_ == TheaterKind::Demo && follow_ && !freeCameraOn_) {
        FollowDemo(dt);
      }
      // A demo that ran and stopped ends the theater at once; one that never ran gets 15 s to
      // appear.
      if (seenPlaying_ && !running) {
        Finish("the demo ended");
      } else if (!seenPlaying_ && elapsed_ > kTheaterDemoStartLimit) {
        Finish("the demo never started");
      }
      break;
    case TheaterKind::Model:
      break;
  }
}

void ArchiveTheater::Leave() { Finish("left"); }

void ArchiveTheater::SetSoundFrozen(bool frozen) {
  if (sound_ != nullptr) sound_->SetFrozen(frozen);
}

void ArchiveTheater::SetSoundOutput(float volume, std::string_view outputDevice) {
  const bool newVolume = volume != options_.volume;
  const bool newDevice = outputDevice != options_.outputDevice;
  // Stored even without a sound or during the fast run, because TickPlaying reads options_.volume
  // when the teaser's own part begins.
  options_.volume = volume;
  if (newDevice) options_.outputDevice = std::string(outputDevice);
  if (sound_ == nullptr) return;
  // The teaser's fast run stays silent; its end sets options_.volume.
  if (newVolume && !fastForward_) sound_->SetVolume(volume);
  // A sound that renders offline opens no device.
  if (newDevice && options_.soundFlag) {
    const bool open = sound_->Reopen();
    LogInfo("theater: {} sound playback device opened again: {}", entry_->id, open ? "open" : "none");
  }
}

void ArchiveTheater::Finish(std::string_view reason) {
  if (phase_ == TheaterPhase::Done) return;
  phase_ = TheaterPhase::Done;
  if (freeCameraOn_) {
    LogInfo("theater: {} free camera moved {:.2f} m from where it started", entry_->id,
            glm::length(freeCamera_.position - freeCameraStart_));
  }
  LogInfo("theater: {} done ({})", entry_->id, reason);
}

// The teaser counts as shown only after its fast run, so the skipped part of the ending is not
// taken for the picture. The opening uses the same step 12 that moves it to Playing.
bool ArchiveTheater::ShowsPicture() const {
  switch (kind_) {
    case TheaterKind::Model:
      return phase_ == TheaterPhase::ModelView;
    case TheaterKind::Preface:
    case TheaterKind::Ending:
      return seenPlaying_;
    case TheaterKind::Opening:
      return session_ != nullptr && session_->Step() >= 12;
    case TheaterKind::Teaser:
      return seenPlaying_ && !fastForward_;
    case TheaterKind::Room:
    case TheaterKind::Demo:
    case TheaterKind::Kill:
      return phase_ == TheaterPhase::Playing;
  }
  return false;
}

}  // namespace hv::game
