// A voice: one playing source of the sound engine (a media of the banks read
// through its reader, a silence or tone generator, or a motion generator that
// drives the rumble motors), with its play region and loops, fades, routing
// to the speakers, and the state that the parameter update and the mixer keep
// from block to block. Voices live on the render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/engine/engine_types.h"
#include "audio/media/media.h"
#include "audio/media/motion_generator.h"
#include "audio/media/ramp.h"

namespace hv::audio {

enum class SourceKind : std::uint8_t { Media = 0, Silence = 1, Tone = 2, Motion = 3 };

// A tone generator's settings from its effect object's parameter block; a
// value whose bytes lie past the end of the block reads as 0.
struct ToneParams {
  float gainDb = 0.0f;
  float startHz = 440.0f;
  float stopHz = 440.0f;
  float randomMin = 0.0f;
  float randomMax = 0.0f;
  bool sweep = false;
  std::uint32_t sweepKind = 0;
  std::uint32_t waveKind = 0;
  std::uint32_t durationMode = 0;  // 0 fixed duration, otherwise envelope
  float fixedSeconds = 1.0f;
  float attack = 0.0f;
  float decay = 0.0f;
  float sustain = 1.0f;
  float sustainLevel = 0.0f;
  float release = 0.0f;

  // Seconds: the fixed duration, or the sum of the envelope times.
  float Duration() const;
};
ToneParams ReadToneParams(std::span<const std::uint8_t> block);

// Output slots of a speaker row, in this order.
inline constexpr int kSpeakerSlots = 8;  // FL, FR, C, BL, BR, SL, SR, LFE
inline constexpr int kLfeSlot = 7;
inline constexpr std::size_t kResamplerInputFrames = 1032;
inline constexpr std::size_t kMaxVoiceSends = 8;

// One auxiliary send of a voice in this block; `previousGain` is what the
// mixer applied in the last block (0 for a send new in this block).
struct VoiceSend {
  std::uint32_t auxBusId = 0;
  float gain = 0.0f;
  float previousGain = 0.0f;
  bool useFrontPair = false;
};

struct Voice {
  std::uint32_t id = 0;
  std::uint32_t playingId = 0;
  std::uint64_t gameObject = 0;
  const NodeInfo* node = nullptr;
  std::uint32_t outputBus = 0;  // 0 for a motion voice
  std::shared_ptr<const Media> media;
  std::unique_ptr<MediaReader> reader;
  std::int32_t channelCount = 1;  // at most 8
  std::array<float, 8> leftGains{};
  std::array<float, 8> rightGains{};
  SourceKind source = SourceKind::Media;
  const FxObject* generatorObject = nullptr;
  std::shared_ptr<const MotionGeneratorParams> motion;
  std::uint64_t generatorLength = 0;  // frames of one pass
  std::uint64_t generatorPosition = 0;
  double oscillatorPhase = 0.0;
  std::array<float, 7> noiseFilter{};
  std::uint32_t noiseSeed = 1;

  std::uint64_t startFrame = 0;
  bool started = false;
  std::uint64_t position = 0;  // next media frame to read
  std::uint64_t mediaFrames = 0;
  std::uint64_t regionStart = 0;
  std::uint64_t regionEnd = 0;
  bool mediaLoop = false;
  std::uint64_t loopStart = 0;
  std::uint64_t loopEnd = 0;
  std::int32_t loopsLeft = 0;  // -1 endless

  std::vector<float> readBuffer;
  std::vector<float> leftInput;
  std::vector<float> rightInput;
  std::uint64_t inputFrames = 1;
  double readPosition = 1.0;
  std::int32_t pitchStep = 65536;
  std::uint32_t targetStep = 65536;
  std::uint32_t stepProgress = 1024;
  float lastPitch = 0.0f;
  bool pitchSet = false;
  bool sourceExhausted = false;
  std::uint64_t exhaustedAt = 0;

  Ramp playFade;
  Ramp stopFade;
  Ramp pauseFade;
  bool stopping = false;
  bool paused = false;
  bool pausing = false;
  std::uint64_t pausedAt = 0;
  bool ending = false;
  bool finished = false;
  std::uint64_t endFrame = 0;
  bool isVirtual = false;
  std::uint64_t virtualSince = 0;
  std::uint64_t virtualMarkersTo = 0;  // media frames played while virtual whose markers were reported

  float volumeOffset = 0.0f;  // dB
  float pitchOffset = 0.0f;   // cents
  float lowPassOffset = 0.0f;
  std::uint32_t containerPlayerId = 0;
  std::uint32_t itemSerial = 0;
  std::uint32_t musicPlayerId = 0;
  std::vector<LayerBinding> layers;
  std::vector<WaveMarker> markers;
  std::uint32_t pathIndex = 0;
  std::array<float, 2> pathOffset{};  // along x and along z

  // Low-pass smoothing: previous, start and target values, steps, and the
  // filter coefficients (pass-through at start).
  std::array<float, 3> lowPass{};
  std::uint32_t lowPassSteps = 8;
  bool lowPassInitialised = false;
  std::array<float, 5> lowPassCoefficients{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  float voiceGain = 0.0f;  // the first parameter update sets it
  float previousGain = 0.0f;
  double playbackRate = 1.0;

  // 0 stereo pair only; 1 mono or generated, also through speaker row 0;
  // 2 one speaker row per channel.
  std::uint8_t routing = 0;
  std::uint32_t routedChannels = 0;
  bool hasRelativePosition = false;
  Vec3 relativePosition{};
  std::array<std::array<float, kSpeakerSlots>, 8> speakerRows{};
  std::array<std::vector<float>, 8> channelInputs;
  std::array<std::array<float, 4>, 8> channelFilterState{};
  ToneParams tone;  // a tone generator's settings

  // Mix state: written by the parameter update every block, read by the
  // mixer. Matrices are (left from left, left from right, right from left,
  // right from right).
  std::array<float, 4> pairMatrix{1.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 4> frontPairMatrix{1.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 4> previousPairMatrix{};
  float roomReverbScale = 1.0f;
  float matrixReverbScale = 1.0f;
  std::array<VoiceSend, kMaxVoiceSends> sends{};
  std::uint32_t sendCount = 0;
  bool mixed = false;     // rendered at least one block
  bool updated = false;   // had its first parameter update
  std::array<std::array<float, 4>, 2> pairFilterState{};  // left and right input: x1, x2, y1, y2

  Voice();

  // Sets the ending flag with an end frame of max(time, start frame); nothing
  // when the voice is already ending.
  void MarkEnding(std::uint64_t time);
  // Moves the start of a voice that has not started `frames` later, and its
  // fade-in with it, so that the fade still runs from the start.
  void DelayStart(std::uint64_t frames);
  // The frames [start, end) of the media clamped to it, `loops` passes (0
  // endless), the media's own loop clamped into the region unless it plays
  // once; seeks the reader to the region start.
  void SetPlayRegion(std::uint64_t start, std::uint64_t end, std::int32_t loops);
  // Moves the reader to media frame `frame` and restarts the resampler's
  // input as at the start. A virtual voice's clock starts again at `now`
  // from the new place, so it comes back from there.
  void SeekTo(std::uint64_t frame, std::uint64_t now);
  // Output frames until the source's present pass (or loop) ends.
  std::uint64_t RemainingFrames() const;
  // Output frames until the source ends, with the loop passes left; the
  // present pass alone for an endless loop, which never ends on time.
  std::uint64_t FramesToEnd() const;
  // Output frames that the clock of a virtual voice has run since it went
  // virtual, up to `now`. Like a real voice's, it stands while the voice is
  // paused (PausedClock, or from when it went virtual, if later).
  std::uint64_t VirtualElapsed(std::uint64_t now) const;
  // Where the clock of a paused voice stands: the end of its pause fade, or
  // the time of the pause when it had none.
  std::uint64_t PausedClock() const;
};

// The stereo downmix gain of each source channel from the channel mask (the
// default mask of the count when the mask's bit count differs).
void DownmixGains(std::uint32_t count, std::uint32_t mask, std::array<float, 8>& left, std::array<float, 8>& right);
// The output slot of a speaker bit of the front, centre, back and side
// speakers; -1 for any other value.
int SpeakerSlot(std::uint32_t speakerBit);
// Whether HV_TRACE_VOICES exists in the environment (any value), read once
// per process: each voice's first parameter update then writes a trace line.
bool VoiceTraceEnabled();
// Whether `id` is the node's or one of its ancestors' (at most 64 nodes).
bool IsInNodeChain(const NodeInfo* node, std::uint32_t id);

}  // namespace hv::audio
