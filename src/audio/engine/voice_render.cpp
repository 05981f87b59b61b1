// Rendering one voice: its source (media through the reader with loops and
// markers, silence, the tone generator) into the resampler input, linear
// resampling at the 16.16 pitch step with its glide, the smoothed low-pass,
// fades and gain ramps into the output bus, the speaker buffers or a spatial
// object, the controller capture and the auxiliary sends; and a motion
// voice's block, which moves the rumble motors instead. Render thread only.
//
// The resampler input keeps one frame before the read position between
// blocks, so a voice's output is continuous across blocks and render calls.
// Scratch buffers are the engine's; nothing allocates unless a voice's input
// must grow or the object mix gains an entry.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

#include "audio/engine/sound_engine.h"
#include "audio/media/biquad.h"
#include "audio/media/level_math.h"

namespace hv::audio {
namespace {

// Engine scratch: 0-7 the speaker buffers, 8-15 per-channel resampled
// frames, then the resampled pair, the gain envelope and the peak buffer.
constexpr std::size_t kChannelScratch = 8;
constexpr std::size_t kLeftScratch = 16;
constexpr std::size_t kRightScratch = 17;
constexpr std::size_t kEnvelopeScratch = 18;
// One read must fit the voice's read buffer, which StartVoice sizes for kBlockFrames frames of all
// media channels, so this must not grow past kBlockFrames.
constexpr std::size_t kMediaReadFrames = 256;
// The low-pass value moves one eighth of its way per chunk, so a full change takes 8 x 128 = 1024
// frames, the same span as the pitch glide. A shorter chunk at the end of a block still counts as
// a whole step.
constexpr std::uint32_t kFilterChunk = 128;
constexpr std::int64_t kGlideFrames = 1024;

// The fades multiply, so a stop that begins during a fade-in carries on from the level already
// reached. RenderVoice takes this value at both ends of a block and ramps in a straight line
// between them, so a curve is followed at block resolution.
float FadeAt(const Voice& v, std::uint64_t frame) {
  return v.playFade.ValueAt(frame) * v.stopFade.ValueAt(frame) * v.pauseFade.ValueAt(frame);
}

// Integer division truncates towards zero; this rounds down for negative values too. In a downward
// glide -3 / 1024 gives -1 instead of 0, so rounding goes the same way whether the pitch rises or
// falls.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// One tone sample at time t seconds into the pass, advancing the phase and
// the noise generator; before gain and envelope.
float ToneSample(Voice& v, double t, double passSeconds) {
  const ToneParams& tone = v.tone;
  double frequency = tone.startHz;
  if (tone.sweep && passSeconds > 0.0) {
    // The ratio form needs both ends above zero; other pairs take the straight line. From 100 to
    // 400 Hz, half way through the pass, this gives 100 x 4^0.5 = 200 Hz where the straight line
    // gives 250 Hz.
    if (tone.sweepKind == 1 && tone.startHz > 0.0f && tone.stopHz > 0.0f) {
      frequency = tone.startHz * std::pow(static_cast<double>(tone.stopHz) / tone.startHz, t / passSeconds);
    } else {
      frequency = tone.startHz + (static_cast<double>(tone.stopHz) - tone.startHz) * t / passSeconds;
    }
  }
  double& phase = v.oscillatorPhase;
  // The phase counts cycles and is kept in [0, 1): 480 Hz adds 0.01 per sample. Subtracting the
  // floor also brings a negative step back into range. The phase is summed rather than computed
  // from t, so a sweep changes the pitch without a jump in the wave.
  phase += frequency / 48000.0;
  phase -= std::floor(phase);
  if (!std::isfinite(phase)) phase = 0.0;  // a NaN frequency from the bank stays silent
  switch (tone.waveKind) {
    case 0: return static_cast<float>(std::sin(2.0 * std::numbers::pi * phase));
    case 1: return static_cast<float>(std::abs(phase - 0.5) * 4.0 - 1.0);
    case 2: return phase < 0.5 ? 1.0f : -1.0f;
    case 3: return static_cast<float>(2.0 * phase - 1.0);
    default: break;
  }
  // The generator relies on unsigned wrap-around at 32 bits. Read as a signed number and scaled by
  // 2^-31, the seed gives a sample from -1 to 1.
  v.noiseSeed = v.noiseSeed * 1664525u + 1013904223u;
  const float w = static_cast<float>(static_cast<std::int32_t>(v.noiseSeed)) * (1.0f / 2147483648.0f);
  if (tone.waveKind == 4) return w;
  // The remaining kinds send the white noise through six one-pole filters with different decay
  // rates and add them up, which favours the low frequencies; 0.11 brings the level of the sum
  // back down. b[6] is a one-sample delay, so it must be written after the sum has read its old
  // value.
  auto& b = v.noiseFilter;
  b[0] = 0.99886f * b[0] + 0.0555179f * w;
  b[1] = 0.99332f * b[1] + 0.0750759f * w;
  b[2] = 0.969f * b[2] + 0.153852f * w;
  b[3] = 0.8665f * b[3] + 0.3104856f * w;
  b[4] = 0.55f * b[4] + 0.5329522f * w;
  b[5] = -0.7616f * b[5] - 0.016898f * w;
  const float sample = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362f * w) * 0.11f;
  b[6] = 0.115926f * w;
  return sample;
}

float ToneEnvelope(const ToneParams& tone, float t, float sustainGain) {
  // Times are in seconds. With attack 0.1, decay 0.2 and sustainGain 0.5, t = 0.2 lies half way
  // through the decay and gives 1 + 0.1 x -0.5 / 0.2 = 0.75. With no attack the first test fails
  // at t = 0 and the decay starts at full level.
  if (tone.durationMode != 1) return 1.0f;
  const float a = tone.attack;
  const float d = tone.decay;
  const float s = tone.sustain;
  if (t < a) return a == 0.0f ? 1.0f : t / a;
  if (t < a + d) return 1.0f + (t - a) * (sustainGain - 1.0f) / std::max(1e-6f, d);
  if (t < a + d + s) return sustainGain;
  if (tone.release > 0.0f) return std::max(0.0f, 1.0f - (t - a - d - s) / tone.release) * sustainGain;
  return 0.0f;
}

// Runs one biquad over `x` in place; state is x1, x2, y1, y2.
void RunLowPass(const std::array<float, 5>& c, std::array<float, 4>& state, float* x, std::uint32_t frames) {
  float x1 = state[0], x2 = state[1], y1 = state[2], y2 = state[3];
  for (std::uint32_t j = 0; j < frames; ++j) {
    const float in = x[j];
    // c[3] and c[4] are subtracted, so the feedback coefficients must arrive with the sign they
    // have in the filter's denominator. The input is kept in a local because x[j] is overwritten
    // while the history needs the unfiltered sample.
    const float y = c[0] * in + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
    x2 = x1;
    x1 = in;
    y2 = y1;
    y1 = y;
    x[j] = y;
  }
  state = {x1, x2, y1, y2};
}

// The same over two channels at once: their chains are independent, so the
// processor overlaps them.
void RunLowPassPair(const std::array<float, 5>& c, std::array<float, 4>& stateA, std::array<float, 4>& stateB,
                    float* __restrict a, float* __restrict b, std::uint32_t frames) {
  float ax1 = stateA[0], ax2 = stateA[1], ay1 = stateA[2], ay2 = stateA[3];
  float bx1 = stateB[0], bx2 = stateB[1], by1 = stateB[2], by2 = stateB[3];
  for (std::uint32_t j = 0; j < frames; ++j) {
    const float ina = a[j];
    const float inb = b[j];
    const float ya = c[0] * ina + c[1] * ax1 + c[2] * ax2 - c[3] * ay1 - c[4] * ay2;
    const float yb = c[0] * inb + c[1] * bx1 + c[2] * bx2 - c[3] * by1 - c[4] * by2;
    ax2 = ax1;
    ax1 = ina;
    ay2 = ay1;
    ay1 = ya;
    bx2 = bx1;
    bx1 = inb;
    by2 = by1;
    by1 = yb;
    a[j] = ya;
    b[j] = yb;
  }
  stateA = {ax1, ax2, ay1, ay2};
  stateB = {bx1, bx2, by1, by2};
}

// A pair's ramp over the frames it mixes: frame j (from 0) uses
// q = (j + 1) / frames of the way from `from` to `from + step`.
struct PairRamp {
  float invFrames = 1.0f;
  float fadeStart = 1.0f;
  float fadeStep = 0.0f;
  // Entries 0 and 1 weigh the left and right input into the left output, entries 2 and 3 weigh
  // them into the right output; the voice's matrices use the same order.
  float from[4] = {};
  float step[4] = {};
};

// The loop takes plain restrict pointers and scalars so that it vectorises.
// With kDirect the pair also goes into the front speakers times the bus's
// path gain, pathFrom + pathStep x (j + 1) at frame j.
template <bool kDirect>
void MixPair(const PairRamp& ramp, const float* __restrict l, const float* __restrict r, float* __restrict outLeft,
             float* __restrict outRight, float* __restrict frontLeft, float* __restrict frontRight, float pathFrom,
             float pathStep, int frames) {
  const float m0 = ramp.from[0], m1 = ramp.from[1], m2 = ramp.from[2], m3 = ramp.from[3];
  const float d0 = ramp.step[0], d1 = ramp.step[1], d2 = ramp.step[2], d3 = ramp.step[3];
  const float inv = ramp.invFrames, fadeStart = ramp.fadeStart, fadeStep = ramp.fadeStep;
  for (int j = 0; j < frames; ++j) {
    // With four frames q runs 0.25, 0.5, 0.75, 1. The last frame lands on the target and the next
    // block's ramp starts one step beyond it, so the join repeats no value.
    const float q = static_cast<float>(j + 1) * inv;
    const float fade = fadeStart + fadeStep * q;
    const float left = ((m0 + d0 * q) * l[j] + (m1 + d1 * q) * r[j]) * fade;
    const float right = ((m2 + d2 * q) * l[j] + (m3 + d3 * q) * r[j]) * fade;
    outLeft[j] += left;
    outRight[j] += right;
    // The false variant drops this branch at compile time, which is why it may be given null front
    // pointers. The path gain advances per frame of the block and not by q, because q spans just
    // the voice's own frames.
    if constexpr (kDirect) {
      const float path = pathFrom + pathStep * static_cast<float>(j + 1);
      frontLeft[j] += left * path;
      frontRight[j] += right * path;
    }
  }
}

}  // namespace

// Writes up to count source frames, downmixed to a pair. RenderVoice takes a short return as the
// end of the source and does not ask again, so a short count must mean that nothing more will
// come. `first` is the index of left[0] in the voice's input: left and right arrive already
// advanced by it, while the routed channel inputs are addressed from their start.
std::uint32_t SoundEngine::ReadVoiceSource(Voice& v, float* left, float* right, std::uint32_t count,
                                           std::uint64_t first) {
  std::uint32_t written = 0;
  if (v.source == SourceKind::Media) {
    if (!v.reader || !v.media) return 0;
    const std::uint32_t stride = v.media->Wave().channels;
    const std::uint32_t mixed = std::min<std::uint32_t>(stride, 8);
    if (stride == 0) return 0;
    // A loop pass that yields no frame at all would repeat for ever on a
    // broken reader: the source ends instead.
    bool readSinceWrap = true;
    while (written < count) {
      std::uint64_t end = v.regionEnd;
      // loopsLeft counts the repeats still to come and is negative for an endless loop. While it
      // is not 0 the read wraps at the loop's end; the last pass runs on to the region's end.
      // Region 0-1000, loop 200-800 and loopsLeft 2 play 0-800, 200-800, 200-1000.
      if (v.loopsLeft != 0) {
        const std::uint64_t e = v.mediaLoop ? v.loopEnd : v.regionEnd;
        end = e;
        if (v.position >= e) {
          if (!readSinceWrap) break;
          if (v.loopsLeft > 0) --v.loopsLeft;
          v.position = v.mediaLoop ? v.loopStart : v.regionStart;
          v.reader->Seek(v.position);
          readSinceWrap = false;
          // An empty or reversed loop ends the source, as no frame lies between its ends.
          // Otherwise the checks run again, because loopsLeft may just have reached 0 and moved
          // the end.
          if (v.position >= e) break;
          continue;
        }
      } else if (v.position >= v.regionEnd) {
        break;
      }
      // The checks above leave the position below `end`, so at least one frame is asked for and a
      // zero return from the reader can be taken as no data.
      const auto want = static_cast<std::uint32_t>(
          std::min<std::uint64_t>({static_cast<std::uint64_t>(count - written), end - v.position, kMediaReadFrames}));
      const std::uint32_t got = std::min(want, v.reader->Read(v.readBuffer.data(), want));
      if (got == 0) {
        // A reader that dries up early is treated as having reached the end: with repeats left the
        // next turn wraps, otherwise the source ends.
        v.position = end;
        if (v.loopsLeft == 0) break;
        continue;
      }
      readSinceWrap = true;
      // This takes the position of the first frame just read, so it must run before the position
      // advances below.
      ReportMarkers(v, v.position, got);
      const float* in = v.readBuffer.data();
      float* l = left + written;
      float* r = right + written;
      if (stride == 1) {
        const float gl = v.leftGains[0];
        const float gr = v.rightGains[0];
        for (std::uint32_t i = 0; i < got; ++i) {
          l[i] = in[i] * gl;
          r[i] = in[i] * gr;
        }
      } else if (stride == 2) {
        const float ll = v.leftGains[0], lr = v.leftGains[1];
        const float rl = v.rightGains[0], rr = v.rightGains[1];
        for (std::uint32_t i = 0; i < got; ++i) {
          l[i] = in[2 * i] * ll + in[2 * i + 1] * lr;
          r[i] = in[2 * i] * rl + in[2 * i + 1] * rr;
        }
      } else {
        for (std::uint32_t i = 0; i < got; ++i) {
          const float* frame = in + static_cast<std::size_t>(i) * stride;
          float sl = 0.0f, sr = 0.0f;
          for (std::uint32_t c = 0; c < mixed; ++c) {
            sl += frame[c] * v.leftGains[c];
            sr += frame[c] * v.rightGains[c];
          }
          l[i] = sl;
          r[i] = sr;
        }
      }
      // Routed channels are stored without the downmix gains; their levels come from speakerRows
      // when RenderVoice mixes them.
      if (v.routing == 2) {
        for (std::uint32_t c = 0; c < v.routedChannels; ++c) {
          float* channel = v.channelInputs[c].data() + first + written;
          for (std::uint32_t i = 0; i < got; ++i) channel[i] = in[static_cast<std::size_t>(i) * stride + c];
        }
      }
      v.position += got;
      written += got;
    }
    return written;
  }

  if (v.source != SourceKind::Silence && v.source != SourceKind::Tone) return 0;
  const bool tone = v.source == SourceKind::Tone;
  const float gain = DbToGain(v.tone.gainDb);
  const float sustain = DbToGain(v.tone.sustainLevel);
  const double passSeconds = static_cast<double>(v.generatorLength) / 48000.0;
  while (written < count) {
    // An empty pass yields no frame, so an endless one would spin here for ever; the source ends
    // instead.
    if (v.generatorLength == 0) {
      if (v.loopsLeft > 0) --v.loopsLeft;
      v.generatorPosition = 0;
      break;
    }
    // The wrap waits until another frame is wanted. The sweep and the envelope start over with t,
    // while the oscillator phase and the noise state carry on across passes.
    if (v.generatorPosition >= v.generatorLength) {
      if (v.loopsLeft == 0) break;
      if (v.loopsLeft > 0) --v.loopsLeft;
      v.generatorPosition = 0;
    }
    const auto pass = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(v.generatorLength - v.generatorPosition, count - written));
    for (std::uint32_t i = 0; i < pass; ++i) {
      float sample = 0.0f;
      if (tone) {
        const double t = static_cast<double>(v.generatorPosition + i) / 48000.0;
        sample = ToneSample(v, t, passSeconds) * ToneEnvelope(v.tone, static_cast<float>(t), sustain) * gain;
      }
      left[written + i] = sample * v.leftGains[0];
      right[written + i] = sample * v.rightGains[0];
    }
    v.generatorPosition += pass;
    written += pass;
  }
  return written;
}

void SoundEngine::FilterVoice(Voice& v, float* left, float* right, std::uint32_t frames) {
  for (std::uint32_t at = 0; at < frames; at += kFilterChunk) {
    const std::uint32_t chunk = std::min(kFilterChunk, frames - at);
    const float earlier = v.lowPass[0];
    // lowPass holds the current value, the start and the target. A change from 0 to 40 uses 5, 10,
    // 15 and so on up to 40 in the eighth chunk, after which the coefficients stay as they are.
    if (v.lowPassSteps <= 7) {
      ++v.lowPassSteps;
      v.lowPass[0] = v.lowPass[1] + static_cast<float>(v.lowPassSteps) * (v.lowPass[2] - v.lowPass[1]) * 0.125f;
      ButterworthLowPass(LowPassValueToHz(v.lowPass[0]), v.lowPassCoefficients);
    }
    // A value up to 0.1 counts as no filtering, except on the way up: from 0 to 0.4 the first step
    // is 0.05, yet it is filtered because the change is running and its target lies above 0.1.
    const bool bypass = v.lowPass[0] <= 0.1f && (v.lowPassSteps > 7 || v.lowPass[2] <= 0.1f);
    // Filling the state with one value makes the low-pass act as if it had long been fed that
    // constant. In bypass the state follows the last sample, and when filtering sets in it starts
    // from the chunk's first sample, so the output does not have to climb from zero.
    const auto settle = [&](float* x, std::array<float, 4>& state) {
      if (bypass) {
        state.fill(x[chunk - 1]);
      } else if (earlier <= 0.1f) {
        state.fill(x[0]);
      }
    };
    // Channels are filtered two at a time: the pair, then routed channels.
    const auto pair = [&](float* a, std::array<float, 4>& stateA, float* b, std::array<float, 4>& stateB) {
      settle(a, stateA);
      settle(b, stateB);
      if (!bypass) RunLowPassPair(v.lowPassCoefficients, stateA, stateB, a, b, chunk);
    };
    pair(left + at, v.pairFilterState[0], right + at, v.pairFilterState[1]);
    const std::uint32_t routed = v.routing == 2 ? v.routedChannels : 0;
    std::uint32_t c = 0;
    for (; c + 1 < routed; c += 2)
      pair(renderBuffers_[kChannelScratch + c].data() + at, v.channelFilterState[c],
           renderBuffers_[kChannelScratch + c + 1].data() + at, v.channelFilterState[c + 1]);
    if (c < routed) {
      float* x = renderBuffers_[kChannelScratch + c].data() + at;
      settle(x, v.channelFilterState[c]);
      if (!bypass) RunLowPass(v.lowPassCoefficients, v.channelFilterState[c], x, chunk);
    }
  }
}

void SoundEngine::MixPairToBus(const PairMix& mix, BusState* bus, const std::array<float, 4>& previous,
                               const std::array<float, 4>& next, bool directAllowed) {
  if (!bus) return;
  // Both ends of the ramp must be zero to skip the mix, since a ramp up from 0 or down to 0 is
  // still heard. A skipped call leaves receivedInput as it was.
  bool silent = true;
  for (std::size_t i = 0; i < 4; ++i) silent = silent && previous[i] == 0.0f && next[i] == 0.0f;
  if (silent) return;
  bus->receivedInput = true;
  PairRamp ramp;
  ramp.invFrames = 1.0f / static_cast<float>(mix.frames);
  ramp.fadeStart = mix.fadeStart;
  ramp.fadeStep = mix.fadeEnd - mix.fadeStart;
  for (std::size_t i = 0; i < 4; ++i) {
    ramp.from[i] = previous[i];
    ramp.step[i] = next[i] - previous[i];
  }
  float* busLeft = bus->left.data() + mix.offset;
  float* busRight = bus->right.data() + mix.offset;
  const auto frames = static_cast<int>(mix.frames);
  if (!(directAllowed && bus->direct)) {
    MixPair<false>(ramp, mix.left, mix.right, busLeft, busRight, nullptr, nullptr, 0.0f, 0.0f, frames);
    return;
  }
  // The path gain ramps over the whole block, the matrix over the voice's own frames. For a path
  // gain going from 0 to 1 in 400 frames, a voice at offset 100 gets pathFrom 0.25 and 0.0025 per
  // frame, so it agrees with the bus's other voices at the same frame.
  const float invN = 1.0f / static_cast<float>(mix.blockFrames);
  const float pathFrom = bus->previousPathGain + (bus->pathGain - bus->previousPathGain) *
                                                     static_cast<float>(mix.offset) * invN;
  MixPair<true>(ramp, mix.left, mix.right, busLeft, busRight, renderBuffers_[0].data() + mix.offset,
                renderBuffers_[1].data() + mix.offset, pathFrom, (bus->pathGain - bus->previousPathGain) * invN, frames);
}

// Finds the object that carries the voice's id or adds one, and sets its position either way. It
// returns null without an object mix, a position or a free entry, and RenderVoice then pans to the
// speakers. Use the pointer before the next call, which may resize the list.
AudioObjectMix::Object* SoundEngine::ObjectFor(const Voice& v) {
  if (!objectMix_ || !v.hasRelativePosition) return nullptr;
  AudioObjectMix& mix = *objectMix_;
  const std::uint32_t inUse = std::min<std::uint32_t>(mix.count, static_cast<std::uint32_t>(mix.objects.size()));
  for (std::uint32_t i = 0; i < inUse; ++i) {
    AudioObjectMix::Object& object = mix.objects[i];
    if (object.id != v.id) continue;
    object.x = v.relativePosition[0];
    object.y = v.relativePosition[1];
    object.z = v.relativePosition[2];
    return &object;
  }
  if (mix.count >= mix.maxCount) return nullptr;
  if (mix.objects.size() <= mix.count) mix.objects.resize(mix.count + 1);
  AudioObjectMix::Object& object = mix.objects[mix.count++];
  object.id = v.id;
  object.x = v.relativePosition[0];
  object.y = v.relativePosition[1];
  object.z = v.relativePosition[2];
  // An entry past the count may hold samples from earlier use, and the mix adds to them, so they
  // are cleared here.
  object.samples.assign(objectFrames_, 0.0f);
  return &object;
}

std::uint32_t SoundEngine::RenderVoice(Voice& v, std::uint32_t offset, std::uint32_t n) {
  if (offset >= n) return 0;
  const std::uint32_t k = n - offset;

  // 1. Room for the input this block reads, one frame after it for the
  // interpolation and one more for the glide's rounding.
  const std::uint32_t maxStep = std::max(static_cast<std::uint32_t>(std::max(v.pitchStep, 1)), v.targetStep);
  const auto need = static_cast<std::uint64_t>(static_cast<double>(k - 1) * maxStep / 65536.0 + v.readPosition);
  const std::uint64_t want = need + 3;
  if (v.leftInput.size() < want) {
    v.leftInput.resize(need + 19, 0.0f);
    v.rightInput.resize(need + 19, 0.0f);
    for (std::uint32_t c = 0; c < v.routedChannels && v.routing == 2; ++c) v.channelInputs[c].resize(need + 19, 0.0f);
  }

  // 2. Fill.
  if (v.inputFrames < want && !v.sourceExhausted) {
    while (v.inputFrames < want) {
      const auto ask = static_cast<std::uint32_t>(std::min<std::uint64_t>(want - v.inputFrames, 256));
      const std::uint32_t got =
          ReadVoiceSource(v, v.leftInput.data() + v.inputFrames, v.rightInput.data() + v.inputFrames, ask, v.inputFrames);
      v.inputFrames += got;
      if (got < ask) {
        v.sourceExhausted = true;
        v.exhaustedAt = v.inputFrames;
        break;
      }
    }
  }
  // The zeros let the last real frame interpolate towards silence without reading beyond the
  // input. They count in inputFrames, while exhaustedAt still marks where the real audio ends.
  if (v.inputFrames < want) {
    std::fill(v.leftInput.begin() + static_cast<std::ptrdiff_t>(v.inputFrames),
              v.leftInput.begin() + static_cast<std::ptrdiff_t>(want), 0.0f);
    std::fill(v.rightInput.begin() + static_cast<std::ptrdiff_t>(v.inputFrames),
              v.rightInput.begin() + static_cast<std::ptrdiff_t>(want), 0.0f);
    for (std::uint32_t c = 0; c < v.routedChannels && v.routing == 2; ++c)
      std::fill(v.channelInputs[c].begin() + static_cast<std::ptrdiff_t>(v.inputFrames),
                v.channelInputs[c].begin() + static_cast<std::ptrdiff_t>(want), 0.0f);
    v.inputFrames = want;
  }

  // 3. Resample.
  float* left = renderBuffers_[kLeftScratch].data();
  float* right = renderBuffers_[kRightScratch].data();
  const std::uint32_t routed = v.routing == 2 ? v.routedChannels : 0;
  std::uint32_t p = 0;
  const std::uint64_t end = v.sourceExhausted ? v.exhaustedAt : UINT64_MAX;
  if (static_cast<std::uint32_t>(v.pitchStep) == v.targetStep) {
    // No glide: the common case, kept lean; routed channels repeat the same
    // positions.
    const double step = static_cast<double>(v.pitchStep) / 65536.0;
    const double start = v.readPosition;
    // Positions as start + j x step, free of a chain of additions; they
    // differ from the running sum by rounding far below a sample's precision.
    const auto resample = [&](const float* __restrict in, float* __restrict out, std::uint32_t count) {
      for (std::uint32_t j = 0; j < count; ++j) {
        const double position = start + static_cast<double>(static_cast<std::int32_t>(j)) * step;
        const auto i = static_cast<std::int32_t>(position);
        const auto f = static_cast<float>(position - static_cast<double>(i));
        out[j] = in[i] + (in[i + 1] - in[i]) * f;
      }
    };
    // This loop settles p against the end of the source before anything is resampled, so the pair
    // and the routed channels all get the same number of frames.
    double position = start;
    for (; p < k; ++p) {
      if (static_cast<std::uint64_t>(position) >= end) break;
      position += step;
    }
    resample(v.leftInput.data(), left, p);
    resample(v.rightInput.data(), right, p);
    for (std::uint32_t c = 0; c < routed; ++c)
      resample(v.channelInputs[c].data(), renderBuffers_[kChannelScratch + c].data(), p);
    v.readPosition = position;
  } else {
    for (; p < k; ++p) {
      const auto i = static_cast<std::uint64_t>(v.readPosition);
      if (i >= end) break;
      const auto f = static_cast<float>(v.readPosition - static_cast<double>(i));
      left[p] = v.leftInput[i] + (v.leftInput[i + 1] - v.leftInput[i]) * f;
      right[p] = v.rightInput[i] + (v.rightInput[i + 1] - v.rightInput[i]) * f;
      for (std::uint32_t c = 0; c < routed; ++c) {
        const std::vector<float>& in = v.channelInputs[c];
        renderBuffers_[kChannelScratch + c][p] = in[i] + (in[i + 1] - in[i]) * f;
      }
      // pitchStep keeps the glide's starting value until the last frame. From 65536 to 98304,
      // frame 512 adds 32768 x 512 / 1024 = 16384 and steps by 81920, a ratio of 1.25. Frame 1024
      // steps by the target itself, so taking the target over causes no jump.
      std::int64_t step = v.pitchStep;
      if (static_cast<std::uint32_t>(v.pitchStep) != v.targetStep) {
        ++v.stepProgress;
        const std::int64_t span = static_cast<std::int64_t>(v.targetStep) - v.pitchStep;
        step = v.pitchStep + FloorDiv(span * v.stepProgress, kGlideFrames);
        if (v.stepProgress >= kGlideFrames) v.pitchStep = static_cast<std::int32_t>(v.targetStep);
      }
      v.readPosition += static_cast<double>(step) / 65536.0;
    }
  }

  // 4. History: keep one frame before the read position.
  if (const auto whole = static_cast<std::uint64_t>(v.readPosition); whole > 1) {
    const std::uint64_t d = std::min(v.inputFrames, whole - 1);
    const auto keep = static_cast<std::ptrdiff_t>(v.inputFrames - d);
    const auto drop = static_cast<std::ptrdiff_t>(d);
    std::copy(v.leftInput.begin() + drop, v.leftInput.begin() + drop + keep, v.leftInput.begin());
    std::copy(v.rightInput.begin() + drop, v.rightInput.begin() + drop + keep, v.rightInput.begin());
    for (std::uint32_t c = 0; c < routed; ++c)
      std::copy(v.channelInputs[c].begin() + drop, v.channelInputs[c].begin() + drop + keep, v.channelInputs[c].begin());
    v.inputFrames -= d;
    v.readPosition -= static_cast<double>(d);
    v.exhaustedAt = v.exhaustedAt > d ? v.exhaustedAt - d : 0;
  }

  // 5, 6.
  if (p == 0) return 0;
  FilterVoice(v, left, right, p);

  // 7. Fades and the new matrix.
  const std::uint64_t t0 = now_ + offset;
  PairMix mix;
  mix.left = left;
  mix.right = right;
  mix.offset = offset;
  mix.frames = p;
  mix.blockFrames = n;
  mix.fadeStart = FadeAt(v, t0);
  // The end value belongs to the first frame after these, where the next block takes its own start
  // value, so the fade ramps join up.
  mix.fadeEnd = FadeAt(v, t0 + p);
  const float gain = v.voiceGain;
  const std::array<float, 4> matrix{gain * v.pairMatrix[0], gain * v.pairMatrix[1], gain * v.pairMatrix[2],
                                    gain * v.pairMatrix[3]};

  // 8. The first block takes its gains without a ramp.
  if (!v.mixed) {
    v.previousPairMatrix = matrix;
    for (std::uint32_t s = 0; s < v.sendCount; ++s) v.sends[s].previousGain = v.sends[s].gain;
    v.previousGain = gain;
    v.mixed = true;
  }

  // 9. The controller capture: the voice's signal after its fades, gains and
  // matrix, before its bus.
  if (capture_.HasEvents()) {
    const auto record = playingRecords_.find(v.playingId);
    if (record != playingRecords_.end() && capture_.Captures(record->second.eventId)) {
      const std::uint32_t event = record->second.eventId;
      // The capture needs the previous block's matrix, so it has to come before step 10 overwrites
      // it. The arithmetic follows MixPair, so the captured signal has the gains the bus gets.
      const std::array<float, 4>& from = v.previousPairMatrix;
      const float invP = 1.0f / static_cast<float>(p);
      for (std::uint32_t j = 0; j < p; ++j) {
        const float q = static_cast<float>(j + 1) * invP;
        const float fade = mix.fadeStart + (mix.fadeEnd - mix.fadeStart) * q;
        std::array<float, 4> m;
        for (std::size_t i = 0; i < 4; ++i) m[i] = from[i] + (matrix[i] - from[i]) * q;
        capture_.AddFrame(event, offset + j, (m[0] * left[j] + m[1] * right[j]) * fade,
                          (m[2] * left[j] + m[3] * right[j]) * fade);
      }
    }
  }

  // 10. The pair into the output bus.
  BusState* bus = FindBus(v.outputBus);
  // Routing 0 alone may go straight to the front speakers from here. Routed voices reach the
  // speakers in step 11 and would otherwise be heard there twice.
  MixPairToBus(mix, bus, v.previousPairMatrix, matrix, v.routing == 0);
  v.previousPairMatrix = matrix;

  // 11. The speaker path.
  if (bus && v.routing != 0 && bus->direct && (gain != 0.0f || v.previousGain != 0.0f)) {
    float* envelope = renderBuffers_[kEnvelopeScratch].data();
    const float invP = 1.0f / static_cast<float>(p);
    const float invN = 1.0f / static_cast<float>(n);
    const auto first = static_cast<int>(offset);
    for (int j = 0; j < static_cast<int>(p); ++j) {
      const float q = static_cast<float>(j + 1) * invP;
      const float path = bus->previousPathGain +
                         (bus->pathGain - bus->previousPathGain) * static_cast<float>(first + j + 1) * invN;
      envelope[j] = (mix.fadeStart + (mix.fadeEnd - mix.fadeStart) * q) *
                    (v.previousGain + (gain - v.previousGain) * q) * path;
    }
    if (v.routing == 1) {
      // left + right is the mono sample times the sum of both downmix gains, and h undoes that:
      // gains of 0.7071 each sum to 1.4142 and give h = 0.7071. A sum near zero gives silence
      // instead of a division by zero.
      const float sum = v.leftGains[0] + v.rightGains[0];
      const float h = sum > 1e-9f ? 1.0f / sum : 0.0f;
      const std::array<float, kSpeakerSlots>& row = v.speakerRows[0];
      // The mono signal with its envelope, once for all slots.
      for (std::uint32_t j = 0; j < p; ++j) envelope[j] *= left[j] + right[j];
      if (AudioObjectMix::Object* object = ObjectFor(v)) {
        // An object takes a single gain, the root of the summed squares of the row, so it carries
        // the power the speakers would have had together: 0.6 and 0.8 give 1.0.
        float power = 0.0f;
        for (const float g : row) power += (g * h) * (g * h);
        const float objectGain = std::sqrt(power);
        float* samples = object->samples.data() + blockOffset_ + offset;
        const std::size_t room = object->samples.size();
        for (std::uint32_t j = 0; j < p && blockOffset_ + offset + j < room; ++j)
          samples[j] += envelope[j] * objectGain;
      } else {
        for (int s = 0; s < kSpeakerSlots; ++s) {
          const float g = row[static_cast<std::size_t>(s)] * h;
          if (g == 0.0f) continue;
          float* speaker = renderBuffers_[static_cast<std::size_t>(s)].data() + offset;
          for (std::uint32_t j = 0; j < p; ++j) speaker[j] += envelope[j] * g;
        }
      }
    } else {
      for (std::uint32_t c = 0; c < routed; ++c) {
        float* channel = renderBuffers_[kChannelScratch + c].data();
        // Scaling in place does no harm to the sends below, which read the left and right pair and
        // not these channels.
        for (std::uint32_t j = 0; j < p; ++j) channel[j] *= envelope[j];
        for (int s = 0; s < kSpeakerSlots; ++s) {
          const float g = v.speakerRows[c][static_cast<std::size_t>(s)];
          if (g == 0.0f) continue;
          float* speaker = renderBuffers_[static_cast<std::size_t>(s)].data() + offset;
          for (std::uint32_t j = 0; j < p; ++j) speaker[j] += channel[j] * g;
        }
      }
    }
  }

  // 12, 13. Gains and sends.
  v.previousGain = gain;
  for (std::uint32_t s = 0; s < v.sendCount; ++s) {
    VoiceSend& send = v.sends[s];
    // Both ends of the ramp use this block's matrix, so it is the send gain that ramps. voiceGain
    // is not applied here; the fades still come in through `mix`.
    const std::array<float, 4>& m = send.useFrontPair ? v.frontPairMatrix : v.pairMatrix;
    const std::array<float, 4> from{send.previousGain * m[0], send.previousGain * m[1], send.previousGain * m[2],
                                    send.previousGain * m[3]};
    const std::array<float, 4> to{send.gain * m[0], send.gain * m[1], send.gain * m[2], send.gain * m[3]};
    MixPairToBus(mix, FindBus(send.auxBusId), from, to, true);
    send.previousGain = send.gain;
  }
  return p;
}

std::uint32_t SoundEngine::AdvanceMotionVoice(Voice& v, std::uint32_t offset, std::uint32_t n) {
  if (offset >= n) return 0;
  const std::uint64_t length = v.generatorLength;
  // Starts the next pass; false when the motion is over.
  const auto nextPass = [&v, length] {
    // Without the length test an endless motion of no length would keep the loop below running for
    // ever.
    if (length == 0 || v.loopsLeft == 0) return false;
    if (v.loopsLeft > 0) --v.loopsLeft;
    v.generatorPosition = 0;
    return true;
  };
  if (v.generatorPosition >= length && !nextPass()) return 0;

  // The motors are sampled once per block, at the voice's first frame in it.
  const float gain = v.voiceGain * FadeAt(v, now_ + offset);
  const double t = static_cast<double>(v.generatorPosition) / 48000.0;
  if (v.motion) {
    // Each voice is clamped by itself, so a negative value cannot take away from what other voices
    // add to the motor.
    motorSums_[0] += std::max(0.0f, v.motion->Value(0, t) * gain);
    motorSums_[1] += std::max(0.0f, v.motion->Value(1, t) * gain);
  }

  const std::uint32_t wanted = n - offset;
  std::uint32_t p = static_cast<std::uint32_t>(std::min<std::uint64_t>(length - v.generatorPosition, wanted));
  v.generatorPosition += p;
  // A block can span several passes: with length 100, one repeat left and 250 frames wanted, the
  // passes cover 200 frames and the short return shows that the motion has ended.
  while (p < wanted) {
    if (v.generatorPosition >= length && !nextPass()) break;
    const auto q = static_cast<std::uint32_t>(std::min<std::uint64_t>(length - v.generatorPosition, wanted - p));
    v.generatorPosition += q;
    p += q;
  }
  return p;
}

}  // namespace hv::audio
