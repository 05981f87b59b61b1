// One description per hv.ini key: its section and name, the field that holds
// it, its type, the limit the load applies to it, the form it is written in
// and the comment lines written above it. The table of descriptions
// (settings_keys.cpp) is the only place a key is named; the load, the save
// and the graphics blocks walk it, and a PC page row names its key by its
// description (FindSettingKey), so its stored key, type and limit come from
// here.
//
// Order: the table lists the keys in the order of the file (the save's
// template). The load reads them in another order, given by each key's
// `LoadStep`: steps run in the order of the enum, and the keys of one step in
// table order.
//
// Defaults live only in the member initialisers of Settings, HdrColor and
// GraphicsOptions; where a limit falls back to "the default", it is the field
// of a fresh record.
#pragma once

#include <cassert>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "settings/ini.h"
#include "settings/settings.h"

namespace hv {

// The type of a key's field, which also decides how its value is read and written.
enum class KeyType : std::uint8_t {
  Int,          // int32, decimal
  Float,        // float, C's %g with six significant digits
  Bool,         // 0 or 1; "1", "on", "yes", "true" (any case) read as true
  Text,         // std::string, as held
  Hex,          // uint32 in lower-case hexadecimal, "0x" allowed when read
  GyroOffsets,  // a whole open section: controller GUID -> "x y z"
  Switches,     // a whole open section: name -> 0 or 1
  Bindings,     // a whole open section: name -> text; empty texts are not kept
};

namespace keys_detail {

// The hv.ini type of a field's C++ type; a field of another type cannot hold a key.
template <class T>
struct TypeOf;
template <>
struct TypeOf<std::int32_t> : std::integral_constant<KeyType, KeyType::Int> {};
template <>
struct TypeOf<float> : std::integral_constant<KeyType, KeyType::Float> {};
template <>
struct TypeOf<bool> : std::integral_constant<KeyType, KeyType::Bool> {};
template <>
struct TypeOf<std::string> : std::integral_constant<KeyType, KeyType::Text> {};
template <>
struct TypeOf<std::uint32_t> : std::integral_constant<KeyType, KeyType::Hex> {};
template <>
struct TypeOf<std::map<std::string, Settings::GyroOffset>> : std::integral_constant<KeyType, KeyType::GyroOffsets> {};
template <>
struct TypeOf<std::map<std::string, bool>> : std::integral_constant<KeyType, KeyType::Switches> {};
template <>
struct TypeOf<std::map<std::string, std::string>> : std::integral_constant<KeyType, KeyType::Bindings> {};

}  // namespace keys_detail

// The record a key's field lives in. The graphics sections describe a block
// (GraphicsOptions); which of the settings' three blocks a section reads or
// writes depends on the pipeline in use (see Settings::pipelineMode).
enum class KeyRecord : std::uint8_t {
  Settings,
  HdrColor,       // Settings::display.hdr_color
  OriginalBlock,  // [graphics]: the original pipeline's block
  EnhancedBlock,  // [enhanced_graphics]: the enhanced pipeline's block
};

// When the load reads a key. Steps run in this order, the keys of one step in
// table order; a key's warnings appear in that order.
enum class LoadStep : std::uint8_t {
  DisplayHead,  // [display] width to hdr_peak
  HdrColor,
  DisplayTail,  // [display] hdr_ui_white to render_scale
  Input,
  Network,
  Camera,
  Game,
  Crosshair,
  Audio,
  Voice,
  Upscaling,
  RayTracing,
  Graphics,  // followed by the upgrades of older [graphics] sections
  Vr,
  Progress,
  FastWalk,  // [extras] fast_walk
  AccessibilityGyro,
  Accessibility,  // the other [accessibility] keys, field_of_view last
  GyroBias,
  Ui,
  Extras,  // [extras] speedrun to livesplit_zeda
  Mods,
  Keys,
  // The late limits (LimitAt::End) apply here, then [graphics] is copied to
  // originalGraphics and [enhanced_graphics] is read.
  EnhancedGraphics,
};

// How the load holds a value to what the program accepts. A limit logs
// nothing, except where its kind says so.
enum class LimitKind : std::uint8_t {
  None,
  Range,             // held to lo..hi
  FiniteRange,       // not finite gives the default, else held to lo..hi
  OneWhenPositive,   // 1 when positive, else 0
  ZeroOrRange,       // 0 and below (and not finite) give 0 (off), others are held to lo..hi
  InRangeOrDefault,  // outside lo..hi gives the default
  Anisotropy,        // snapped to 0, 2, 4, 8 or 16: above 15 16, above 7 8, above 3 4, 2 or 3 2, else 0
  OlderUltra,        // 5 gives 2 (the older Ultra); else held to 0..4, and 2 gives 3 with an info line
  Words,             // a text that is none of `words` (separated by spaces) becomes the first of them
};

// When a limit applies: right after its key is read, or after every section
// but [enhanced_graphics] has been read (the older-version upgrades compare
// the values before these).
enum class LimitAt : std::uint8_t { Read, End };

struct ReadLimit {
  LimitKind kind = LimitKind::None;
  LimitAt at = LimitAt::End;
  double lo = 0.0;
  double hi = 0.0;
  std::string_view words;

  constexpr ReadLimit AtRead() const {
    ReadLimit l = *this;
    l.at = LimitAt::Read;
    return l;
  }
};

constexpr ReadLimit Range(double lo, double hi) { return {LimitKind::Range, LimitAt::End, lo, hi, {}}; }
constexpr ReadLimit FiniteRange(double lo, double hi) { return {LimitKind::FiniteRange, LimitAt::End, lo, hi, {}}; }
constexpr ReadLimit ZeroOrRange(double lo, double hi) { return {LimitKind::ZeroOrRange, LimitAt::End, lo, hi, {}}; }
constexpr ReadLimit InRangeOrDefault(double lo, double hi) {
  return {LimitKind::InRangeOrDefault, LimitAt::End, lo, hi, {}};
}
constexpr ReadLimit Words(std::string_view words) { return {LimitKind::Words, LimitAt::End, 0.0, 0.0, words}; }
inline constexpr ReadLimit kNoLimit{};
inline constexpr ReadLimit kOneWhenPositive{LimitKind::OneWhenPositive};
inline constexpr ReadLimit kAnisotropyLevels{LimitKind::Anisotropy};
inline constexpr ReadLimit kOlderUltra{LimitKind::OlderUltra};

// How a value is written when its type's plain form is not enough.
enum class WriteForm : std::uint8_t {
  Plain,
  Quoted,            // a text between double quotes
  Limited,           // held to its limit's range (an int)
  OlderUltraAsFive,  // the older Ultra (2) is written as 5
};

// Where a key's value lives: the field's type, its record, and the field's
// address inside that record (the record passed as void*, of the type that
// `record` names).
struct KeyField {
  KeyType type;
  KeyRecord record;
  void* (*at)(void* record);
};

struct SettingKey;

// Runs right after `key` is read (before its limit), for files of older
// versions (a key replaced or a value renamed since). Only keys of the
// settings record have one.
using OlderVersionRule = void (*)(const IniValues& values, const SettingKey& key, Settings& settings);

// "section.name" of every key fits in this many characters.
inline constexpr std::size_t kMaxFullKeyLength = 64;

struct SettingKey {
  std::string_view section;
  std::string_view name;  // empty for an open section, whose names come from the file
  KeyField field;
  LoadStep load;
  ReadLimit limit = kNoLimit;
  // Comment lines written above the key, each ending with a line feed; an
  // empty line stands for itself.
  std::string_view comment = {};
  WriteForm write = WriteForm::Plain;
  OlderVersionRule olderVersion = nullptr;

  bool IsOpenSection() const { return name.empty(); }
};

// Every description, in the order of the file.
std::span<const SettingKey> SettingsKeys();

// Indices into SettingsKeys() in the order the load reads the keys.
std::span<const std::uint16_t> SettingsKeysLoadOrder();

// The description of `name` in `section`; null when there is none.
const SettingKey* FindSettingKey(std::string_view section, std::string_view name);

// The description of the key whose field lives at `field` inside `record`, a
// record of the kind `kind`; null when no key is kept there.
const SettingKey* FindKeyOfField(KeyRecord kind, const void* record, const void* field);

// True when `values` (one read of hv.ini) hold `key`.
bool IsInFile(const IniValues& values, const SettingKey& key);

// The record of `key`'s field inside the settings as the load fills them
// ([graphics] into `graphics`, [enhanced_graphics] into `enhancedGraphics`)
// and as the save writes them (the blocks chosen by `pipelineMode`).
void* LoadRecord(Settings& settings, KeyRecord record);
const void* SaveRecord(const Settings& settings, KeyRecord record);

// The field of `key` in `record` (see KeyField), typed. `T` must be the
// field's type (std::int32_t for KeyType::Int, and so on).
template <class T>
T& FieldOf(const SettingKey& key, void* record) {
  assert(keys_detail::TypeOf<T>::value == key.field.type && "FieldOf: T is not the type of the key's field");
  return *static_cast<T*>(key.field.at(record));
}
template <class T>
const T& FieldOf(const SettingKey& key, const void* record) {
  assert(keys_detail::TypeOf<T>::value == key.field.type && "FieldOf: T is not the type of the key's field");
  // The accessor only works out an address; nothing is written through it here.
  return *static_cast<const T*>(key.field.at(const_cast<void*>(record)));
}

// Reads `key` from `values` into `record`, runs its older-version rule
// (`record` is then the settings record) and, when its limit applies on
// reading, the limit. An absent key leaves the field as it was.
void ReadSettingKey(const IniValues& values, const SettingKey& key, void* record);

// Applies `key`'s limit to its field in `record`, whatever its timing.
void LimitSettingKey(const SettingKey& key, void* record);

// Appends `key`'s comment and line (or for an open section the whole section
// body, header excluded) for the field in `record`.
void WriteSettingKey(std::string& out, const SettingKey& key, const void* record);

// True when `key` is an open section that holds no entry (it is then not written).
bool IsEmptyOpenSection(const SettingKey& key, const void* record);

namespace keys_detail {

template <class M>
struct MemberOf;
template <class T, class C>
struct MemberOf<T C::*> {
  using Class = C;
  using Type = T;
};

template <auto first, auto... rest>
struct Path {
  using Root = typename MemberOf<decltype(first)>::Class;
  static auto& At(Root& r) {
    if constexpr (sizeof...(rest) == 0) {
      return r.*first;
    } else {
      return Path<rest...>::At(r.*first);
    }
  }
  using Type = std::remove_reference_t<decltype(At(std::declval<Root&>()))>;
};

template <KeyRecord record, auto... path>
constexpr KeyField Field() {
  using P = Path<path...>;
  return {TypeOf<typename P::Type>::value, record,
          [](void* r) -> void* { return &P::At(*static_cast<typename P::Root*>(r)); }};
}

}  // namespace keys_detail

// A field of the settings record, by its path of members:
// InSettings<&Settings::display, &Settings::Display::width>().
template <auto... path>
constexpr KeyField InSettings() {
  static_assert(std::is_same_v<typename keys_detail::Path<path...>::Root, Settings>);
  return keys_detail::Field<KeyRecord::Settings, path...>();
}
// A field of the [hdr_color] block.
template <auto member>
constexpr KeyField InHdrColor() {
  return keys_detail::Field<KeyRecord::HdrColor, member>();
}
// A field of the block that [graphics] or [enhanced_graphics] holds.
template <auto member>
constexpr KeyField InOriginalBlock() {
  return keys_detail::Field<KeyRecord::OriginalBlock, member>();
}
template <auto member>
constexpr KeyField InEnhancedBlock() {
  return keys_detail::Field<KeyRecord::EnhancedBlock, member>();
}

}  // namespace hv
