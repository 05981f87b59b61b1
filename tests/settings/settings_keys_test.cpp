// Checks over the key descriptions, written as loops over the table so that a
// new key is covered without a new test. Each failure names its key.
#include "settings/settings_keys.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"
#include "settings_fixtures.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

std::string NameOf(const SettingKey& key) { return std::string(key.section) + "." + std::string(key.name); }

Settings LoadText(const std::string& text) {
  IniValues values;
  ReadIniText(values, text);
  Settings s;
  ApplyIniValues(values, s);
  return s;
}

// A one-key hv.ini.
std::string OneLine(const SettingKey& key, std::string_view value) {
  return "[" + std::string(key.section) + "]\n" + std::string(key.name) + " = " + std::string(value) + "\n";
}

// Sets the field of `key` in `record` to a value other than its default that
// the load keeps as it is (inside the key's limit).
void SetOtherValue(const SettingKey& key, void* record) {
  const ReadLimit& l = key.limit;
  switch (key.field.type) {
    case KeyType::Int: {
      auto& v = FieldOf<std::int32_t>(key, record);
      switch (l.kind) {
        case LimitKind::OneWhenPositive:
          v = v > 0 ? 0 : 1;
          break;
        case LimitKind::ZeroOrRange:
          v = v == 0 ? static_cast<std::int32_t>(l.lo) : 0;
          break;
        case LimitKind::Anisotropy:
          v = v == 8 ? 16 : 8;
          break;
        case LimitKind::OlderUltra:
          v = v == 2 ? 4 : 2;  // 2, the older Ultra, is written as 5 and read back as 2
          break;
        case LimitKind::Range:
        case LimitKind::InRangeOrDefault:
          v = v + 1 <= static_cast<std::int32_t>(l.hi) ? v + 1 : v - 1;
          break;
        default:
          v += 7;
          break;
      }
      break;
    }
    case KeyType::Float: {
      auto& v = FieldOf<float>(key, record);
      const double lo = l.lo, hi = l.hi;
      for (const double candidate : {(lo + hi) / 2, lo + (hi - lo) / 4, hi}) {
        if (static_cast<float>(candidate) != v) {
          v = static_cast<float>(candidate);
          break;
        }
      }
      break;
    }
    case KeyType::Bool:
      FieldOf<bool>(key, record) = !FieldOf<bool>(key, record);
      break;
    case KeyType::Text:
      if (l.kind == LimitKind::Words) {
        auto& v = FieldOf<std::string>(key, record);
        const std::string_view words = l.words;
        const std::string_view first = words.substr(0, words.find(' '));
        const std::string_view rest = words.substr(first.size() + 1);
        v = std::string(v == first ? rest.substr(0, rest.find(' ')) : first);
      } else {
        FieldOf<std::string>(key, record) = "x \"y\" z";
      }
      break;
    case KeyType::Hex:
      FieldOf<std::uint32_t>(key, record) = 0xdeadbeefu;
      break;
    case KeyType::GyroOffsets:
      FieldOf<std::map<std::string, Settings::GyroOffset>>(key, record)["0300c82d"] = {0.01f, -0.02f, 0.003f};
      break;
    case KeyType::Switches:
      FieldOf<std::map<std::string, bool>>(key, record)["a mod"] = true;
      break;
    case KeyType::Bindings:
      FieldOf<std::map<std::string, std::string>>(key, record)["act"] = "key:E";
      break;
  }
}

TEST(SettingsKeys, EveryKeyIsSavedAndReadBack) {
  // The defaults as a file holds them (floats to six significant digits: the
  // dead zone's 26/255 comes back as 0.101961).
  const Settings base = LoadText(ComposeSettingsText(Settings()));
  for (const SettingKey& key : SettingsKeys()) {
    Settings expected = base;
    SetOtherValue(key, LoadRecord(expected, key.field.record));
    ASSERT_NE(expected, base) << NameOf(key) << " has no value other than its default";
    // The load copies [graphics] into the original pipeline's block.
    expected.originalGraphics = expected.graphics;
    EXPECT_EQ(LoadText(ComposeSettingsText(expected)), expected) << NameOf(key) << " does not come back";
  }
}

TEST(SettingsKeys, NoSectionNamesAKeyTwiceAndEachSectionStandsTogether) {
  std::set<std::pair<std::string_view, std::string_view>> seen;
  std::vector<std::string_view> runs;  // the sections in table order, one entry per run of keys
  for (const SettingKey& key : SettingsKeys()) {
    EXPECT_TRUE(seen.emplace(key.section, key.name).second) << NameOf(key) << " is described twice";
    if (runs.empty() || runs.back() != key.section) runs.push_back(key.section);
    if (key.IsOpenSection()) {
      EXPECT_EQ(std::count_if(SettingsKeys().begin(), SettingsKeys().end(),
                              [&](const SettingKey& k) { return k.section == key.section; }),
                1)
          << "[" << key.section << "] is open and holds described keys too";
    }
  }
  // The save writes a header where the section changes: a split section would be written twice.
  EXPECT_EQ(std::set<std::string_view>(runs.begin(), runs.end()).size(), runs.size())
      << "a section's keys do not stand together in the table";
}

// The default file was written once and is kept as it is; each of its lines
// reads back as the field of a fresh record.
TEST(SettingsKeys, EachKeysLineInTheDefaultFileReadsAsTheFreshRecordsField) {
  IniValues golden;
  ReadIniText(golden,
              test::ReadFileText(std::filesystem::path(HV_SOURCE_DIR) / "tests/fixtures/settings/default_hv.ini"));
  for (const SettingKey& key : SettingsKeys()) {
    if (key.IsOpenSection()) continue;
    ASSERT_TRUE(IsInFile(golden, key)) << NameOf(key) << " is not in the default file";
    Settings s;
    SetOtherValue(key, LoadRecord(s, key.field.record));
    IniValues one;
    const std::string full = NameOf(key);
    one[full] = golden.at(full);
    ApplyIniValues(one, s);
    void* field = LoadRecord(s, key.field.record);
    if (key.field.type == KeyType::Float) {
      // Floats are written to six significant digits.
      const Settings fresh;
      const float d = FieldOf<float>(key, SaveRecord(fresh, key.field.record));
      EXPECT_EQ(fmt::format("{:g}", FieldOf<float>(key, field)), fmt::format("{:g}", d)) << full;
      FieldOf<float>(key, field) = d;
    }
    EXPECT_EQ(s, Settings()) << full << " = " << golden.at(full) << " is not the record's default";
  }
}

// A float read as inf or nan never reaches the program: it takes the key's
// default (0, off, for the keys where 0 means off).
TEST(SettingsKeys, NoFloatKeyLoadsANonFiniteValue) {
  const Settings defaults;
  for (const SettingKey& key : SettingsKeys()) {
    if (key.field.type != KeyType::Float) continue;
    for (const char* text : {"nan", "inf", "-inf"}) {
      Settings s = LoadText(OneLine(key, text));
      const float v = FieldOf<float>(key, LoadRecord(s, key.field.record));
      const float expected =
          key.limit.kind == LimitKind::ZeroOrRange ? 0.0f : FieldOf<float>(key, SaveRecord(defaults, key.field.record));
      EXPECT_EQ(v, expected) << NameOf(key) << " = " << text;
    }
  }
}

// Every key with a range has it applied on load, whatever its timing.
TEST(SettingsKeys, EveryRangeHoldsValuesOutsideIt) {
  for (const SettingKey& key : SettingsKeys()) {
    const ReadLimit& l = key.limit;
    if (l.kind != LimitKind::Range && l.kind != LimitKind::FiniteRange && l.kind != LimitKind::ZeroOrRange &&
        l.kind != LimitKind::InRangeOrDefault) {
      continue;
    }
    const bool toDefault = l.kind == LimitKind::InRangeOrDefault;
    const Settings defaults;
    const auto check = [&](double written, double expected) {
      Settings s = LoadText(OneLine(key, fmt::format("{}", written)));
      const void* record = LoadRecord(s, key.field.record);
      const void* fresh = SaveRecord(defaults, key.field.record);
      if (key.field.type == KeyType::Int) {
        const std::int32_t want = toDefault ? FieldOf<std::int32_t>(key, fresh) : static_cast<std::int32_t>(expected);
        EXPECT_EQ(FieldOf<std::int32_t>(key, record), want) << NameOf(key) << " = " << written;
      } else {
        ASSERT_EQ(key.field.type, KeyType::Float) << NameOf(key);
        const float want = toDefault ? FieldOf<float>(key, fresh) : static_cast<float>(expected);
        EXPECT_EQ(FieldOf<float>(key, record), want) << NameOf(key) << " = " << written;
      }
    };
    check(l.hi + 1000, l.hi);
    // Below the range; for the keys where 0 and below mean off, just above 0.
    if (l.kind == LimitKind::ZeroOrRange) {
      check(l.lo / 2, l.lo);
    } else {
      check(l.lo - 1000, l.lo);
    }
  }
}

TEST(SettingsKeys, SharedNamesOfTheGraphicsSectionsAreDifferentKeys) {
  const SettingKey* percent = FindSettingKey("graphics", "bloom_strength");
  const SettingKey* factor = FindSettingKey("enhanced_graphics", "bloom_strength");
  ASSERT_NE(percent, nullptr);
  ASSERT_NE(factor, nullptr);
  EXPECT_EQ(percent->field.type, KeyType::Int);
  EXPECT_EQ(factor->field.type, KeyType::Float);
  GraphicsOptions block;
  EXPECT_EQ(&FieldOf<std::int32_t>(*percent, &block), &block.bloomPercent);
  EXPECT_EQ(&FieldOf<float>(*factor, &block), &block.bloomFactor);
  EXPECT_EQ(FindKeyOfField(KeyRecord::EnhancedBlock, &block, &block.bloomFactor), factor);
  EXPECT_EQ(FindKeyOfField(KeyRecord::OriginalBlock, &block, &block.bloomFactor), nullptr);
  EXPECT_EQ(FindSettingKey("display", "no_such_key"), nullptr);
}

// A player editing hv.ini by hand reads the survival levels off the comment:
// it names every level the key takes, each as the survival page calls it.
TEST(SettingsKeys, TheSurvivalDifficultyCommentNamesEveryLevelOfItsRange) {
  const SettingKey* key = FindSettingKey("game", "survival_difficulty");
  ASSERT_NE(key, nullptr);
  constexpr std::string_view kLevels[] = {"easy", "normal", "hard", "nightmare", "insanity"};
  ASSERT_EQ(key->limit.kind, LimitKind::Range);
  ASSERT_EQ(key->limit.lo, 0.0);
  // A new level needs its name here as in the comment.
  ASSERT_LT(key->limit.hi, static_cast<double>(std::size(kLevels)));
  // The comment's lines as one.
  std::string comment;
  for (char c : key->comment) comment += c == '\n' ? ' ' : c;
  for (int level = 0; level <= static_cast<int>(key->limit.hi); ++level) {
    const std::string named = fmt::format("{} {}", level, kLevels[level]);
    EXPECT_NE(comment.find(named), std::string::npos) << named << " in: " << key->comment;
  }
}

}  // namespace
}  // namespace hv
