// The date music as the game audio plays it: a generated media whose reader
// runs the decoded PCM through its loop, crossfading the loop's last X
// frames into the frames before its start and jumping back, until the date
// releases it; from the next fade point on it plays the outro to the end of
// the file.
//
//   0 ........ A ............... F=B-X ====== B ........ N
//                ^---------------- jump ------'
//   crossfade frame k (F + k): s[F + k] cos θ + s[F + k - (B - A)] sin θ,
//   θ = min((k + 1) / X, 1) π/2
//
// Threads: the reader runs on the audio mixing thread; the date reads the
// state and writes only its released flag on the game thread. They share the
// state's atomics and the read-only PCM; nothing is locked and Read never
// allocates.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/media/media.h"
#include "game/date/date_music.h"
#include "game/date/nerith_date_pcm.h"

namespace hv::game {

// What the date and the music reader share. A fresh state is all false and
// zero; every start of the music makes a new one.
struct NerithMusicState {
  std::atomic<bool> released{false};   // the date: leave the loop at its next fade point
  std::atomic<std::int32_t> seams{0};  // the reader: jumps from B back to A
  std::atomic<bool> outro{false};      // the reader: reached F while released, runs on past B
  std::atomic<bool> ended{false};      // the reader: reached the end of the file
  std::atomic<std::uint64_t> position{0};  // the reader's frame in the file after its last Read or Seek
};

class NerithMusicReader final : public audio::MediaReader {
 public:
  // A loop that is not usable for the PCM is replaced by none (the music
  // plays once); a null state by a fresh one.
  NerithMusicReader(std::shared_ptr<const NerithDatePcm> pcm, NerithMusicLoop loop,
                    std::shared_ptr<NerithMusicState> state);
  // The same with the crossfade's gain table (MakeDateMusicGainTable of the
  // usable loop's X) shared between readers; a table of another size is
  // made anew. With `start` above 0 the reader's first frame is frame
  // `start` of the file (at most N), as where an earlier reader stood: it
  // is inside the crossfade there unless released, and released past F it
  // is in the outro. The state's position, and its outro and ended flags
  // where they hold, are set at once.
  NerithMusicReader(std::shared_ptr<const NerithDatePcm> pcm, NerithMusicLoop loop,
                    std::shared_ptr<NerithMusicState> state, std::shared_ptr<const std::vector<float>> gains,
                    std::uint64_t start = 0);
  ~NerithMusicReader() override;

  // Writes up to `frames` frames; fewer only at the end of the file.
  std::uint32_t Read(float* out, std::uint32_t frames) override;
  // Delivered frame `frame`, counted from the reader's start: past B of a
  // usable loop it lands inside the loop at the same phase (unless the
  // reader started in the outro), otherwise at min(frame, N). True while
  // frames remain from there.
  bool Seek(std::uint64_t frame) override;
  // Frames delivered, loops included (what Seek was last given, plus reads).
  std::uint64_t Position() const override { return delivered_; }

  const NerithMusicLoop& Loop() const { return loop_; }
  const std::shared_ptr<NerithMusicState>& State() const { return state_; }
  // The frame in the file that the next Read delivers first.
  std::uint64_t FilePosition() const { return position_; }
  bool Crossfading() const { return crossfading_; }

 private:
  std::shared_ptr<const NerithDatePcm> pcm_;
  NerithMusicLoop loop_;
  std::shared_ptr<NerithMusicState> state_;
  std::shared_ptr<const std::vector<float>> gains_;  // MakeDateMusicGainTable of X
  std::uint64_t frames_ = 0;  // N
  std::uint64_t start_ = 0;   // the file's frame of delivered frame 0
  std::uint64_t position_ = 0;
  std::uint64_t delivered_ = 0;
  bool crossfading_ = false;
};

// The music as a media of the game audio, each opening a new reader over the
// same PCM, loop and state (a null state: a fresh one per reader), starting
// at frame `start` of the file. Its length is 2^40 frames (endless) with a
// usable loop, else what the PCM has from `start` on. Empty when the PCM is
// missing or has no channels, rate or samples.
std::shared_ptr<const audio::Media> NerithMusicMedia(std::shared_ptr<const NerithDatePcm> pcm, NerithMusicLoop loop,
                                                     std::shared_ptr<NerithMusicState> state,
                                                     std::uint64_t start = 0);

// The crossfade's gains for k = 0 .. crossfade - 1 (DateMusicCrossfadeGains),
// each over 32768: g_out at [k], g_in at [crossfade + k].
std::shared_ptr<const std::vector<float>> MakeDateMusicGainTable(std::uint64_t crossfade);

// The length a looping music media reports.
inline constexpr std::uint64_t kEndlessMusicFrames = std::uint64_t{1} << 40;

}  // namespace hv::game
