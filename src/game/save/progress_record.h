// The survival mode's own profile record: the checkpoints a night can be taken
// up again from, best scores, the day's night and its wins, unlocks, the
// armory's money and the looks chosen per weapon. It lives as one line of
// text in hv.ini (game.survival_profile), not in the save slots:
//
//   score=s0:s1:s2:s3:s4;daily=d0:d1:d2;dwins=w0:w1:w2;unlocks=U;finish=F;
//   torch=T;credits=C;skins=K(hex);torches=H;wskins=k0:..:k5;reloads=R;
//   wreloads=r0:..:r5[;cpN=checkpoint]...
//
// with a checkpoint as twelve comma-separated fields: wave, six slots
// "a:b:c" joined by "/", health, levels ("-" for none), seven counters, extra.
// Parse never fails: unknown keys are ignored, bad numbers read as 0 and are
// then clamped, a malformed checkpoint falls back to the default (which is not
// written back). Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace hv::game {

struct SurvivalCheckpoint {
  std::int32_t wave = 0;  // present when above 0
  std::array<std::array<std::int32_t, 3>, 6> slots{};
  float health = 100.0f;
  std::string levels;  // hexadecimal digits, one per position
  std::array<std::int32_t, 7> counters{};
  float extra = 0.0f;

  // The twelve fields; empty when wave is 0 or less.
  static std::string ToCsv(const SurvivalCheckpoint& checkpoint);
  // The default checkpoint for fewer than 12 fields, a wave below 2, a
  // health below 1 or a health or time that is not finite. The counters are
  // clamped to 0..1e9 and the wave to at most 1e6.
  static SurvivalCheckpoint FromCsv(std::string_view text);
};

struct ProgressRecord {
  std::array<SurvivalCheckpoint, 5> checkpoints{};
  std::array<std::int32_t, 5> score{};
  std::array<std::int32_t, 3> daily{};
  std::array<std::int32_t, 3> dwins{};  // wins, streak, yyyymmdd of the last win
  std::uint32_t unlocks = 0;
  std::int32_t finish = 0;  // finish reward of older records (used without wskins)
  std::int32_t torch = 0;
  std::int32_t credits = 0;
  std::uint64_t skins = 1;
  std::array<std::int32_t, 6> wskins{};
  std::uint32_t torches = 1;
  std::uint32_t reloads = 1;
  std::array<std::int32_t, 6> wreloads{};

  // The skin weapon slot `slot` (0..5) wears: its chosen skin when owned (a
  // choice above 63 counts as 63), else 0.
  std::int32_t SkinInForce(std::size_t slot) const;
  // The reload style (0..3) weapon slot `slot` (0..5) reloads with. A chosen
  // style of 0 is the worn skin's own, 1 the standard style, 2 to 4 styles 1
  // to 3 and anything above 4 style 3; a chosen style is used only when it is
  // unlocked or skin 0 or an owned skin carries it, else the worn skin's.
  // `skinStyle` gives the reload style that comes with a skin 0..63.
  using SkinStyle = std::uint8_t (*)(std::int32_t skin);
  std::int32_t ReloadStyle(std::size_t slot, SkinStyle skinStyle) const;

  // Writes the whole line into `out`.
  void ToLine(std::string& out) const;
  // Resets to the defaults, then reads the line.
  void Parse(std::string_view line);
};

}  // namespace hv::game
