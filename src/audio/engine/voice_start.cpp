// How a sound node, a motion node or a music clip becomes a voice: its source,
// admission under the playback and voice limits, and the voice's record; and
// the stop and end of a voice.
#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "core/log.h"
#include "audio/banks/channel_mask.h"
#include "audio/banks/prop_list.h"
#include "audio/engine/sound_engine.h"

namespace hv::audio {
namespace {

enum : std::uint8_t { kSoundType = 2, kActorMixerType = 7, kFeedbackNodeType = 17, kFxShareSet = 18, kFxCustom = 19 };
enum : std::uint8_t { kPropVolume = 0, kPropPitch = 2, kPropLowPass = 3, kPropLoop = 7, kPropInitialDelay = 25 };

constexpr std::uint32_t kPcmPlugin = 0x00010001;
constexpr std::uint32_t kAdpcmPlugin = 0x00020001;
constexpr std::uint32_t kVorbisPlugin = 0x00040001;
constexpr std::uint32_t kExternalPlugin = 0x00080001;
constexpr std::uint32_t kSilencePlugin = 0x00650002;
constexpr std::uint32_t kTonePlugin = 0x00660002;
constexpr std::uint32_t kRumblePlugin = 0x01950005;
constexpr std::uint16_t kRumbleDevice = 406;
constexpr float kNoNodePriority = 50.0f;
// At 48 kHz this is 240 frames, long enough to avoid the click of a hard cut when a limit replaces
// a voice.
constexpr float kLimitFadeMs = 5.0f;

const FxObject* FindFx(const BankSet& banks, std::uint32_t id) {
  const HircObject* object = banks.FindObject(id);
  if (!object || (object->type != kFxShareSet && object->type != kFxCustom)) return nullptr;
  return dynamic_cast<const FxObject*>(object);
}

// The loop property as a whole number of passes; 1 without one. Values past
// the integer range saturate.
std::int32_t LoopCount(const NodeBaseParams* base) {
  if (!base) return 1;
  const float* loops = PropList{base->props}.Find(kPropLoop);
  if (!loops) return 1;
  // The comparison is negated so that NaN lands here as well: it counts as one pass, while large
  // negative values become INT32_MIN. Converting an out-of-range float to an integer is undefined,
  // so both ends must be handled before the cast, which turns 2.9 into 2.
  if (!(*loops > -2147483648.0f)) return *loops != *loops ? 1 : INT32_MIN;
  if (*loops >= 2147483647.0f) return INT32_MAX;
  return static_cast<std::int32_t>(*loops);
}

}  // namespace

std::shared_ptr<const MotionGeneratorParams> SoundEngine::MotionParams(std::uint32_t effectId) {
  if (const auto cached = motionParams_.find(effectId); cached != motionParams_.end()) return cached->second;
  std::shared_ptr<const MotionGeneratorParams> result;
  if (const FxObject* fx = FindFx(*banks_, effectId)) {
    auto params = std::make_shared<MotionGeneratorParams>();
    if (ParseMotionGeneratorParams(*params, fx->params)) result = std::move(params);
  }
  if (!result) LogWarn("audio: motion generator parameters {} missing or malformed", effectId);
  // A failure is stored too, as a null pointer, so the parameters are parsed and the warning
  // logged once per id while the entry stays in the cache.
  motionParams_.emplace(effectId, result);
  return result;
}

// Picks the source, asks AdmitVoice for room and then fills in the voice. It returns null when
// there is no usable source or no room. voices_ owns the result through a unique_ptr, so the
// pointer stays valid when the list grows but not once the voice is removed from it.
Voice* SoundEngine::StartVoice(const NodeInfo& node, const PlayContext& context, std::shared_ptr<const Media> media,
                               std::uint64_t startOffset, std::uint64_t endOffset) {
  SourceKind kind = SourceKind::Media;
  std::int32_t loopCount = 1;
  const FxObject* generator = nullptr;
  std::shared_ptr<const MotionGeneratorParams> motion;
  float motionVolume = 0.0f;
  const std::uint8_t type = node.object ? node.object->type : 0;

  if (media) {
    // A music clip: plays its region once.
  } else if (type == kFeedbackNodeType) {
    const auto* feedback = dynamic_cast<const FeedbackNodeObject*>(node.object);
    const FeedbackSource* rumble = nullptr;
    if (feedback) {
      for (const FeedbackSource& source : feedback->sources) {
        if (source.companyId == 0 && source.deviceId == kRumbleDevice && source.source.pluginId == kRumblePlugin) {
          rumble = &source;
          break;
        }
      }
    }
    if (rumble) motion = MotionParams(rumble->source.sourceId);
    if (!motion) {
      if (FirstReport(node.id)) LogWarn("audio: motion node {} has no rumble motion generator", node.id);
      return nullptr;
    }
    kind = SourceKind::Motion;
    motionVolume = rumble->volumeOffset;
    loopCount = LoopCount(node.base);
  } else if (type == kSoundType) {
    const auto* sound = dynamic_cast<const SoundObject*>(node.object);
    if (!sound) return nullptr;
    const std::uint32_t plugin = sound->source.pluginId;
    const std::uint32_t sourceId = sound->source.sourceId;
    // Comes first, so for these playing ids the context's media replaces the sound's own, whatever
    // its plugin. Silence and tone are left out and still generate their own signal.
    if (context.media && donorPlayingIds_.contains(context.playingId) && plugin != kSilencePlugin &&
        plugin != kTonePlugin) {
      media = context.media;
    } else if (plugin == kPcmPlugin || plugin == kAdpcmPlugin || plugin == kVorbisPlugin) {
      media = banks_->FindMedia(sourceId);
      if (!media) {
        if (FirstReport(sourceId)) LogWarn("audio: media {} of sound {} not loaded", sourceId, node.id);
        return nullptr;
      }
    } else if (plugin == kExternalPlugin) {
      media = context.media;
      if (!media) {
        if (FirstReport(node.id)) LogWarn("audio: sound {} needs an external source", node.id);
        return nullptr;
      }
    } else if (plugin == kSilencePlugin || plugin == kTonePlugin) {
      kind = plugin == kSilencePlugin ? SourceKind::Silence : SourceKind::Tone;
      generator = FindFx(*banks_, sourceId);
    } else {
      if (FirstReport(node.id)) LogWarn("audio: sound {} source plugin 0x{:08X} not supported", node.id, plugin);
      return nullptr;
    }
    loopCount = LoopCount(node.base);
  } else {
    return nullptr;
  }

  // Admission may stop or end another voice, so it waits until the source is known to be usable: a
  // sound with missing media must not cost a playing one. Nothing after this point turns the voice
  // away.
  if (!AdmitVoice(node, context.gameObject, node.priority)) return nullptr;

  auto owned = std::make_unique<Voice>();
  Voice& v = *owned;
  v.id = nextInstanceId_++;
  v.playingId = context.playingId;
  v.gameObject = context.gameObject;
  v.layers = context.layers;
  // The voice borrows the node, so the node must outlive it.
  v.node = &node;
  v.outputBus = node.outputBus;
  v.source = kind;
  v.startFrame = context.startFrame;
  v.volumeOffset = context.volumeOffset;
  v.pitchOffset = context.pitchOffset;
  v.lowPassOffset = context.lowPassOffset;

  // The actor-mixers above the node draw their random ranges here; the node
  // and its containers drew theirs when they were played. The walk stops
  // where every parent walk does, so a bank's parent cycle ends it too.
  std::uint32_t walked = 1;
  for (const NodeInfo* at = node.parent; at && walked < kMaxNodeDepth; at = at->parent, ++walked) {
    if (!at->object || at->object->type != kActorMixerType || !at->base) continue;
    for (const PropRange& range : at->base->propRanges) {
      const float d = RandomBetween(range.min, range.max);
      switch (range.id) {
        case kPropVolume:
          v.volumeOffset += d;
          break;
        case kPropPitch:
          v.pitchOffset += d;
          break;
        case kPropLowPass:
          v.lowPassOffset += d;
          break;
        case kPropInitialDelay: {
          // Delays from several mixers add up. A sum that is zero or negative, such as a base of
          // 0.1 with a draw of -0.3, is dropped instead of pulling the start earlier.
          const float seconds = d + PropList{at->base->props}.Get(kPropInitialDelay, 0.0f);
          if (seconds > 0.0f) v.startFrame += MsToFrames(static_cast<double>(seconds) * 1000.0);
          break;
        }
        default:
          break;
      }
    }
  }

  std::uint32_t mask = 4;
  if (kind == SourceKind::Media) {
    v.reader = media->OpenReader();
    const std::uint32_t channels = media->Wave().channels;
    v.channelCount = static_cast<std::int32_t>(std::min<std::uint32_t>(channels, 8));
    v.mediaFrames = media->FrameCount();
    DownmixGains(channels, media->Wave().channelMask, v.leftGains, v.rightGains);
    v.markers = media->Wave().markers;
    v.readBuffer.assign(static_cast<std::size_t>(channels) * kBlockFrames, 0.0f);
    mask = media->Wave().channelMask;
    // The routing below gives one channel to each set bit, so a mask whose bit count differs from
    // the channel count is replaced by the mask for that count.
    if (static_cast<std::uint32_t>(std::popcount(mask)) != channels) mask = ChannelMaskForCount(channels);
    v.media = std::move(media);
    // A region given by the caller plays once. PlaySoundNode passes 0 and 0, which selects the
    // whole media with the node's own loop count.
    if (endOffset > startOffset) {
      v.SetPlayRegion(startOffset, endOffset, 1);
    } else {
      v.SetPlayRegion(0, v.mediaFrames, loopCount);
    }
  } else {
    double seconds = 0.0;
    v.generatorObject = kind == SourceKind::Motion ? nullptr : generator;
    if (kind == SourceKind::Silence) {
      // The block holds the duration and its random range, in seconds.
      seconds = 1.0;
      if (generator && generator->params.size() >= 12) {
        const std::uint8_t* bytes = generator->params.data();
        float duration, rangeMin, rangeMax;
        std::memcpy(&duration, bytes, 4);
        std::memcpy(&rangeMin, bytes + 4, 4);
        std::memcpy(&rangeMax, bytes + 8, 4);
        // A negative draw is held at 0, which makes an empty generator that ReadVoiceSource ends
        // at its first read.
        seconds = std::max(0.0f, duration + RandomBetween(rangeMin, rangeMax));
      }
    } else if (kind == SourceKind::Tone) {
      v.tone = generator ? ReadToneParams(generator->params) : ToneParams{};
      seconds = v.tone.Duration();
      // The instance id has moved on for this voice, so noise voices that start together get
      // different seeds and do not play the same samples in step.
      v.noiseSeed = nextInstanceId_ * 747796405u - 1403630843u;
    } else {
      seconds = motion->Duration();
      v.motion = std::move(motion);
      v.volumeOffset += motionVolume;
      v.outputBus = 0;
    }
    v.generatorLength = MsToFrames(seconds * 1000.0);
    v.channelCount = 1;
    // As media voices count them: 0 endless, a negative count once.
    v.loopsLeft = loopCount == 0 ? -1 : (loopCount > 0 ? loopCount - 1 : 0);
    DownmixGains(1, 4, v.leftGains, v.rightGains);
  }

  if (RampFrames(context.fadeInMs) != 0) {
    // The first call puts the fade at 0 from frame 0, so the second ramps up from silence,
    // beginning at the voice's start frame with its delays included.
    v.playFade.Start(0.0f, 0, 0.0f, 4, false, false);
    v.playFade.Start(1.0f, v.startFrame, context.fadeInMs, static_cast<std::int32_t>(context.fadeInCurve), false,
                     true);
  }

  // Routing to the speakers.
  const PositioningParams* positioning = node.positioning;
  const bool spatial = positioning && positioning->has3D && positioning->spatialized;
  // Routing 0 is a plain pair through the bus, 1 a single signal placed by speaker row 0, and 2
  // gives each channel its own input and row. Non-spatial stereo on the front pair, mask 3, stays
  // at 0. A single channel whose mask is the low-frequency speaker, 8, uses routing 1 to reach
  // that slot.
  if (v.channelCount == 1 || kind != SourceKind::Media) {
    v.routing = spatial ? 1 : 0;
    if (mask == 8 && !spatial) {
      v.routing = 1;
      v.speakerRows[0][kLfeSlot] = 1.0f;
    }
  } else if (mask != 3 || spatial) {
    v.routing = 2;
    v.routedChannels = static_cast<std::uint32_t>(v.channelCount);
    std::uint32_t n = 0;
    // Channels follow the mask's bits from the lowest up: mask 0x33 has bits 0, 1, 4 and 5, which
    // become channels 0 to 3.
    for (std::uint32_t bit = 0; bit < 18 && n < v.routedChannels; ++bit) {
      const std::uint32_t speaker = 1u << bit;
      if (!(mask & speaker)) continue;
      v.channelInputs[n].assign(kResamplerInputFrames, 0.0f);
      if (const int slot = SpeakerSlot(speaker); slot >= 0) {
        v.speakerRows[n][static_cast<std::size_t>(slot)] = 1.0f;
      } else if (speaker == 8) {
        v.speakerRows[n][kLfeSlot] = 1.0f;
      } else {
        // A speaker without a slot of its own falls back to the first two slots with the channel's
        // downmix gains, so it is still heard.
        v.speakerRows[n][0] = v.leftGains[n];
        v.speakerRows[n][1] = v.rightGains[n];
      }
      ++n;
    }
    // A mask with fewer bits than channels leaves the rest without a row
    // but with an input, so the mixer can read every routed channel.
    for (; n < v.routedChannels; ++n) v.channelInputs[n].assign(kResamplerInputFrames, 0.0f);
  }

  // The automation path, when the node follows one.
  if (positioning && positioning->has3D && (positioning->positioningType & 3) == 0 && !positioning->paths.empty()) {
    const auto count = static_cast<std::uint32_t>(positioning->paths.size());
    std::uint32_t i = 0;
    const std::uint32_t mode = positioning->pathMode;
    // These modes pick a path at random. The others take the paths in turn, with a counter shared
    // by the voices that use the same positioning node.
    if (mode == 1 || mode == 3 || mode == 5) {
      i = static_cast<std::uint32_t>(Random01() * static_cast<float>(count));
    } else {
      i = pathVariants_[node.positioningNodeId]++;
    }
    // The modulo wraps the running counter and also keeps a random index in range should it come
    // out equal to the count.
    v.pathIndex = i % count;
    if (v.pathIndex < positioning->pathRanges.size()) {
      const PathRange& range = positioning->pathRanges[v.pathIndex];
      const float r1 = Random01();
      const float r2 = Random01();
      v.pathOffset = {(r2 - 0.5f) * range.xRange, (r1 - 0.5f) * range.yRange};
    }
  }

  v.containerPlayerId = context.parentPlayerId;
  v.itemSerial = context.itemSerial;
  // FinishVoice settles both counts taken here, the item's voice through ContainerItemEnded and
  // the hold through ReleasePlayingId, so a voice in the list must get there to free its owners.
  if (ContainerPlayer* player = FindContainerPlayer(v.containerPlayerId)) ++player->ItemFor(v.itemSerial).voices;

  HoldPlayingId(v.playingId);
  ++voiceStarts_;
  if (trace_) {
    LogDebug("audio {:.4f}: voice {} node {} media {} start {:.4f} bus {} seq {}/{}",
             static_cast<double>(now_) / 48000.0, v.id, node.id, v.media ? v.media->Id() : 0u,
             static_cast<double>(v.startFrame) / 48000.0, v.outputBus, v.containerPlayerId, v.itemSerial);
  }
  voices_.push_back(std::move(owned));
  return &v;
}

// Decides whether a new voice may start and makes room for it if needed. It applies the node's own
// instance limit first, then the engine's voice limit, and may stop one voice for the first and
// end one for the second.
bool SoundEngine::AdmitVoice(const NodeInfo& node, std::uint64_t gameObject, float priority) {
  if (voiceStarts_ >= 2 * voiceLimit_) return false;

  if (const NodeInfo* limit = node.limitNode; limit && limit->base && limit->base->advanced.maxInstances != 0) {
    const AdvancedSettings& settings = limit->base->advanced;
    std::uint32_t count = 0;
    Voice* oldest = nullptr;
    for (const auto& voice : voices_) {
      // A voice that is fading out no longer counts against the node's limit, so the one stopped
      // below is not picked again by the next start. The engine's limit further down does count
      // it, as it is still rendered.
      if (voice->ending || voice->stopping || !IsInNodeChain(voice->node, limit->id)) continue;
      if (!settings.limitIsGlobal && voice->gameObject != gameObject) continue;
      ++count;
      if (!oldest || voice->id < oldest->id) oldest = voice.get();
    }
    if (count >= settings.maxInstances) {
      if (settings.killNewest || !oldest) return false;
      StopVoice(*oldest, now_, kLimitFadeMs, static_cast<std::int32_t>(CurveShape::Linear));
      // The player would only start the next instance again.
      ContainerPlayer* player = FindContainerPlayer(oldest->containerPlayerId);
      if (player && IsInNodeChain(player->node, limit->id)) player->finished = true;
    }
  }

  std::uint32_t count = 0;
  Voice* weakest = nullptr;
  float weakestPriority = 0.0f;
  for (const auto& voice : voices_) {
    if (voice->ending) continue;
    ++count;
    const float p = voice->node ? voice->node->priority : kNoNodePriority;
    if (!weakest || p < weakestPriority || (p == weakestPriority && voice->id < weakest->id)) {
      weakest = voice.get();
      weakestPriority = p;
    }
  }
  if (count < voiceLimit_) return true;
  // On equal priority the playing voice stays: against a weakest voice of 50 a new one of 50 is
  // refused and 51 gets in. Among equally weak voices the oldest was chosen.
  if (!weakest || weakestPriority >= priority) return false;
  weakest->MarkEnding(now_);
  return true;
}

void SoundEngine::StopVoice(Voice& voice, std::uint64_t time, float fadeMs, std::int32_t shape) {
  if (voice.ending) return;
  const std::uint64_t fade = RampFrames(fadeMs);
  // A voice that starts after the stop time or is paused has nothing to fade, so it ends directly,
  // at the present frame at the earliest.
  if (fade == 0 || voice.startFrame > time || voice.paused) {
    voice.MarkEnding(std::max(time, now_));
    return;
  }
  const std::uint64_t runningEnd = voice.stopFade.startFrame + voice.stopFade.length;
  // An earlier stop that finishes no later than the new one is kept. If the running fade ends at
  // 5000, a stop at 4000 over 2000 frames is ignored, while one over 500 frames takes its place.
  if (voice.stopping && runningEnd <= time + fade) return;
  voice.stopping = true;
  voice.stopFade.Start(0.0f, time, fadeMs, shape, false, true);
}

void SoundEngine::FinishVoice(Voice& voice) {
  if (voice.finished) return;
  voice.finished = true;
  if (trace_) {
    LogDebug("audio {:.4f}: voice {} finished at {:.4f}", static_cast<double>(now_) / 48000.0, voice.id,
             static_cast<double>(voice.endFrame) / 48000.0);
  }
  // The owners first: the next item may start and hold the playing id.
  if (voice.containerPlayerId != 0) ContainerItemEnded(voice.containerPlayerId, voice.itemSerial, voice.endFrame);
  if (MusicPlayer* player = FindMusicPlayer(voice.musicPlayerId)) {
    // The count drops first, so FinishMusicPlayer sees the player without this voice.
    --player->liveVoices;
    FinishMusicPlayer(*player);
  }
  ReleasePlayingId(voice.playingId);
}

std::uint64_t SoundEngine::PlaySoundNode(const NodeInfo& node, const PlayContext& context) {
  // No media and an empty region make StartVoice use the sound's own source at full length. An id
  // of 0 tells the caller that no voice started.
  const Voice* voice = StartVoice(node, context, nullptr, 0, 0);
  return voice ? voice->id : 0;
}

}  // namespace hv::audio
