/*
 * Plays one archive track at a time by wrapping its media in a generated one that TrackReader
 * feeds to the mixer. Play resolves the media, turns the entry's times into frames and calls
 * Start, which Resume and a Seek during playback also use, so each of them makes a new sound with
 * a fresh shared State. Through that State the reader publishes its position and picks up changes
 * of the loop flag. Pausing ends the sound and keeps just a frame number, and Update must run
 * regularly to notice that a track has ended.
 */
#include "game/sound/museum_music.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "formats/demo/sound_stream.h"
#include "game/sound/game_sound.h"
#include "vfs/vfs.h"

namespace hv::game {

namespace {

constexpr float kFadeSeconds = 0.05f;
// Long enough that the sound system never ends a track by its length: the
// reader ends it.
constexpr std::uint64_t kEndlessFrames = std::uint64_t{1} << 40;

// The whole part of rate × seconds, limited to `last` (seconds below 0 as 0).
std::uint64_t FrameAt(std::uint32_t rate, double seconds, std::uint64_t last) {
  // Rounds down: at rate 48000, 0.00004 s is 1.92 frames and gives 1, where RoundedFrameAt gives
  // 2.
  const double frames = std::floor(static_cast<double>(rate) * std::max(seconds, 0.0));
  if (!(frames < static_cast<double>(last))) return last;  // NaN lands on the last frame too
  return static_cast<std::uint64_t>(frames);
}

// rate × seconds rounded to the nearest frame, limited to `limit` (below 0 as 0).
std::uint64_t RoundedFrameAt(std::uint32_t rate, double seconds, std::uint64_t limit) {
  const double frames = std::round(static_cast<double>(rate) * seconds);
  // The comparison is also false for NaN, which therefore gives 0 here, not the upper limit as in
  // FrameAt.
  if (!(frames > 0.0)) return 0;
  if (frames >= static_cast<double>(limit)) return limit;
  return static_cast<std::uint64_t>(frames);
}

}  // namespace

// ---------------------------------------------------------------------------
// TrackReader

TrackReader::TrackReader(std::unique_ptr<audio::MediaReader> inner, std::uint32_t channels, std::uint64_t origin,
                         std::uint64_t end, std::uint64_t loopStart, std::shared_ptr<MuseumMusic::State> state)
    : inner_(std::move(inner)),
      channels_(channels),
      origin_(origin),
      end_(end),
      loopStart_(loopStart),
      current_(origin),
      state_(std::move(state)) {}

// Fills the buffer across the loop point. With loop start 100, end 1000 and current frame 990, a
// request for 50 frames reads 10, seeks to 100, reads 40 more and leaves the current frame at 140.
// Fewer frames than asked for come back only when the track ends.
std::uint32_t TrackReader::Read(float* out, std::uint32_t frames) {
  std::uint32_t done = 0;
  while (done < frames) {
    if (current_ >= end_) {
      // The loop start is checked against the end each time because the end can shrink below. An
      // empty loop would otherwise spin here without delivering a frame.
      if (state_->loop.load(std::memory_order_relaxed) && loopStart_ < end_ && inner_->Seek(loopStart_)) {
        current_ = loopStart_;
        state_->position.store(current_, std::memory_order_relaxed);
      } else {
        state_->ended.store(true, std::memory_order_relaxed);
        break;
      }
    }
    // The minimum is taken in 64 bits before narrowing; it cannot exceed frames - done, so the
    // cast loses nothing.
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(end_ - current_, frames - done));
    // The offset counts interleaved samples, frames times channels. Capping the result at the
    // request keeps the current frame from passing the end.
    const std::uint32_t got = std::min(inner_->Read(out + std::size_t{done} * channels_, want), want);
    if (got == 0) {
      // Going round again reaches the end branch, which loops or finishes. The lowered end stays
      // for later passes too.
      end_ = current_;  // the media was shorter than it said
      continue;
    }
    current_ += got;
    done += got;
  }
  state_->position.store(current_, std::memory_order_relaxed);
  return done;
}

bool TrackReader::Seek(std::uint64_t frame) {
  // Saturates when the sum would overflow, so a huge frame counts as past the end and does not
  // wrap to a small one.
  std::uint64_t target = frame > ~std::uint64_t{0} - origin_ ? ~std::uint64_t{0} : origin_ + frame;
  // With loop start 100 and end 1000, target 1250 becomes 100 + 1150 % 900 = 350, and target 1000
  // becomes 100. The target is at or past the end, hence past the loop start, so the subtraction
  // cannot underflow.
  if (target >= end_ && state_->loop.load(std::memory_order_relaxed) && loopStart_ < end_)
    target = loopStart_ + (target - loopStart_) % (end_ - loopStart_);
  target = std::min(target, end_);
  // On failure the current frame and the published position stay as they were.
  if (!inner_->Seek(target)) return false;
  current_ = target;
  state_->position.store(current_, std::memory_order_relaxed);
  return true;
}

// Looping can go back to a loop start that lies before the origin; the subtraction would then
// underflow, so the result is 0.
std::uint64_t TrackReader::Position() const { return current_ >= origin_ ? current_ - origin_ : 0; }

// ---------------------------------------------------------------------------
// MuseumMusic

SharedMedia MuseumMusic::ResolveTrackMedia(const Vfs& vfs, GameSound& sound, std::string_view source) {
  constexpr std::string_view kMedia = "media:";
  constexpr std::string_view kStream = "stream:";
  if (source.starts_with(kMedia)) {
    const std::string_view digits = source.substr(kMedia.size());
    // At least one digit, no sign, no value above the u32 range; what follows is ignored.
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') return nullptr;
    std::uint32_t id = 0;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), id).ec != std::errc{}) return nullptr;
    return sound.FindMedia(id);
  }
  if (!source.starts_with(kStream) || source.size() == kStream.size()) return nullptr;
  const std::string_view path = source.substr(kStream.size());
  std::optional<std::vector<std::uint8_t>> bytes;
  // A localised copy is tried first: "a/b" is looked up as "a/#Eng/b", then as "a/b". A path
  // without a slash has just the plain lookup.
  if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) {
    const std::string localised = std::string(path.substr(0, slash + 1)) + "#Eng/" + std::string(path.substr(slash + 1));
    bytes = vfs.Read(localised);
  }
  if (!bytes) bytes = vfs.Read(path);
  if (!bytes) return nullptr;
  audio::SoundStream stream = audio::ReadSoundStream(*bytes);
  if (!stream.ok || stream.media.empty()) return nullptr;
  // The size is read before the next line moves the bytes away.
  const std::uint64_t size = stream.media.size();
  auto storage = std::make_shared<const std::vector<std::uint8_t>>(std::move(stream.media));
  std::string error;
  SharedMedia media = audio::MakeMedia(0, std::move(storage), 0, size, &error);
  if (!media) LogWarn("museum: stream {} unreadable: {}", path, error);
  return media;
}

bool MuseumMusic::Play(const Vfs& vfs, GameSound& sound, const ArchiveEntry& track, double startSeconds) {
  Stop(&sound);
  media = ResolveTrackMedia(vfs, sound, track.asset);
  // A sample rate of 0 would make the divisions from frames to seconds meaningless, so such media
  // is refused before the entry is set, and the player stays idle.
  if (!media || media->FrameCount() == 0 || media->Wave().sampleRate == 0) {
    LogWarn("museum: no media for {} ({})", track.id, track.asset);
    media.reset();
    return false;
  }
  entry = &track;
  sampleRate = media->Wave().sampleRate;
  endFrame = media->FrameCount();
  // An end of 0 means the whole media; a later one is cut to the media's length.
  if (track.end > 0.0f) endFrame = RoundedFrameAt(sampleRate, track.end, endFrame);
  // A loop start at or past the end becomes the end itself, which TrackReader treats as no loop.
  loopStartFrame = RoundedFrameAt(sampleRate, track.loopStart, endFrame);
  // The last valid start is one frame before the end, so at least one frame plays. The test for 0
  // prevents an underflow when a tiny end time rounds to frame 0.
  const std::uint64_t startFrame = FrameAt(sampleRate, startSeconds, endFrame == 0 ? 0 : endFrame - 1);
  if (Start(sound, startFrame)) {
    LogInfo("museum: {} plays {} ({:.1f} s, from {:.1f} s, playing id {})", track.id, track.asset, Duration(),
            startSeconds, playingId);
    return true;
  }
  Stop(&sound);
  return false;
}

bool MuseumMusic::Start(GameSound& sound, std::uint64_t startFrame) {
  if (!media) return false;
  // A new state for each start: a reader of an earlier start may still be
  // read while it fades out, and it must not move this start's position.
  state = std::make_shared<State>();
  // A new State starts with looping off, so the player's setting has to be copied in.
  state->loop.store(loop);
  state->position.store(startFrame);
  // Update compares against this value; without it, seeking backwards would be logged as a loop.
  lastPosition = static_cast<double>(startFrame) / sampleRate;
  const std::uint32_t channels = media->Wave().channels;
  // The lambda holds copies and shared pointers, not the player, so a reader made from it does not
  // depend on what the player holds later.
  audio::MediaReaderFactory factory = [track = media, shared = state, channels, startFrame, end = endFrame,
                                       loopStart = loopStartFrame]() -> std::unique_ptr<audio::MediaReader> {
    std::unique_ptr<audio::MediaReader> inner = track->OpenReader();
    if (!inner) return nullptr;
    const bool placed = inner->Seek(startFrame);
    auto reader = std::make_unique<TrackReader>(std::move(inner), channels, startFrame, end, loopStart, shared);
    if (placed) shared->position.store(startFrame);
    return reader;
  };
  SharedMedia generated =
      audio::MakeGeneratedMedia(channels, sampleRate, kEndlessFrames, std::move(factory), media->Wave().channelMask);
  playingId = generated ? sound.PlayMedia(std::move(generated), nullptr) : 0;
  paused = false;
  return playingId != 0;
}

// The loop setting, sample rate and frame limits keep their values; Duration and Position report 0
// because the entry is null. Resetting the state drops just the player's share, so a reader that
// is fading out keeps its own.
void MuseumMusic::Stop(GameSound* sound) {
  if (sound != nullptr && playingId != 0) sound->StopPlaying(playingId, kFadeSeconds);
  if (entry != nullptr) LogInfo("museum: {} stops", entry->id);
  playingId = 0;
  paused = false;
  entry = nullptr;
  media.reset();
  state.reset();
  pausedFrame = 0;
}

void MuseumMusic::Pause(GameSound& sound) {
  if (entry == nullptr || paused) return;
  // The position is taken before the stop, since the reader may go on advancing during the fade.
  pausedFrame = state ? state->position.load() : 0;
  if (playingId != 0) sound.StopPlaying(playingId, kFadeSeconds);
  playingId = 0;
  paused = true;
  LogInfo("museum: {} paused at {:.1f} s", entry->id, Position());
}

bool MuseumMusic::Resume(GameSound& sound) {
  if (entry == nullptr || !paused) return false;
  const bool started = Start(sound, std::min(endFrame == 0 ? 0 : endFrame - 1, pausedFrame));
  LogInfo("museum: {} resumes at {:.1f} s", entry->id, Position());
  return started;
}

void MuseumMusic::Seek(GameSound& sound, double seconds) {
  if (entry == nullptr) return;
  seconds = std::clamp(seconds, 0.0, Duration());
  const std::uint64_t frame = FrameAt(sampleRate, seconds, endFrame == 0 ? 0 : endFrame - 1);
  // A paused track has no sound to restart, so moving the stored frame is enough; Resume starts
  // from it.
  if (paused) {
    pausedFrame = frame;
    if (state) state->position.store(frame);
  } else {
    if (playingId != 0) sound.StopPlaying(playingId, kFadeSeconds);
    Start(sound, frame);
  }
  LogInfo("museum: {} at {:.1f} s", entry->id, static_cast<double>(frame) / sampleRate);
}

void MuseumMusic::SetLoop(bool on) {
  loop = on;
  // The stored flag serves later starts, while this one reaches the reader already running.
  if (state) state->loop.store(on);
  LogInfo("museum: loop {}", on ? "on" : "off");
}

bool MuseumMusic::Update(GameSound& sound) {
  if (entry == nullptr || paused || playingId == 0) return false;
  // A finished track is kept as paused at frame 0, so Resume plays it from the beginning. Being
  // paused also makes the next call return early, so the end is reported once.
  if (!sound.IsPlaying(playingId)) {
    LogInfo("museum: {} ended", entry->id);
    playingId = 0;
    paused = true;
    pausedFrame = 0;
    if (state) state->position.store(0);
    return true;
  }
  const double now = Position();
  // A drop of over one second counts as a loop: 60.0 to 12.3 is logged, while a loop half a second
  // long is not. This affects the log alone.
  if (loop && lastPosition > now + 1.0) LogInfo("museum: {} looped back to {:.1f} s", entry->id, now);
  lastPosition = now;
  return false;
}

double MuseumMusic::Duration() const {
  if (entry == nullptr || sampleRate == 0) return 0.0;
  return static_cast<double>(endFrame) / sampleRate;
}

double MuseumMusic::Position() const {
  if (entry == nullptr || sampleRate == 0) return 0.0;
  // While paused the stored frame counts, because a reader still fading out can go on moving the
  // state's position.
  const std::uint64_t frame = paused ? pausedFrame : (state ? state->position.load() : 0);
  return static_cast<double>(std::min(endFrame, frame)) / sampleRate;
}

}  // namespace hv::game
