/*
 * Keeps a list of running animations and turns it into override values for a placed model. Play
 * and Hold add entries at the end, Advance moves their clocks, and Apply samples the entries in
 * list order, so a later entry overwrites an earlier one on a shared node channel. Both adders
 * reject null and leave at most one entry per animation, which the lookups by pointer build on.
 */
#include "formats/ui/uia_player.h"

#include <algorithm>
#include <cmath>

#include "formats/ui/ui_names.h"

namespace hv::ui {
namespace {

using Channel = std::uint64_t;  // group key << 32 | track key

// Sorted and without duplicates, as std::includes in RemoveCovered needs sorted ranges and would
// count a repeated channel as needing a second match.
std::vector<Channel> Channels(const UiaAnimation& animation) {
  std::vector<Channel> channels;
  for (const UiaGroup& group : animation.groups) {
    for (const UiaTrack& track : group.tracks) channels.push_back(Channel{group.key} << 32 | track.key);
  }
  std::sort(channels.begin(), channels.end());
  channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
  return channels;
}

}  // namespace

// With 90 frames at speed 1, two seconds give frame 120: a looping entry wraps to 30, any other
// stops at 90. An animation with a frame count of 0 takes the second path even when looping, since
// fmod by zero gives NaN.
float UiaPlayer::FrameOf(const Entry& entry) {
  if (entry.held) return entry.holdFrame;
  const float frame = entry.elapsed * 60.0f * entry.speed;
  const std::int32_t count = entry.animation->frameCount;
  if (entry.loop && count > 0) return std::fmod(frame, static_cast<float>(count));
  return std::min(static_cast<float>(count), frame);
}

const UiaPlayer::Entry* UiaPlayer::FirstEntry(const UiaAnimation* animation) const {
  for (const Entry& entry : entries_) {
    if (entry.animation == animation) return &entry;
  }
  return nullptr;
}

// An animation without tracks has no channels, and an empty set is included in every other, so its
// entry is removed by whatever starts next. A partly covered entry stays whole and keeps driving
// its other channels.
void UiaPlayer::RemoveCovered(const UiaAnimation* by) {
  const std::vector<Channel> cover = Channels(*by);
  std::erase_if(entries_, [&](const Entry& entry) {
    if (entry.animation == by) return true;
    const std::vector<Channel> own = Channels(*entry.animation);
    return std::includes(cover.begin(), cover.end(), own.begin(), own.end());
  });
}

void UiaPlayer::Play(const UiaAnimation* animation, float speed, bool loop) {
  if (!animation) return;
  RemoveCovered(animation);
  entries_.push_back({animation, 0.0f, speed, loop, false, 0.0f});
}

// An entry that already exists keeps its place in the list and with it its priority in Apply; a
// new one goes to the end. Advance skips held entries, and a later Play replaces the entry with a
// running one.
void UiaPlayer::Hold(const UiaAnimation* animation, float frame) {
  if (!animation) return;
  for (Entry& entry : entries_) {
    if (entry.animation == animation) {
      entry.held = true;
      entry.holdFrame = frame;
      return;
    }
  }
  RemoveCovered(animation);
  entries_.push_back({animation, 0.0f, 1.0f, false, true, frame});
}

void UiaPlayer::Stop(const UiaAnimation* animation) {
  std::erase_if(entries_, [&](const Entry& entry) { return entry.animation == animation; });
}

void UiaPlayer::Advance(float seconds) {
  for (Entry& entry : entries_) {
    if (entry.held) continue;
    entry.elapsed += seconds;
    // A looping entry keeps its time within one period: a float that grows
    // by the frame time without bound (a menu left open for hours) takes
    // steps of the wrong size and then none, and its frame would freeze.
    // FrameOf wraps at the frame count anyway, so the frame stays the same.
    const std::int32_t count = entry.animation->frameCount;
    if (entry.loop && count > 0 && entry.speed > 0.0f && std::isfinite(entry.speed)) {
      // 90 frames at speed 1 make a period of 1.5 seconds. An elapsed time of 1.6 becomes 0.1,
      // which is frame 6, the same as 96 wrapped at 90.
      const float period = static_cast<float>(count) / (60.0f * entry.speed);
      if (period > 0.0f && std::isfinite(period) && entry.elapsed >= period) {
        entry.elapsed = std::fmod(entry.elapsed, period);
      }
    }
  }
}

bool UiaPlayer::IsPlaying(const UiaAnimation* animation) const {
  const Entry* entry = FirstEntry(animation);
  // Entries never hold null, so a null argument finds no entry and leaves here, before the
  // dereference below.
  if (!entry || entry->held) return false;
  if (entry->loop) return true;
  return static_cast<float>(animation->frameCount) > entry->elapsed * 60.0f * entry->speed;
}

bool UiaPlayer::AnyPlaying() const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return IsPlaying(e.animation); });
}

float UiaPlayer::CurrentFrame(const UiaAnimation* animation) const {
  return IsPlaying(animation) ? FrameOf(*FirstEntry(animation)) : -1.0f;
}

void UiaPlayer::Apply(UifInstanceBase& instance) {
  const UifModel* model = instance.Model();
  if (!model) return;
  for (const Entry& entry : entries_) {
    const float frame = FrameOf(entry);
    for (const UiaGroup& group : entry.animation->groups) {
      samples_.resize(group.tracks.size());
      // Sampled once per group, since the same values go to every node and vertex group with this
      // key. samples_ runs parallel to group.tracks.
      for (std::size_t t = 0; t < group.tracks.size(); ++t) samples_[t] = group.tracks[t].Sample(frame);

      for (const std::int32_t nodeIndex : instance.NodesByKey(group.key)) {
        UifNodeOverrides* state = instance.Overrides(nodeIndex);
        if (!state) continue;
        for (std::size_t t = 0; t < group.tracks.size(); ++t) {
          const glm::vec4& v = samples_[t];
          switch (group.tracks[t].key) {
            case kUiaScale:
              // Components that the track lacks were filled with 0, so a two-component scale track
              // sets z to 0.
              state->scale = glm::vec3(v);
              state->scaleSet = true;
              break;
            case kUiaColour:
              state->colour = v;
              state->colourSet = true;
              break;
            case kUiaTranslation:
              state->translation = glm::vec3(v);
              state->translationSet = true;
              break;
            default: {
              const int slot = AnimationParameterSlot(group.tracks[t].key);
              if (slot < 0) break;
              // The first parameter written copies the model's own values, so slots without a
              // track keep them. The flag stops a second copy, which would wipe slots already
              // written by earlier tracks or entries.
              if (!state->paramsSet) {
                if (static_cast<std::size_t>(nodeIndex) < model->nodes.size()) state->params = model->nodes[nodeIndex].params;
                state->paramsSet = true;
              }
              state->params[slot] = v.x;
              break;
            }
          }
        }
      }

      // Vertex groups take translation tracks only, and only x and y. Targets are appended, not
      // overwritten: two entries that move one group leave two targets, in start order.
      for (const UifGroupRef& ref : instance.VertexGroupsByKey(group.key)) {
        UifNodeOverrides* state = instance.Overrides(ref.node);
        if (!state) continue;
        for (std::size_t t = 0; t < group.tracks.size(); ++t) {
          if (group.tracks[t].key == kUiaTranslation) {
            state->vertexGroupTargets.push_back({ref.group, glm::vec2(samples_[t].x, samples_[t].y)});
          }
        }
      }
    }
  }
}

}  // namespace hv::ui
