#include "game/save/progress_record.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/split_string.h"

namespace hv::game {

namespace {

// The number at the start of `text`; 0 when it does not start with one.
template <typename T>
T Leading(std::string_view text, int base = 10) {
  T value{};
  if constexpr (std::is_floating_point_v<T>) {
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) return T{};
  } else {
    if (std::from_chars(text.data(), text.data() + text.size(), value, base).ec != std::errc()) return T{};
  }
  return value;
}

std::int32_t Clamped(std::string_view text, std::int32_t low, std::int32_t high) {
  return std::clamp(Leading<std::int32_t>(text), low, high);
}

// A checkpoint's counters and wave are held to these: far beyond what a night
// reaches, far enough below the 32-bit limit that the rewards added to them
// (a few thousand points a wave, 20 per wave level) cannot overflow.
constexpr std::int32_t kMaxCheckpointCount = 1'000'000'000;
constexpr std::int32_t kMaxCheckpointWave = 1'000'000;

// The reload style of the armory's skins 1, 2 and 28.
constexpr std::uint32_t kReloadStyleSkin1 = 0, kReloadStyleSkin2 = 0, kReloadStyleSkin28 = 2;

}  // namespace

std::string SurvivalCheckpoint::ToCsv(const SurvivalCheckpoint& c) {
  if (c.wave <= 0) return {};
  std::string slots;
  for (std::size_t i = 0; i < c.slots.size(); ++i)
    slots += fmt::format("{}{}:{}:{}", i == 0 ? "" : "/", c.slots[i][0], c.slots[i][1], c.slots[i][2]);
  return fmt::format("{},{},{:.0f},{},{},{},{},{},{},{},{},{:.0f}", c.wave, slots, c.health,
                     c.levels.empty() ? std::string("-") : c.levels, c.counters[0], c.counters[1], c.counters[2],
                     c.counters[3], c.counters[4], c.counters[5], c.counters[6], c.extra);
}

SurvivalCheckpoint SurvivalCheckpoint::FromCsv(std::string_view text) {
  SurvivalCheckpoint c;
  const std::vector<std::string_view> fields = SplitString(text, ',');
  if (fields.size() < 12) return c;
  c.wave = Leading<std::int32_t>(fields[0]);
  const std::vector<std::string_view> slots = SplitString(fields[1], '/');
  for (std::size_t i = 0; i < std::min<std::size_t>(slots.size(), 6); ++i) {
    const std::vector<std::string_view> numbers = SplitString(slots[i], ':');
    for (std::size_t k = 0; k < std::min<std::size_t>(numbers.size(), 3); ++k)
      c.slots[i][k] = Leading<std::int32_t>(numbers[k]);
  }
  c.health = Leading<float>(fields[2]);
  c.levels = fields[3] == "-" ? std::string() : std::string(fields[3]);
  // The counters (flares, score, kills, ...) only grow during a night from
  // zero; held far below the 32-bit limit, so a night taken up from an edited
  // line can add to them without overflowing.
  for (std::size_t k = 0; k < 7; ++k) c.counters[k] = Clamped(fields[4 + k], 0, kMaxCheckpointCount);
  c.extra = Leading<float>(fields[11]);
  // "nan" and "inf" read as numbers; a health or time that is not finite
  // would leave the player unkillable and the fear meter stuck.
  if (c.wave < 2 || !std::isfinite(c.health) || c.health < 1.0f || !std::isfinite(c.extra))
    return SurvivalCheckpoint{};
  c.wave = std::min(c.wave, kMaxCheckpointWave);
  return c;
}

std::int32_t ProgressRecord::SkinInForce(std::size_t slot) const {
  const std::int32_t chosen = std::min(wskins[std::min<std::size_t>(slot, 5)], 63);
  if (chosen < 1) return 0;
  return (skins >> chosen) & 1u ? chosen : 0;
}

std::int32_t ProgressRecord::ReloadStyle(std::size_t slot, SkinStyle skinStyle) const {
  const std::int32_t worn = skinStyle(SkinInForce(slot));
  const std::int32_t choice = wreloads[std::min<std::size_t>(slot, 5)];
  if (choice <= 0) return worn;
  if (choice == 1) return 0;
  const std::int32_t style = std::min(choice - 1, 3);
  if ((reloads >> style) & 1u) return style;
  for (std::int32_t skin = 0; skin < 64; ++skin)
    if ((skin == 0 || ((skins >> skin) & 1u) != 0) && skinStyle(skin) == style) return style;
  return worn;
}

void ProgressRecord::ToLine(std::string& out) const {
  out = fmt::format(
      "score={}:{}:{}:{}:{};daily={}:{}:{};dwins={}:{}:{};unlocks={};finish={};torch={};credits={};skins={:x};"
      "torches={};wskins={}:{}:{}:{}:{}:{};reloads={};wreloads={}:{}:{}:{}:{}:{}",
      score[0], score[1], score[2], score[3], score[4], daily[0], daily[1], daily[2], dwins[0], dwins[1], dwins[2],
      unlocks, finish, torch, credits, skins | 1u, torches | 1u, wskins[0], wskins[1], wskins[2], wskins[3],
      wskins[4], wskins[5], reloads | 1u, wreloads[0], wreloads[1], wreloads[2], wreloads[3], wreloads[4],
      wreloads[5]);
  for (std::size_t n = 0; n < checkpoints.size(); ++n)
    if (checkpoints[n].wave > 0) out += fmt::format(";cp{}={}", n, SurvivalCheckpoint::ToCsv(checkpoints[n]));
}

void ProgressRecord::Parse(std::string_view line) {
  *this = ProgressRecord{};
  bool hadWskins = false;
  for (std::string_view item : SplitString(line, ';')) {
    const std::size_t eq = item.find('=');
    if (item.empty() || eq == std::string_view::npos) continue;
    const std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
    if (key == "score") {
      const auto pieces = SplitString(value, ':');
      for (std::size_t i = 0; i < std::min<std::size_t>(pieces.size(), 5); ++i) score[i] = Leading<std::int32_t>(pieces[i]);
    } else if (key == "daily" || key == "dwins") {
      const auto pieces = SplitString(value, ':');
      if (pieces.size() < 3) continue;
      auto& target = key == "daily" ? daily : dwins;
      for (std::size_t i = 0; i < 3; ++i) {
        target[i] = Leading<std::int32_t>(pieces[i]);
        if (key == "dwins") target[i] = std::max(target[i], 0);
        // The daily wins and streak grow by one a day: held like a
        // checkpoint's counters, so that an edited line cannot make them
        // overflow (the third is the last day's date).
        if (key == "dwins" && i < 2) target[i] = std::min(target[i], kMaxCheckpointCount);
      }
    } else if (key == "unlocks") {
      unlocks = Leading<std::uint32_t>(value);
    } else if (key == "finish") {
      finish = Leading<std::int32_t>(value);
    } else if (key == "torch") {
      torch = Clamped(value, 0, 4);
    } else if (key == "credits") {
      credits = std::max(Leading<std::int32_t>(value), 0);
    } else if (key == "skins") {
      skins = Leading<std::uint64_t>(value, 16) | 1u;
    } else if (key == "torches") {
      torches = Leading<std::uint32_t>(value) | 1u;
    } else if (key == "reloads") {
      reloads = Leading<std::uint32_t>(value) | 1u;
    } else if (key == "wskins" || key == "wreloads") {
      const auto pieces = SplitString(value, ':');
      auto& target = key == "wskins" ? wskins : wreloads;
      const std::int32_t high = key == "wskins" ? 63 : 4;
      for (std::size_t i = 0; i < std::min<std::size_t>(pieces.size(), 6); ++i) target[i] = Clamped(pieces[i], 0, high);
      if (key == "wskins") hadWskins = true;
    } else if (key.size() == 3 && key.starts_with("cp") && key[2] >= '0' && key[2] <= '4') {
      checkpoints[static_cast<std::size_t>(key[2] - '0')] = SurvivalCheckpoint::FromCsv(value);
    }
  }
  skins |= 1u;
  torches |= 1u;
  if (unlocks & 1u) {
    skins |= 0b11u;
    reloads |= 1u << kReloadStyleSkin1;
  }
  if (unlocks & 4u) {
    skins |= 1u << 2;
    reloads |= 1u << kReloadStyleSkin2;
  }
  if (unlocks & 8u) {
    skins |= std::uint64_t{1} << 28;
    reloads |= 1u << kReloadStyleSkin28;
  }
  if (unlocks & 2u) torches |= 1u << 1;
  if (unlocks & 16u) torches |= 1u << 2;
  if (!hadWskins && finish >= 1 && finish <= 3) {
    constexpr std::array<std::int32_t, 3> kFinishSkins{1, 2, 28};
    const std::int32_t skin = kFinishSkins[static_cast<std::size_t>(finish - 1)];
    if ((skins >> skin) & 1u) std::fill(wskins.begin() + 1, wskins.end(), skin);
  }
}

}  // namespace hv::game
