// The date's sound: loading the date music and checking its loop, starting
// it, the per-tick driver that reports the reader's seams, outro and end and
// keeps the sound mood (sweet: the date music; dread: the game's ambient bed;
// scare: the unrest music), and the kill demo's sound of the scare.
//
// A mood grows tense on the tick it is wanted and relaxes only once more
// than 4 s have passed since the last change. A looping sound whose post
// gives no playing id is not posted again during the date.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "formats/demo/sound_stream.h"
#include "game/date/nerith_date.h"
#include "game/date/nerith_music.h"
#include "vfs/vfs.h"

namespace hv::game {

namespace {

constexpr float kMusicSwitchFade = 0.4f;
constexpr float kMoodFade = 1.5f;
constexpr float kSweetSilenceFade = 1.2f;
constexpr float kRelaxSeconds = 4.0f;
constexpr double kSlowSpeed = 0.82;
constexpr std::uint32_t kAmbientBedEvent = 0x1A95368Du;
constexpr const char* kUnrestEvent = "Play_bgm_unrest01";
constexpr const char* kKillDemoSound = "/Assets/qorv/demo/demo_stream/gc_p07_030.fsm";

const char* MoodWord(NerithSoundMood mood) {
  switch (mood) {
    case NerithSoundMood::Sweet:
      return "sweet";
    case NerithSoundMood::Dread:
      return "dread";
    case NerithSoundMood::Scare:
      return "scare";
  }
  return "sweet";
}

double Seconds(std::uint64_t frames, std::uint32_t rate) {
  return static_cast<double>(frames) / (rate == 0 ? 1.0 : static_cast<double>(rate));
}

}  // namespace

void NerithDate::LoadMusic() {
  auto pcm = std::make_shared<NerithDatePcm>();
  if (!DecodeDateMusic(Pack(), "music", *pcm, 0.0f)) return;
  const NerithMusicLoop loop = FindDateMusicLoop(*pcm, 1.0);
  const std::uint64_t frames = PcmFrameCount(*pcm);
  const std::uint32_t rate = pcm->sampleRate;
  if (IsUsableMusicLoop(loop, frames)) {
    LogInfo("nerith date: music loop {:.3f} s to {:.3f} s, crossfade {:.1f} s, outro to {:.3f} s",
            Seconds(loop.start, rate), Seconds(loop.end, rate), Seconds(loop.crossfade, rate), Seconds(frames, rate));
  } else {
    LogInfo("nerith date: music too short for its loop ({:.1f} s), played whole and posted again",
            Seconds(frames, rate));
  }
  musicPcm = std::move(pcm);
  musicLoop = loop;
}

void NerithDate::PlayMusic(std::string_view name) {
  if (name == musicName && musicId != 0 && audio_ != nullptr && audio_->IsPlaying(musicId)) return;
  const std::uint64_t start = name == resumeMusicName ? resumeMusicFrame : 0;
  resumeMusicName.clear();
  StopMusic(kMusicSwitchFade);
  musicName = std::string(name);
  if (audio_ == nullptr || musicPcm == nullptr) return;

  std::shared_ptr<const NerithDatePcm> pcm = musicPcm;
  NerithMusicLoop loop = musicLoop;
  if (name == "slow") {
    // Made once, on first use; it lives as long as the date.
    if (slowPcm == nullptr) {
      auto slowed = std::make_shared<const NerithDatePcm>(SlowDatePcm(*musicPcm, kSlowSpeed));
      slowLoop = FindDateMusicLoop(*slowed, kSlowSpeed);
      slowPcm = std::move(slowed);
    }
    pcm = slowPcm;
    loop = slowLoop;
  }
  loopInUse = loop;
  musicFrames = PcmFrameCount(*pcm);
  musicRate = pcm->sampleRate;

  // A fresh state for every start: a reader of an earlier start never sees
  // the flags of this one.
  musicState = std::make_shared<NerithMusicState>();
  musicState->released.store(musicReleased);
  musicState->position.store(start);
  loggedSeams = 0;
  outroLogged = false;
  endLogged = false;

  std::shared_ptr<const audio::Media> media = NerithMusicMedia(pcm, loop, musicState, start);
  if (media == nullptr) return;
  musicId = audio_->PlayMedia(std::move(media), nullptr);
  LogInfo("nerith date: music {} (playing id {})", musicName, musicId);
}

NerithSoundMood NerithDate::DesiredSoundMood() const {
  if (scare) return NerithSoundMood::Scare;
  if (expression == "stare" || expression == "creepy" || lightName == "glitch" || lightName == "dark" ||
      tear > 0.0f || glitch > 0.0f || flicker) {
    return NerithSoundMood::Dread;
  }
  return NerithSoundMood::Sweet;
}

void NerithDate::SetSoundMood(NerithSoundMood next) {
  if (next == mood) return;
  LogInfo("nerith date: sound {} -> {}", MoodWord(mood), MoodWord(next));
  if (next != NerithSoundMood::Sweet && musicId != 0) StopMusic(kMoodFade);
  if (next != NerithSoundMood::Dread) StopLooping(ambientId, kMoodFade);
  if (next != NerithSoundMood::Scare) StopLooping(unrestId, kMoodFade);
  mood = next;
  moodTime = totalTime;
}

void NerithDate::UpdateMusic() {
  if (audio_ == nullptr || phase == NerithDatePhase::Ending || phase == NerithDatePhase::Finished) return;

  // 1. What the reader did since the last tick, each event once.
  if (musicState != nullptr) {
    const std::int32_t seams = musicState->seams.load();
    if (seams != loggedSeams) {
      loggedSeams = seams;
      LogInfo("nerith date: music seam {} (B {:.3f} s to A {:.3f} s)", seams, Seconds(loopInUse.end, musicRate),
              Seconds(loopInUse.start, musicRate));
    }
    if (!outroLogged && musicState->outro.load()) {
      outroLogged = true;
      LogInfo("nerith date: music outro, the pass runs past B {:.3f} s to the end", Seconds(loopInUse.end, musicRate));
    }
    if (!endLogged && musicState->ended.load()) {
      endLogged = true;
      LogInfo("nerith date: music ended ({:.3f} s, the end of its file)", Seconds(musicFrames, musicRate));
    }
  }

  // 2. Tense at once, relaxed slowly.
  const NerithSoundMood desired = DesiredSoundMood();
  if (desired > mood || (desired < mood && totalTime - moodTime > kRelaxSeconds)) SetSoundMood(desired);

  // 3.-5. What the mood plays.
  switch (mood) {
    case NerithSoundMood::Dread:
      if (!ambientFailed && (ambientId == 0 || !audio_->IsPlaying(ambientId))) {
        ambientId = audio_->PostEventId(kAmbientBedEvent, nullptr);
        ambientFailed = ambientId == 0;
        LogInfo("nerith date: the ambient bed 0x{:08X} (playing id {})", kAmbientBedEvent, ambientId);
      }
      break;
    case NerithSoundMood::Sweet:
      if (!wantedMusic.empty()) {
        // Released music that has run out stays over.
        const bool current = wantedMusic == musicName && musicId != 0;
        const bool ranOut = musicReleased && musicState != nullptr && musicState->ended.load();
        if (!(current && (audio_->IsPlaying(musicId) || ranOut))) PlayMusic(wantedMusic);
      } else if (musicId != 0) {
        StopMusic(kSweetSilenceFade);
      }
      break;
    case NerithSoundMood::Scare:
      if (!unrestFailed && (unrestId == 0 || !audio_->IsPlaying(unrestId))) {
        unrestId = audio_->PostEvent(kUnrestEvent, nullptr);
        unrestFailed = unrestId == 0;
        LogInfo("nerith date: {} (playing id {})", kUnrestEvent, unrestId);
      }
      break;
  }
}

void NerithDate::PlayKillDemoSound() {
  if (audio_ == nullptr) return;
  const std::optional<std::vector<std::uint8_t>> file = vfs_ != nullptr ? vfs_->Read(kKillDemoSound) : std::nullopt;
  if (!file) {
    LogWarn("nerith date: {} not readable, the scare is silent", kKillDemoSound);
    return;
  }
  audio::SoundStream stream = audio::ReadSoundStream(*file);
  if (!stream.ok || stream.media.empty()) return;
  // A scare still sounding from before ends at once: its id is taken over.
  StopLooping(killDemoId, 0.0f);
  killDemoId = audio_->PlayWav(std::move(stream.media), nullptr);
  LogInfo("nerith date: the kill demo's sound (playing id {})", killDemoId);
}

}  // namespace hv::game
