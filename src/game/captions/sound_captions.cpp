#include "game/captions/sound_captions.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/log.h"
#include "platform/env.h"

namespace hv::game {
namespace {

using Caption = SoundCaptions::Caption;

// One row per event; rows of one key share every column but the event.
constexpr Caption kCaptions[] = {
    {0xBA6F9BBE, nullptr, "pc_cap_baby_laugh", false, 4.0f, 1, 2},
    {0x8D85EE16, nullptr, "pc_cap_pulse", false, 6.0f, 0, 2},
    {0xDE941744, nullptr, "pc_cap_pulse_end", false, 3.0f, 0, 2},
    {0x70FEA2B2, "Play_tel_10_call", "pc_cap_phone", true, 4.0f, 1, 2},
    {0x0C683F5C, "Play_sfx_clock_bell", "pc_cap_bell", false, 4.0f, 1, 2},
    {0xF27DAC95, nullptr, "pc_cap_clear", false, 4.0f, 1, 2},
    {0x5252493F, nullptr, "pc_cap_low_tone", false, 3.0f, 1, 2},
    {0xA5FDFC86, nullptr, "pc_cap_gouge", false, 3.0f, 0, 2},
    {0xE4B855B2, nullptr, "pc_cap_photo", false, 3.0f, 1, 2},
    {0xD567DD28, "Play_bgm_herald01", "pc_cap_herald", false, 5.0f, 1, 2},
    {0xC910062E, "Play_voice_ene_breath_01", "pc_cap_nerith_breath", true, 4.0f, 1, 2},
    {0x9983E7F9, "Play_voice_ene_cry_f020", "pc_cap_nerith_cry", true, 4.0f, 1, 2},
    {0xAD52F3C2, "Play_voice_ene_cry_s_01", "pc_cap_nerith_cry", true, 4.0f, 1, 2},
    {0x0CB2A9B7, "Play_voice_ene_cry_l_01", "pc_cap_nerith_cry", true, 4.0f, 1, 2},
    {0x958C5411, "Play_voice_ene_laugh_01", "pc_cap_nerith_laugh", true, 4.0f, 1, 2},
    {0x7B136101, "Play_ene_fs_chase_01", "pc_cap_steps_fast", true, 3.0f, 1, 2},
    {0xB8D5B537, "Play_ene_fs_f040_01", "pc_cap_steps", true, 4.0f, 1, 2},
    {0xF9E2D015, "Play_ene_fs_f060_01", "pc_cap_steps", true, 4.0f, 1, 2},
    {0x52B9C804, "Play_ene_fs_f070_01", "pc_cap_steps", true, 4.0f, 1, 2},
    {0x848AAACE, "Play_man_fs_f100_01", "pc_cap_steps_heavy", true, 4.0f, 1, 2},
    {0xC35146B3, "Play_voice_f030_baby_cry_s_lp", "pc_cap_baby_cry", true, 4.0f, 1, 1},
    {0x3B0C4560, "Play_voice_f060_baby_cry_s_lp", "pc_cap_baby_cry", true, 4.0f, 1, 1},
    {0x33794C06, "Play_voice_f060_baby_cry_m_lp", "pc_cap_baby_cry", true, 4.0f, 1, 1},
    {0xA8F0DD81, "Play_voice_f060_baby_cry_l_lp", "pc_cap_baby_cry", true, 4.0f, 1, 1},
    {0xE4388725, "Play_voice_f070_baby_cry_m_lp", "pc_cap_baby_cry", true, 4.0f, 1, 1},
    {0x4EC0C30A, "Play_voice_f070_baby_cry_l_lp", "pc_cap_baby_cry", true, 4.0f, 1, 1},
    {0xD7A9224D, "Play_voice_f090_baby_cry_l", "pc_cap_baby_cry", true, 4.0f, 1, 1},
    {0x4B307DCC, "Play_voice_f090_baby_cry_l_lp", "pc_cap_baby_cry", true, 4.0f, 1, 1},
    {0xCDD941C6, "Play_voice_f080_baby_cry_s_lp", "pc_cap_baby_fridge", true, 4.0f, 1, 1},
    {0xF24E571D, "Play_sfx_door_struck_01", "pc_cap_knock", true, 3.0f, 1, 1},
    {0xF24E571E, "Play_sfx_door_struck_02", "pc_cap_knock", true, 3.0f, 1, 1},
    {0xDCA2AB1F, "Play_sfx_head_struck_01", "pc_cap_thud", true, 3.0f, 0, 1},
    {0xDCA2AB1C, "Play_sfx_head_struck_02", "pc_cap_thud", true, 3.0f, 0, 1},
    {0x22072942, "Play_sfx_door_hit_01", "pc_cap_door_rattle", false, 2.5f, 0, 1},
    {0xA4D5B591, "Play_sfx_door_open_01", "pc_cap_door_open", true, 2.5f, 0, 0},
    {0xA4D5B592, "Play_sfx_door_open_02", "pc_cap_door_open", true, 2.5f, 0, 0},
    {0xA4D5B593, "Play_sfx_door_open_03", "pc_cap_door_open", true, 2.5f, 0, 0},
    {0xA4D5B594, "Play_sfx_door_open_04", "pc_cap_door_open", true, 2.5f, 0, 0},
    {0xA4D5B595, "Play_sfx_door_open_05", "pc_cap_door_open", true, 2.5f, 0, 0},
    {0xA4D5B596, "Play_sfx_door_open_06", "pc_cap_door_open", true, 2.5f, 0, 0},
    {0xA4D5B597, "Play_sfx_door_open_07", "pc_cap_door_open", true, 2.5f, 0, 0},
    {0xF02CAD37, "Play_sfx_door_close_01", "pc_cap_door_slam", true, 2.5f, 0, 0},
    {0xF02CAD34, "Play_sfx_door_close_02", "pc_cap_door_slam", true, 2.5f, 0, 0},
    {0xF02CAD35, "Play_sfx_door_close_03", "pc_cap_door_slam", true, 2.5f, 0, 0},
    {0x715D933C, "Play_sfx_wood_dr_creak_l_01", "pc_cap_door_creak", true, 3.0f, 0, 0},
    {0x237160FD, "Play_sfx_wood_dr_creak_s_01", "pc_cap_door_creak", true, 3.0f, 0, 0},
    {0x0BAAD84D, "Play_sfx_windows_break", "pc_cap_window", true, 3.0f, 2, 2},
    {0xFA72BDCE, "Play_sfx_light_off_01", "pc_cap_lights_off", false, 2.5f, 0, 0},
    {0x700D6EC0, "Play_sfx_light_on_01", "pc_cap_lights_on", false, 2.5f, 0, 0},
    {0xF1A9F09A, "Play_sfx_heartbeat", "pc_cap_heartbeat", false, 4.0f, 0, 0},
    {0x82963C93, "Play_sfx_house_creak_01", "pc_cap_creak", false, 4.0f, 0, 0},
    {0x255ECF63, "Play_radio_noise_lp", "pc_cap_radio_static", true, 4.0f, 0, 0},
    {0x4810A725, "Play_sfx_bug_loop_01", "pc_cap_static", false, 4.0f, 0, 0},
    {0xF47A89AE, "HV_Hint_Soft_Notes", "pc_cap_soft_notes", false, 3.5f, 0, 2},
    {0xE1E78C4D, "HV_Hint_Soft_Heartbeat", "pc_cap_soft_heartbeat", false, 2.0f, 0, 2},
    {0xC84124F3, "HV_Hint_Sad_Note", "pc_cap_sad_note", false, 4.0f, 0, 2},
    {0xA39B3DC6, "HV_Intercom_Chime", "pc_cap_intercom_chime", true, 3.5f, 0, 1},
    {0xFD77BF98, "HV_Intercom_Hum", "pc_cap_intercom_hum", true, 4.0f, 0, 0},
    {0xB229B621, "HV_Intercom_Crackle", "pc_cap_intercom_crackle", true, 2.5f, 0, 1},
};

constexpr float kRumblePulse = 0.25f;

}  // namespace

std::span<const Caption> CaptionTable() { return kCaptions; }

const Caption* CaptionFor(std::uint32_t eventId) {
  for (const Caption& row : kCaptions) {
    if (row.eventId == eventId) return &row;
  }
  return nullptr;
}

std::uint8_t CaptionDirection(glm::vec3 listener, glm::vec3 forward, SoundPlace place) {
  float dx = place.x - listener.x;
  float dz = place.z - listener.z;
  const float distance = std::sqrt(dx * dx + dz * dz);
  if (!(distance >= 1.0f)) return kCaptionNoSide;
  float fx = forward.x;
  float fz = forward.z;
  const float length = std::sqrt(fx * fx + fz * fz);
  if (!(length >= 0.0001f)) return kCaptionNoSide;
  dx /= distance, dz /= distance;
  fx /= length, fz /= length;
  const float dot = dx * fx + dz * fz;
  if (dot >= 0.7071f) return kCaptionAhead;
  if (dot <= -0.7071f) return kCaptionBehind;
  return fx * dz - dx * fz >= 0.0f ? kCaptionRight : kCaptionLeft;
}

void SoundCaptions::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  if (on) {
    trace_ = EnvIsSet("HV_LOG_SOUND_POSTS");
  } else {
    trace_ = false;
    Clear();
  }
}

void SoundCaptions::Clear() {
  shown_.clear();
  rumbleTimer_ = 0.0f;
}

void SoundCaptions::Post(std::uint32_t eventId, SoundPlace place) {
  if (skipOnceId != 0 && skipOnceId == eventId) {
    skipOnceId = 0;
    return;
  }
  if (!enabled_) return;
  const Caption* row = CaptionFor(eventId);
  if (trace_) LogInfo("sound caption: post {:08X}{}", eventId, row ? " (has a caption)" : "");
  if (!row) return;
  const SoundPlace kept = row->hasPlace ? place : SoundPlace{};
  for (Shown& shown : shown_) {
    if (std::string_view(shown.caption->key) == row->key) {
      shown.caption = row;
      shown.elapsed = 0.0f;
      shown.place = kept;
      return;
    }
  }
  if (shown_.size() >= kMaxShown) {
    const auto lowest = std::min_element(shown_.begin(), shown_.end(), [](const Shown& a, const Shown& b) {
      return a.caption->priority < b.caption->priority;
    });
    if (row->priority < lowest->caption->priority) return;
    shown_.erase(lowest);
  }
  shown_.push_back(Shown{row, kept, kCaptionNoSide, 0.0f});
  LogInfo("sound caption: {} ({}){}", row->key, row->eventName ? row->eventName : "unnamed event",
          place.valid && row->hasPlace ? " with a place" : "");
  if (row->rumble != 0) {
    rumbleTimer_ = kRumblePulse;
    rumbleStrength_ = row->rumble == 1 ? 0.35f : 0.7f;
  }
}

void SoundCaptions::Update(float seconds, glm::vec3 listener, glm::vec3 forward) {
  for (Shown& shown : shown_) {
    shown.elapsed += seconds;
    shown.direction = shown.place.valid ? CaptionDirection(listener, forward, shown.place) : kCaptionNoSide;
  }
  std::erase_if(shown_, [](const Shown& s) { return s.elapsed >= s.caption->duration; });
}

float SoundCaptions::Opacity(const Shown& shown) {
  return std::clamp((shown.caption->duration - shown.elapsed) * 2.0f, 0.0f, 1.0f);
}

std::array<std::uint8_t, 2> SoundCaptions::Rumble(float seconds) {
  if (!(rumbleTimer_ > 0.0f)) return {0, 0};
  const float a = 4.0f * rumbleTimer_ * rumbleStrength_;
  rumbleTimer_ = std::max(0.0f, rumbleTimer_ - seconds);
  const std::uint8_t second = a > 1.0f ? 255 : (a > 0.0f ? static_cast<std::uint8_t>(a * 255.0f) : 0);
  const std::uint8_t first = rumbleStrength_ > 0.5f ? static_cast<std::uint8_t>(second / 3) : 0;
  return {first, second};
}

}  // namespace hv::game
