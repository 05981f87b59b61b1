// The per-block parameter update of a voice: levels summed in decibels over
// the node chain, layers and the output bus; 3D attenuation, cone, spread
// panning and the 2D balance; obstruction and occlusion; the auxiliary sends;
// the resampling step of the pitch; the low-pass target; and the rule that
// makes quiet voices virtual or ends them. Render thread only.
//
// Nothing here is smoothed over time: the mixer ramps gains, matrices and
// sends from the previous block, the step glides over 1024 frames and the
// low-pass moves in eight chunks.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "audio/banks/channel_mask.h"
#include "audio/banks/prop_list.h"
#include "audio/engine/pan.h"
#include "audio/engine/sound_engine.h"
#include "audio/media/biquad.h"
#include "audio/media/curves.h"
#include "audio/media/level_math.h"
#include "platform/env.h"

namespace hv::audio {
namespace {

// Ids as they appear in a node's property list. Binding targets in AddTarget and the channels of
// SumStateRamps are numbered differently: 22 is the game send here but the output bus volume
// there, so the three sets can't be swapped.
enum : std::uint8_t {
  kPropVolume = 0,
  kPropPitch = 2,
  kPropLowPass = 3,
  kPropBalance = 11,
  kPropUserSend0 = 18,
  kPropGameSend = 22,
  kPropOutputBusVolume = 23,
  kPropMakeup = 33,
};

// Where a virtual voice would be after `played` media frames from its
// position, and how many of its counted loop passes it went through to get
// there (none for an endless loop, which wraps for ever).
struct VirtualPlace {
  std::uint64_t position = 0;
  std::uint64_t wraps = 0;
};
// Works on numbers alone and leaves the voice untouched. With a loop of 1000 to 5000, two passes
// left, position 3000 and 7000 frames played, the raw position is 10000, wraps is 2 and the place
// is 2000. With one pass left it is 6000, beyond the loop and on the way to the region's end.
VirtualPlace PlaceAfter(const Voice& voice, std::uint64_t played) {
  VirtualPlace place{voice.position + played, 0};
  // Without passes left the position runs straight on and may lie beyond the region's end; callers
  // compare it with regionEnd themselves.
  if (voice.loopsLeft == 0) return place;
  const std::uint64_t e = voice.mediaLoop ? voice.loopEnd : voice.regionEnd;
  if (place.position < e) return place;
  const std::uint64_t s = voice.mediaLoop ? voice.loopStart : voice.regionStart;
  if (voice.loopsLeft < 0 || e <= s) {
    // An empty or reversed loop gives a modulus of 1, so the place is the loop start instead of a
    // division by zero.
    place.position = s + (place.position - s) % (e > s ? e - s : 1);
  } else {
    // Each wrap back to the loop's start used up a pass; past the last one
    // the voice plays on to the region's end.
    place.wraps = std::min<std::uint64_t>((place.position - e) / (e - s) + 1,
                                          static_cast<std::uint64_t>(voice.loopsLeft));
    place.position -= place.wraps * (e - s);
  }
  return place;
}

// Media frames that a virtual voice has played since it went virtual.
std::uint64_t VirtualPlayed(const Voice& voice, std::uint64_t now) {
  // Output frames times media frames per output frame: 48000 elapsed at a rate of 0.5 are 24000
  // media frames. The present rate is applied to the whole time, so the result can shrink when the
  // pitch drops.
  return static_cast<std::uint64_t>(static_cast<double>(voice.VirtualElapsed(now)) * voice.playbackRate);
}

constexpr float kHalfPower = 0.70710677f;
constexpr float kNearListener = 0.0001f;

// The sums of one update, in dB (pitch in cents, low-pass 0 to 100).
struct LevelSums {
  float volume = 0.0f;
  float pitch = 0.0f;
  float lowPass = 0.0f;
  std::array<float, 4> userSend{};
  float gameSend = 0.0f;
  float outputBusVolume = 0.0f;
  float makeup = 0.0f;

  // Adds `value` to the sum a property id names; other ids are skipped.
  void AddProperty(std::uint8_t id, float value) {
    switch (id) {
      case kPropVolume: volume += value; break;
      case kPropPitch: pitch += value; break;
      case kPropLowPass: lowPass += value; break;
      case kPropUserSend0:
      case kPropUserSend0 + 1:
      case kPropUserSend0 + 2:
      // Four consecutive ids map to the four user sends: id 20 adds to userSend[2].
      case kPropUserSend0 + 3: userSend[id - kPropUserSend0] += value; break;
      case kPropGameSend: gameSend += value; break;
      case kPropOutputBusVolume: outputBusVolume += value; break;
      case kPropMakeup: makeup += value; break;
      default: break;
    }
  }
  // The same for a game-parameter binding's target.
  void AddTarget(std::uint32_t target, float value) {
    // Target ids follow their own numbering, so a binding must come through here and not through
    // AddProperty.
    switch (target) {
      case 0: volume += value; break;
      case 2: pitch += value; break;
      case 3: lowPass += value; break;
      case 15:
      case 16:
      case 17:
      case 18: userSend[target - 15] += value; break;
      case 19: gameSend += value; break;
      case 22: outputBusVolume += value; break;
      case 36: makeup += value; break;
      default: break;
    }
  }
};

// Decibels to a linear factor, 10 to the power db/20: 0 dB gives about 1, -20 dB about 0.1.
float FastGain(float db) { return FastPow10(db * 0.05f); }

// An object without a curve in the slot yields 0, which is neutral for each use here: no level
// change, no filtering, no spread.
float ScaledCurveAt(const AttenuationObject& attenuation, std::uint32_t slot, float x) {
  const AttenuationCurve* curve = attenuation.CurveAt(slot);
  return curve ? Curve{curve->scaling, curve->points}.EvaluateScaled(x) : 0.0f;
}

float EnvironmentAt(const EnvironmentCurve& curve, float x) {
  return Curve{curve.scaling, curve.points}.EvaluateScaled(x);
}

float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The record of a game object the engine does not know: no position, no
// sends, no obstruction.
const GameObject& DefaultGameObject() {
  // Built once on first use and shared by all voices whose object is unknown, hence const. The
  // front vector has unit length, as the cone's dot product expects.
  static const GameObject object = [] {
    GameObject o;
    o.front = {0.0f, 0.0f, 1.0f};
    return o;
  }();
  return object;
}

}  // namespace

bool VoiceTraceEnabled() {
  static const bool on = EnvIsSet("HV_TRACE_VOICES");
  return on;
}

// The order of the steps matters: positioning sets the reverb scales and wet levels that the sends
// read, the sends raise the loudest level that the virtual rule tests, and the pitch step sets the
// playback rate that turns virtual time into media frames. Step 13 returns early in several
// places, so anything needed in each block belongs before it.
void SoundEngine::UpdateVoice(Voice& voice) {
  // 1. Game object.
  const auto found = gameObjects_.find(voice.gameObject);
  const GameObject& object = found != gameObjects_.end() ? found->second : DefaultGameObject();
  const NodeInfo* node = voice.node;

  // 2. Node chain.
  LevelSums sums;
  sums.volume = voice.volumeOffset;
  sums.pitch = voice.pitchOffset;
  sums.lowPass = voice.lowPassOffset;
  {
    const NodeInfo* at = node;
    // Contributions of all ancestors add up in decibels or cents. The depth limit also ends the
    // walk if the parent links form a ring.
    for (std::uint32_t walked = 0; at && walked < kMaxNodeDepth; ++walked, at = at->parent) {
      if (at->base) {
        for (const PropValue& prop : at->base->props) sums.AddProperty(prop.id, prop.value);
        for (const RtpcBinding& binding : at->base->rtpcs) {
          const Curve curve{binding.scaling, binding.points};
          sums.AddTarget(binding.parameterId,
                         curve.EvaluateScaled(GameParameterValue(binding.gameParameterId, voice.gameObject)));
        }
      }
      // The call fills five sums, but a node has no use for the bus volume one; the output bus
      // brings its own volume in step 4.
      float unusedBusVolume = 0.0f;
      AddActionModifiers(at->id, voice.gameObject, sums.volume, sums.pitch, sums.lowPass, unusedBusVolume);
      if (!at->stateBindings.empty()) {
        const std::span<const std::uint32_t> states = at->stateBindings;
        // The second argument picks the state value to sum, in a numbering of its own: 0 volume, 1
        // pitch, 2 low-pass, 4 output bus volume, 5 game send.
        sums.volume += SumStateRamps(states, 0);
        sums.pitch += SumStateRamps(states, 1);
        sums.lowPass += SumStateRamps(states, 2);
        sums.outputBusVolume += SumStateRamps(states, 4);
        sums.gameSend += SumStateRamps(states, 5);
      }
    }
  }

  // 3. Layers.
  float layerFactor = 1.0f;
  for (const LayerBinding& binding : voice.layers) {
    if (!binding.layer) continue;
    for (const RtpcBinding& rtpc : binding.layer->rtpcs) {
      // Layers act on volume, pitch and low-pass alone; a layer binding to another target is
      // ignored.
      if (rtpc.parameterId != 0 && rtpc.parameterId != 2 && rtpc.parameterId != 3) continue;
      const Curve curve{rtpc.scaling, rtpc.points};
      sums.AddTarget(rtpc.parameterId, curve.EvaluateScaled(GameParameterValue(rtpc.gameParameterId, voice.gameObject)));
    }
    if (binding.crossfade) {
      const Curve curve{0, binding.crossfade->points};
      const float x = GameParameterValue(binding.layer->crossfadeGameParameterId, voice.gameObject);
      // A NaN point in the bank's curve counts as full level.
      const float factor = curve.Evaluate(x);
      // Crossfades multiply as linear factors, unlike the decibel sums: two layers at 0.5 leave
      // 0.25, and one at 0 silences the voice.
      layerFactor *= std::isnan(factor) ? 1.0f : std::clamp(factor, 0.0f, 1.0f);
    }
  }

  // 4. Output bus.
  float busVolume = 0.0f;
  if (const BusState* bus = FindBus(voice.outputBus)) {
    // Kept apart from sums.volume because the auxiliary sends start from that sum and add their
    // own bus's volume; the output bus must not lower them.
    busVolume = bus->volume;
    sums.pitch += bus->pitch;
    sums.lowPass += bus->lowPass;
  }

  // 5. Positioning.
  float attenuationDb = 0.0f, coneDb = 0.0f, wetGame = 0.0f, wetUser = 0.0f, curveLowPass = 0.0f, spread = 0.0f;
  float traceDistance = -1.0f;
  // Reset in each update, since the branches below write these only in some cases and a value from
  // an earlier block would otherwise linger.
  voice.hasRelativePosition = false;
  voice.matrixReverbScale = 1.0f;
  voice.pairMatrix = {1.0f, 0.0f, 0.0f, 1.0f};
  bool singlePoint = false;
  const PositioningParams* positioning = node ? node->positioning : nullptr;
  if (positioning && positioning->has3D) {
    const Vec3 emitter = EmitterPosition(voice, object);
    const Vec3 d{emitter[0] - listener_.position[0], emitter[1] - listener_.position[1],
                 emitter[2] - listener_.position[2]};
    const float distance = std::sqrt(Dot(d, d));
    traceDistance = distance;
    const float up = Dot(d, listener_.top);
    const float across = Dot(d, listener_.side);
    const float ahead = Dot(d, listener_.front);
    const bool away = distance > kNearListener;
    // Zero is straight ahead, and the angle grows towards the listener's side vector. An emitter
    // almost on the listener has no usable direction and counts as ahead.
    const float azimuth = away ? std::atan2(across, ahead) : 0.0f;
    if (const AttenuationObject* attenuation = node->attenuation) {
      // Curve slots: 0 dry level, 1 game send level, 2 user send level, 3 low-pass, 4 spread.
      attenuationDb = ScaledCurveAt(*attenuation, 0, distance);
      wetGame = ScaledCurveAt(*attenuation, 1, distance);
      wetUser = ScaledCurveAt(*attenuation, 2, distance);
      curveLowPass = std::max(0.0f, ScaledCurveAt(*attenuation, 3, distance));
      // Distance in the listener's horizontal plane: 5 away and 3 up gives 4. Rounding could push
      // the difference just below zero, where the root would be NaN.
      const float planar = std::sqrt(std::max(0.0f, distance * distance - up * up));
      spread = std::clamp(ScaledCurveAt(*attenuation, 4, planar), 0.0f, 100.0f);
      if (attenuation->coneEnabled && (positioning->positioningType & 3) == 1 && away && object.hasPosition) {
        // Unit vector from the emitter to the listener, so an angle of 0 means that the emitter
        // faces the listener. The division relies on the `away` test above.
        const Vec3 towards{-d[0] / distance, -d[1] / distance, -d[2] / distance};
        // Rounding can carry the dot product slightly past 1, for which acos returns NaN.
        const float c = std::clamp(Dot(object.front, towards), -1.0f, 1.0f);
        const float angle = std::acos(c) * 57.29578f;
        const float inner = attenuation->insideAngle * 0.5f;
        const float outer = attenuation->outsideAngle * 0.5f;
        // 0 inside the inner cone, 1 beyond the outer. Angles of 90 and 180 give halves of 45 and
        // 90, so 67.5 degrees yields 0.5 and half the outside volume in decibels. The 0.001 keeps
        // the divisor above zero when the outer cone is no wider than the inner.
        const float t = std::clamp((angle - inner) / (std::max(0.001f + inner, outer) - inner), 0.0f, 1.0f);
        coneDb = (attenuation->outsideVolume + SumParameterCurves(attenuation->rtpcs, 13, voice.gameObject)) * t;
        const float coneLowPass =
            (attenuation->outsideLowPass + SumParameterCurves(attenuation->rtpcs, 14, voice.gameObject)) * t;
        // Low-pass sources compete rather than add: the strongest one wins, here and for
        // obstruction and occlusion.
        curveLowPass = std::max(curveLowPass, coneLowPass);
      }
    }
    if (positioning->spatialized) {
      const float centre = node->centre;
      float pan[7][7];
      if (voice.channelCount == 1 || voice.source != SourceKind::Media) {
        ComputePanGains(azimuth, centre, spread, 1, pan);
        const float* g = pan[0];
        // Stereo fold-down: front left in full, plus centre, back left and side left at about -3
        // dB.
        const float l = g[0] + kHalfPower * (g[2] + g[3] + g[5]);
        const float r = g[1] + kHalfPower * (g[2] + g[4] + g[6]);
        const float pl = 0.5f * l / kHalfPower;
        const float pr = 0.5f * r / kHalfPower;
        // Each output takes the sum of both inputs. If both carry the mono signal at 0.7071, the
        // two halves add up to exactly l and r, which is why pl and pr are divided by kHalfPower.
        voice.pairMatrix = {pl, pl, pr, pr};
        // Front speakers only, without the folded centre and surrounds, for sends whose bus asks
        // for the front pair.
        const float fl = 0.5f * g[0] / kHalfPower;
        const float fr = 0.5f * g[1] / kHalfPower;
        voice.frontPairMatrix = {fl, fl, fr, fr};
        std::copy_n(g, 7, voice.speakerRows[0].begin());
        const float s = l + r;
        // The scales relate the sum of speaker gains to the stereo fold-down. A source wholly in
        // back left has l = 0.7071 and r = 0, so both scales are 1.414. One wholly in the centre
        // gets a room scale of 0, because g[2] is left out there, and a matrix scale of 0.707.
        if (s > 1e-9f) {
          voice.roomReverbScale = (g[0] + g[1] + g[3] + g[4] + g[5] + g[6]) / s;
          voice.matrixReverbScale = (g[0] + g[1] + g[2] + g[3] + g[4] + g[5] + g[6]) / s;
        } else {
          voice.roomReverbScale = 1.0f;
          voice.matrixReverbScale = 1.0f;
        }
        singlePoint = true;
        // A wide or listener-centred source has no meaningful single direction, so the relative
        // position is offered only below a spread of 50. Its axes are the listener's: side, up,
        // front.
        if (away && spread < 50.0f) {
          voice.hasRelativePosition = true;
          voice.relativePosition = {across, up, ahead};
        }
      } else if (voice.media) {
        const std::uint32_t count = voice.media->Wave().channels;
        std::uint32_t mask = voice.media->Wave().channelMask;
        // A mask that disagrees with the channel count would pair channels with the wrong
        // speakers, so the default layout replaces it.
        if (static_cast<std::uint32_t>(std::popcount(mask)) != count) mask = ChannelMaskForCount(count);
        // Bit 8 is the low-frequency speaker, which is not panned: a 5.1 mask counts as five
        // channels.
        ComputePanGains(azimuth, centre, spread, static_cast<std::uint32_t>(std::popcount(mask & ~8u)), pan);
        std::uint32_t i = 0;
        const auto channels = static_cast<std::uint32_t>(voice.channelCount);
        // Channels are interleaved in the order of their mask bits, so `i` advances for each set
        // bit, even one without a pan slot; that channel keeps its existing gains. The test
        // against `channels` bounds the writes to the per-channel arrays.
        for (std::uint32_t bit = 0; bit < 18 && i < channels; ++bit) {
          const std::uint32_t speaker = 1u << bit;
          if (!(mask & speaker)) continue;
          if (const int slot = SpeakerSlot(speaker); slot >= 0) {
            const float* g = pan[slot];
            std::copy_n(g, 7, voice.speakerRows[i].begin());
            voice.leftGains[i] = g[0] + kHalfPower * (g[2] + g[3] + g[5]);
            voice.rightGains[i] = g[1] + kHalfPower * (g[2] + g[4] + g[6]);
          }
          ++i;
        }
      }
    }
  } else if (positioning && positioning->has2D && positioning->pannerEnabled) {
    const float balanceProp =
        node->positioningBase ? PropList{node->positioningBase->props}.Get(kPropBalance, 0.0f) : 0.0f;
    // Balance only lowers the opposite side and never mixes the two: +50 gives left 0.5 and right
    // 1.
    const float b = std::clamp(balanceProp / 100.0f, -1.0f, 1.0f);
    voice.pairMatrix = {b > 0.0f ? 1.0f - b : 1.0f, 0.0f, 0.0f, b < 0.0f ? 1.0f + b : 1.0f};
  }
  // Without a single panned point there is no separate front image, so front-pair sends use the
  // ordinary matrix.
  if (!singlePoint) voice.frontPairMatrix = voice.pairMatrix;

  // 6. Obstruction and occlusion.
  float obstructionDb = 0.0f, occlusionDb = 0.0f;
  if (environment_ && (object.obstruction > 0.0f || object.occlusion > 0.0f)) {
    const auto& curves = environment_->curves;
    // Object values scaled by 100 for the curves' x axis. Curves 0 and 1 are obstruction level and
    // low-pass, 2 and 3 the same for occlusion. Occlusion also lowers the sends in step 8;
    // obstruction affects only the dry path.
    const float obstruction = object.obstruction * 100.0f;
    const float occlusion = object.occlusion * 100.0f;
    if (curves[0].enabled) obstructionDb = EnvironmentAt(curves[0], obstruction);
    if (curves[1].enabled) curveLowPass = std::max(curveLowPass, EnvironmentAt(curves[1], obstruction));
    if (curves[2].enabled) occlusionDb = EnvironmentAt(curves[2], occlusion);
    if (curves[3].enabled) curveLowPass = std::max(curveLowPass, EnvironmentAt(curves[3], occlusion));
  }

  // 7. Level.
  const float dryDb =
      sums.volume + busVolume + attenuationDb + coneDb + obstructionDb + occlusionDb + sums.outputBusVolume + sums.makeup;
  voice.voiceGain = FastGain(sums.volume + busVolume) * FastGain(sums.makeup) * FastGain(sums.outputBusVolume) *
                    FastGain(coneDb) * DbToGain(attenuationDb + obstructionDb + occlusionDb) * layerFactor;

  // 8. Sends, rebuilt from nothing; only the previous gains carry over.
  const std::array<VoiceSend, kMaxVoiceSends> previousSends = voice.sends;
  const std::uint32_t previousCount = voice.sendCount;
  voice.sendCount = 0;
  // The dry level seeds the loudest value, so a voice that is faint when dry but strong in a
  // reverb still counts as audible.
  SendLevels levels{sums.volume, sums.makeup, layerFactor, dryDb};
  // Views the copy, because AddSend overwrites voice.sends while it looks up the old gains.
  const std::span<const VoiceSend> previous(previousSends.data(), previousCount);
  if (node && node->useGameAuxSends) {
    // An object with its own send list uses that list alone, even if it is empty; otherwise the
    // list of object 0 applies. The two are not merged.
    const GameObject* source = object.hasAuxSends ? &object : nullptr;
    if (!source) {
      const auto global = gameObjects_.find(0);
      if (global != gameObjects_.end()) source = &global->second;
    }
    if (source) {
      for (const AuxSend& send : source->auxSends)
        if (send.level > 0.0f)
          AddSend(voice, levels, previous, send.auxBusId, sums.gameSend, send.level, occlusionDb + wetGame);
    }
  }
  if (node) {
    // User sends come after the game sends, so they are the ones dropped when the slots run out.
    for (std::size_t k = 0; k < 4; ++k)
      if (node->userAuxBuses[k] != 0)
        AddSend(voice, levels, previous, node->userAuxBuses[k], sums.userSend[k], 1.0f, occlusionDb + wetUser);
  }

  // 9. Pitch.
  const double ratio = voice.media && voice.media->Wave().sampleRate != 0
                           ? static_cast<double>(voice.media->Wave().sampleRate) / 48000.0
                           : 1.0;
  // Two octaves either way. NaN must not reach the comparison below: it differs from itself and
  // would restart the glide in every block.
  const float cents = std::isnan(sums.pitch) ? 0.0f : std::clamp(sums.pitch, -2400.0f, 2400.0f);
  if (!voice.pitchSet || cents != voice.lastPitch) {
    // A 16.16 fixed-point step, rounded by the 0.5: 44100 Hz media at 0 cents gives 60211, 48000
    // Hz media at +1200 cents gives 131072.
    const double exact = ratio * std::exp2(static_cast<double>(cents) / 1200.0) * 65536.0 + 0.5;
    // Media rates are bounded, so the step fits; the clamp keeps it so.
    const auto step = static_cast<std::uint32_t>(std::clamp(exact, 1.0, 2147483647.0));
    if (!voice.pitchSet) {
      // The first pitch applies at once; there is nothing to glide from.
      voice.pitchStep = static_cast<std::int32_t>(step);
      voice.stepProgress = 1024;
      voice.pitchSet = true;
    } else {
      // A new target during a glide starts from the step reached so far: from 65536 to 131072 at
      // progress 512 that is 98304. This must run before targetStep is replaced. The product can
      // exceed 32 bits, hence the 64-bit values.
      if (static_cast<std::uint32_t>(voice.pitchStep) != voice.targetStep) {
        const std::int64_t from = voice.pitchStep;
        const std::int64_t to = voice.targetStep;
        voice.pitchStep = static_cast<std::int32_t>(from + (to - from) * voice.stepProgress / 1024);
      }
      voice.stepProgress = 0;
    }
    voice.targetStep = step;
    voice.lastPitch = cents;
  }
  // Follows the target step, not the gliding one, and stays above zero.
  voice.playbackRate = std::max(0.001, static_cast<double>(voice.targetStep) / 65536.0);

  // 10. Low-pass target.
  // NaN (a bank, curve, state or bus value) counts as no filtering: a NaN
  // target would leave the filter's state NaN for good.
  const float wanted = std::max(sums.lowPass, curveLowPass);
  const float lpf = std::isnan(wanted) ? 0.0f : std::clamp(wanted, 0.0f, 100.0f);

  // 11. Trace, once per voice.
  if (!voice.updated && voiceTrace_) {
    LogInfo(
        "voice trace: playing {} node {} object {} distance {:.2f} volume {:.1f} bus {:.1f} attenuation {:.1f} "
        "obstruction {:.1f} occlusion {:.1f} output bus {:.1f} makeup {:.1f} dry {:.1f} dB, lpf {:.0f}, {} sends, "
        "loudest {:.1f} dB",
        voice.playingId, node ? node->id : 0u, voice.gameObject, traceDistance, sums.volume, busVolume,
        attenuationDb, obstructionDb, occlusionDb, sums.outputBusVolume, sums.makeup, dryDb, lpf, voice.sendCount,
        levels.loudest);
  }
  // Set after the trace, which tests it to write its line once.
  voice.updated = true;

  // 12. Low-pass smoothing.
  if (!voice.lowPassInitialised) {
    voice.lowPassInitialised = true;
    // Start and target are equal and all steps are done, so a new voice begins with its filter in
    // place instead of sweeping in from open.
    voice.lowPass = {lpf, lpf, lpf};
    voice.lowPassSteps = 8;
    ButterworthLowPass(LowPassValueToHz(lpf), voice.lowPassCoefficients);
  } else if (lpf != voice.lowPass[2]) {
    // A change in mid-sweep goes on from the value reached, not from the old target. Comparing
    // with the target, not the current value, lets a running sweep finish undisturbed.
    voice.lowPass[1] = voice.lowPass[0];
    voice.lowPass[2] = lpf;
    voice.lowPassSteps = 0;
  }

  // 13. Virtual voices.
  const float level = layerFactor > 0.0f ? levels.loudest + GainToDb(layerFactor) : levels.loudest - 200.0f;
  // Below the threshold, 1 ends the voice, 2 makes it virtual, 3 ends it unless it loops and then
  // makes it virtual; with other values it plays on. Without a node the voice plays on.
  const std::uint8_t below = node ? node->belowThresholdBehavior : 0;
  const bool loops = voice.loopsLeft != 0;
  if (level >= volumeThreshold_) {
    if (!voice.isVirtual) return;
    // Where a returning voice resumes: 1 at the place its clock has reached, 0 at the region
    // start, other values where it was left.
    const std::uint8_t queue = node ? node->virtualQueueBehavior : 1;
    voice.isVirtual = false;
    if (queue == 1) {
      const std::uint64_t played = VirtualPlayed(voice, now_);
      // Must come before position and loopsLeft change, since the markers are located from the
      // place where the voice went virtual.
      ReportVirtualMarkers(voice, played);
      const VirtualPlace place = PlaceAfter(voice, played);
      const std::uint64_t p = place.position;
      voice.loopsLeft -= static_cast<std::int32_t>(place.wraps);
      // The source ran out while the voice was virtual, so there is nothing to return to.
      if (p >= voice.regionEnd) {
        voice.MarkEnding(now_);
        return;
      }
      voice.position = p;
      if (voice.reader) voice.reader->Seek(p);
    } else if (queue == 0) {
      voice.position = voice.regionStart;
      if (voice.reader) voice.reader->Seek(voice.regionStart);
    }
    // Restarts the resampler as for a new voice; input buffered before the gap must not blend into
    // the new place.
    voice.inputFrames = 1;
    voice.readPosition = 1.0;
    voice.sourceExhausted = false;
    return;
  }
  if (below == 1 || (below == 3 && !loops)) {
    // A container's voice gets the end frame its sound would have reached, at least 256 frames
    // ahead: with 48000 frames remaining it is now_ + 48000. A voice outside a container ends now.
    voice.MarkEnding(voice.containerPlayerId != 0 ? now_ + std::max<std::uint64_t>(256, voice.RemainingFrames())
                                                  : now_);
    return;
  }
  // Without a reader, as for a generator, the voice is not made virtual and goes on rendering. The
  // isVirtual test keeps the clock's start fixed from block to block.
  if ((below == 2 || below == 3) && !voice.isVirtual && voice.reader) {
    voice.isVirtual = true;
    voice.virtualSince = now_;
    voice.virtualMarkersTo = 0;
  }
  // Its clock runs on from where it went virtual, so the markers that it
  // passes are reported on time: a voice line's subtitle follows them. A
  // voice that comes back from the start or where it was passes none.
  if (voice.isVirtual && (node ? node->virtualQueueBehavior : 1) == 1)
    ReportVirtualMarkers(voice, VirtualPlayed(voice, now_));
  // A virtual voice ends when its source would have, loop passes included;
  // an endless loop (-1) waits to be audible again.
  if (voice.isVirtual && voice.loopsLeft >= 0) {
    // Position and loopsLeft stand still while the voice is virtual, so this counts from the same
    // moment as its clock. The end frame is the exact time, not the start of the block that
    // notices it.
    const std::uint64_t remaining = voice.FramesToEnd();
    if (voice.VirtualElapsed(now_) >= remaining) voice.MarkEnding(voice.virtualSince + remaining);
  }
}

void SoundEngine::ReportMarkers(const Voice& voice, std::uint64_t from, std::uint64_t frames) {
  for (const WaveMarker& marker : voice.markers) {
    // The range is half open, so adjoining calls neither miss nor repeat a marker. Subtracting
    // after the first test avoids an overflow of from + frames.
    if (marker.position >= from && marker.position - from < frames && !marker.label.empty())
      callbackNotifications_.push_back({EngineNotification::kMarker, voice.playingId, marker.label, voice.gameObject});
  }
}

void SoundEngine::ReportVirtualMarkers(Voice& voice, std::uint64_t played) {
  std::uint64_t from = voice.virtualMarkersTo;
  // `played` can fall when the pitch drops; keeping the maximum stops markers already reported
  // from being sent again.
  voice.virtualMarkersTo = std::max(from, played);
  if (voice.markers.empty()) return;
  const std::uint64_t s = voice.mediaLoop ? voice.loopStart : voice.regionStart;
  const std::uint64_t e = voice.mediaLoop ? voice.loopEnd : voice.regionEnd;
  // One stretch of media at a time: up to the loop's end while passes are
  // left, else up to the region's end.
  while (from < played) {
    // Each round converts the played count to a media place. In an endless loop of 1000 to 5000,
    // left at 4000 with 3000 frames played, the rounds cover 4000 to 5000 and then 1000 to 3000.
    const VirtualPlace place = PlaceAfter(voice, from);
    const bool looping =
        voice.loopsLeft != 0 && e > s &&
        (voice.loopsLeft < 0 || place.wraps < static_cast<std::uint64_t>(voice.loopsLeft));
    const std::uint64_t stretchEnd = looping && place.position < e ? e : voice.regionEnd;
    // The region is used up. Leaving here also keeps the subtraction below from wrapping and
    // ensures that each round advances by at least one frame.
    if (place.position >= stretchEnd) break;
    const std::uint64_t frames = std::min(played - from, stretchEnd - place.position);
    ReportMarkers(voice, place.position, frames);
    from += frames;
  }
}

// `level` is a linear factor, while `sendVolume` and `curveDb` are decibels. Positioning must
// already have set the voice's reverb scales.
void SoundEngine::AddSend(Voice& voice, SendLevels& levels, std::span<const VoiceSend> previous,
                          std::uint32_t auxBusId, float sendVolume, float level, float curveDb) {
  const BusState* bus = FindBus(auxBusId);
  // An unknown bus or a full table drops the send, which then does not count towards the loudest
  // level either.
  if (!bus || voice.sendCount >= kMaxVoiceSends) return;
  // The layer factor is left out here because step 13 applies it once to the final maximum.
  levels.loudest =
      std::max(levels.loudest, GainToDb(level) + levels.volume + bus->volume + levels.makeup + sendVolume + curveDb);
  const float reverbScale =
      bus->hasRoomReverb ? voice.roomReverbScale : (bus->hasMatrixReverb ? voice.matrixReverbScale : 1.0f);
  VoiceSend send;
  send.auxBusId = auxBusId;
  send.gain = FastGain(levels.volume) * FastGain(levels.makeup) * FastGain(sendVolume) * level *
              DbToGain(curveDb + bus->volume) * levels.layerFactor * reverbScale;
  // A send that goes on ramps from the gain the mixer last applied; a bus not found here keeps 0
  // and fades in.
  for (const VoiceSend& before : previous)
    if (before.auxBusId == auxBusId) send.previousGain = before.previousGain;
  send.useFrontPair = bus->wantsStereoSend;
  voice.sends[voice.sendCount++] = send;
}

}  // namespace hv::audio
