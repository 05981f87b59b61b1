// The date session: construction, start, the script's steps, choices and
// endings, leaving and the sounds' stops.
#include "game/date/nerith_date.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/log.h"
#include "game/date/date_typing.h"
#include "game/date/nerith_music.h"
#include "render/models/model_cache.h"
#include "vfs/data_pack.h"

namespace hv::game {

namespace {

constexpr float kEndingFade = 0.8f;
constexpr float kDestroyFade = 0.5f;
constexpr float kSceneTitleSeconds = 2.4f;
constexpr float kEndingTitleSeconds = 4.5f;
// Start puts phaseTime here when the date comes from the menu, so the intro begins 1.1 seconds in.
constexpr float kMenuIntroSkip = 1.1f;
constexpr glm::vec3 kCameraStart{0.0f, 0.27f, 0.0f};
constexpr float kCameraStartFov = 32.0f;

}  // namespace

// Keeps plain pointers and does no other work; the audio has to outlive the session, since the
// destructor still uses it.
NerithDate::NerithDate(Vfs* vfs, ModelCache* models, UiAssets* ui, GameAudio* audio)
    : vfs_(vfs), models_(models), ui_(ui), audio_(audio) {}

NerithDate::~NerithDate() {
  StopMusic(0.0f);
  if (audio_ == nullptr) return;
  StopLooping(ambientId, kDestroyFade);
  StopLooping(unrestId, kDestroyFade);
  StopLooping(thirdLoopId, kDestroyFade);
  StopLooping(killDemoId, 0.0f);
}

// Takes the id by reference and clears it even without audio, so a second stop of the same sound
// does nothing.
void NerithDate::StopLooping(PlayingId& id, float fadeSeconds) {
  if (audio_ != nullptr && id != 0) audio_->StopPlaying(id, fadeSeconds);
  id = 0;
}

// Order matters: the script is parsed before the runner is reset on it, and the base model gives
// the bones before FitSittingPose reads them. A missing script or base model ends in false, before
// the phase is set to Intro.
bool NerithDate::Start(const NerithDateStart& start) {
  request = start;

  std::string error;
  if (!script.Parse(ReadDataFile("script.txt"), &error)) {
    LogError("nerith date: {} (data pack {})", error.empty() ? std::string("no script.txt") : error,
             Pack().IsOpen() ? "open" : "missing");
    return false;
  }
  LoadTexts();
  // The runner is given a pointer to `script`, so the script must stay alive and in place as long
  // as the runner uses it.
  runner = std::make_unique<DateRunner>(&script);
  runner->Reset();

  const ModelEntry* base = models_ != nullptr ? models_->Get(kNerithDateModelPath) : nullptr;
  if (base == nullptr) {
    LogError("nerith date: {} not loaded", kNerithDateModelPath);
    return false;
  }
  heldModels_.Clear();
  heldModels_.Take(*models_, kNerithDateModelPath, base);
  if (request.ghostModel != nullptr) heldModels_.Take(*models_, request.ghostModel);
  if (request.playerModel != nullptr) heldModels_.Take(*models_, request.playerModel);
  // Without a ghost model in the request the base stands in; the bones below come from the base in
  // both cases.
  ghostModel = request.ghostModel != nullptr ? request.ghostModel : base;
  ghostMask = request.ghostMask;
  playerModel = request.playerModel;
  playerHiddenMask = request.playerHiddenMask;
  playerHelpBones = request.playerHelpBones;

  const anim::Skeleton& skeleton = base->skeleton;
  boneNames = skeleton.names;
  boneParents.assign(skeleton.parents.begin(), skeleton.parents.end());
  bindPositions = skeleton.bindPositions;
  // Every bone has its parent and bind position, even from a short table.
  boneParents.resize(boneNames.size(), -1);
  bindPositions.resize(boneNames.size(), glm::vec3(0.0f));

  FitSittingPose();
  LoadMusic();

  // "table" stands in only when there is no "fg_table": one still being
  // decoded by the UI is asked for again by the tick.
  tablePicture = LoadPicture("fg_table");
  if (tablePicture.entry.empty()) tablePicture = LoadPicture("table");
  logoPicture = LoadPicture("logo");
  polaroidFrame = LoadPicture("polaroid");

  phase = NerithDatePhase::Intro;
  phaseTime = request.fromMenu ? kMenuIntroSkip : 0.0f;
  lights = lightsTarget;
  lightLevel = lightLevelTarget;
  cameraPoint = cameraPointTarget = kCameraStart;
  cameraFov = cameraFovTarget = kCameraStartFov;

  LogInfo("nerith date: started ({}), {} commands, {} choices, text {} English keys and {} of language {}, pose {}",
          request.source, script.commands.size(), script.choices.size(), texts.english.size(), texts.language.size(),
          request.language, poseDescription);
  return true;
}

// --- leaving and the ending's fade ---------------------------------------------

void NerithDate::Leave() {
  if (phase == NerithDatePhase::Ending || phase == NerithDatePhase::Finished) return;
  LogInfo("nerith date: left from the menu (no ending)");
  BeginEnding();
}

void NerithDate::BeginEnding() {
  // Without this a second call would set phaseTime back to 0 and start the ending over.
  if (phase == NerithDatePhase::Ending || phase == NerithDatePhase::Finished) return;
  phase = NerithDatePhase::Ending;
  wait = NerithDateWait::None;
  phaseTime = 0.0f;
  StopMusic(kEndingFade);
  if (audio_ == nullptr) return;
  StopLooping(ambientId, kEndingFade);
  StopLooping(unrestId, kEndingFade);
  StopLooping(thirdLoopId, kEndingFade);
}

void NerithDate::RestartSounds() {
  if (audio_ == nullptr || phase == NerithDatePhase::Ending || phase == NerithDatePhase::Finished) return;
  // Released music that has run out stays over, as the driver keeps it.
  if (!(musicReleased && musicState != nullptr && musicState->ended.load())) {
    // The music goes on from the frame of its file that its reader had
    // reached: from its start, released music would hold the ending title
    // for the whole piece again. Music at its end starts over.
    if (musicId != 0 && musicState != nullptr && !musicState->ended.load()) {
      // Saved before StopMusic, which clears musicName and drops musicState.
      resumeMusicName = musicName;
      resumeMusicFrame = musicState->position.load();
    }
    StopMusic(0.0f);
  }
  StopLooping(ambientId, 0.0f);
  StopLooping(unrestId, 0.0f);
  // The menu's pause holds the violent twitch's loop like every sound, and
  // the twitch posts it only while it has no id: it is posted again here.
  if (thirdLoopId != 0) {
    StopLooping(thirdLoopId, 0.0f);
    thirdLoopId = audio_->PostEventId(kViolentTwitchEvent, nullptr);
  }
  UpdateMusic();
  // The resume point is meant for the UpdateMusic call just above; clearing the name ends it.
  resumeMusicName.clear();
}

// --- the script's steps -----------------------------------------------------------

void NerithDate::Advance() {
  // While an effect holds the script its step waits; stepping on would lose
  // it. The selfie ends its own wait once its polaroid is saved or given up.
  if (runner == nullptr || wait == NerithDateWait::Blocked || wait == NerithDateWait::Selfie) return;
  // A step brings its effects as cues, applied in order before the step itself is entered. If
  // blockTime is above 0 after them, the step is kept in pendingStep and not entered here.
  std::vector<DateCue> cues;
  const DateStep step = runner->Step(cues);
  for (const DateCue& cue : cues) ApplyCue(cue);
  if (blockTime > 0.0f) {
    pendingStep = static_cast<std::int32_t>(step);
    wait = NerithDateWait::Blocked;
    return;
  }
  EnterStep(step);
}

// Sets what the session waits for next, with the data that wait needs. The cases that read the
// command handle a null one: no line, a pause of 0 seconds or an empty scene title.
void NerithDate::EnterStep(DateStep step) {
  if (runner == nullptr) return;
  const DateCommand* command = runner->CurrentCommand();
  switch (step) {
    case DateStep::Say: {
      if (command == nullptr) return;
      // Copied: the cue may not outlive a change of the script.
      const std::string speakerKey = command->a, key = command->b;
      if (!command->c.empty()) ApplyCue({DateCommandKind::Expression, command->c});
      StartLine(speakerKey, key);
      return;
    }
    case DateStep::Choice: {
      wait = NerithDateWait::Choice;
      // The selection goes back to the first option and the previous choice's rectangles are
      // dropped, so they can't be taken for the new options.
      cursor = 0;
      choiceRects.clear();
      std::string options;
      if (const DateChoice* choice = runner->CurrentChoice()) {
        for (const DateOption& option : choice->options) options += " " + option.key;
      }
      LogInfo("nerith date: choice {} up:{}", command != nullptr ? command->a : std::string(), options);
      return;
    }
    case DateStep::Wait:
      wait = NerithDateWait::Pause;
      waitTime = command != nullptr ? command->number : 0.0f;
      return;
    case DateStep::Scene:
      wait = NerithDateWait::SceneTitle;
      waitTime = kSceneTitleSeconds;
      sceneTitle = command != nullptr ? texts.Text(command->b) : std::string();
      if (command != nullptr) LogInfo("nerith date: scene {} ({})", command->a, command->b);
      return;
    case DateStep::Ending:
      endingName = runner->ending;
      endingTitle = texts.Text("ending_" + endingName);
      wait = NerithDateWait::EndingTitle;
      waitTime = kEndingTitleSeconds;
      autoOn = false;
      skip = false;
      LogInfo("nerith date: ending {} (affection {}, flags {}, {} choices)", endingName, runner->affection,
              runner->flags.size(), runner->choicesMade);
      // Lets the piece play out under the title instead of cutting it; the fade comes with
      // BeginEnding at the End step.
      ReleaseMusic();
      return;
    case DateStep::Selfie:
      OpenSelfie();
      return;
    case DateStep::End:
      BeginEnding();
      return;
  }
}

void NerithDate::StartLine(std::string_view speakerKey, std::string_view key) {
  speaker = std::string(speakerKey);
  lineKey = std::string(key);
  lineText = texts.Text(key);
  lineLength = CountUtf8Chars(lineText);
  typed = 0.0f;
  typedOutTime = 0.0f;
  wait = NerithDateWait::Line;
  // The empty test keeps ordinary skipping alive: without a target, a line with an empty key would
  // otherwise match and end it.
  if (!skipTarget.empty() && skipTarget == lineKey) {
    skipTarget.clear();
    SetSkip(false);
  }
  LogInfo("nerith date: line {} ({})", lineKey, speaker);
}

bool NerithDate::CanChoose() const {
  // True guarantees a runner with a current choice, which Choose dereferences without a further
  // test.
  return phase == NerithDatePhase::Running && wait == NerithDateWait::Choice && runner != nullptr &&
         runner->CurrentChoice() != nullptr;
}

bool NerithDate::Choose(int option) {
  if (!CanChoose()) return false;
  const DateChoice* choice = runner->CurrentChoice();
  // With three options, 0 to 2 pass; -1 and 3 return false and leave the choice up.
  if (option < 0 || static_cast<std::size_t>(option) >= choice->options.size()) return false;
  // Copies: the runner's choice is left behind by its own Choose.
  const std::string name = choice->name;
  const DateOption picked = choice->options[static_cast<std::size_t>(option)];
  if (!runner->Choose(option)) return false;
  LogInfo("nerith date: choice {} -> {} (affection {:+d}, now {}{})", name, picked.key, picked.affection,
          runner->affection, picked.flag.empty() ? std::string() : ", flag " + picked.flag);
  // Closes CanChoose before Advance applies cues, and leaves the next step to set its own wait.
  wait = NerithDateWait::None;
  choiceRects.clear();
  SetSkip(false);
  Advance();
  return true;
}

void NerithDate::SetSkip(bool on) {
  if (trace && skip != on) LogInfo("nerith date trace: skip {} at {}", on ? "true" : "false", lineKey);
  skip = on;
  if (on) autoOn = false;
}

void NerithDate::SkipToLine(std::string_view key) {
  // StartLine ends the skipping when a line with this key starts; taking a choice also ends it.
  skipTarget = std::string(key);
  SetSkip(true);
}

// --- twitches -----------------------------------------------------------------------

void NerithDate::SetTwitch(float duration, float strength) {
  // A new twitch replaces a running one. The timer holds the seconds left, while twitchLength is
  // set to the whole duration.
  twitchTimer = duration;
  twitchLength = duration;
  twitchStrength = strength;
}

std::string NerithDate::GlitchText(std::string_view text, float amount) const {
  return GlitchTextAt(text, amount, static_cast<float>(totalTime));
}

// --- music ---------------------------------------------------------------------------

void NerithDate::StopMusic(float fadeSeconds) {
  // The id, name and state are cleared even without audio. A caller that needs the position has to
  // read it first, as RestartSounds does.
  if (audio_ != nullptr && musicId != 0) audio_->StopPlaying(musicId, fadeSeconds);
  musicId = 0;
  musicName.clear();
  musicState.reset();
}

void NerithDate::ReleaseMusic() {
  // Set before the early return, so a release is remembered even when no music is playing.
  musicReleased = true;
  if (musicState == nullptr || musicId == 0) return;
  musicState->released.exchange(true);
  const std::uint64_t position = musicState->position.load();
  // The usable test comes first, so the subtraction runs only on a loop that passed it. With end
  // 1000 and crossfade 100, positions 900 to 999 count as inside the crossfade.
  const bool inCrossfade = IsUsableMusicLoop(loopInUse, musicFrames) &&
                           loopInUse.end - loopInUse.crossfade <= position && position < loopInUse.end;
  const std::uint64_t remaining = FramesToMusicEnd(loopInUse, musicFrames, position, inCrossfade);
  // A rate of 0 becomes 1, which avoids dividing by zero; the log then shows frames rather than
  // seconds.
  const double rate = musicRate == 0 ? 1.0 : static_cast<double>(musicRate);
  LogInfo("nerith date: music released at {:.3f} s of the file, to its end in {:.1f} s",
          static_cast<double>(position) / rate, static_cast<double>(remaining) / rate);
}

bool NerithDate::IsMusicRunningOut() const {
  // The state's `ended` flag and the audio's own answer must both say that the music still runs;
  // music stopped through StopMusic already fails at the zero id.
  return musicReleased && musicId != 0 && musicState != nullptr && !musicState->ended.load() && audio_ != nullptr &&
         audio_->IsPlaying(musicId);
}

}  // namespace hv::game
