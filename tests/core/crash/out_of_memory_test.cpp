// The out-of-memory message: which locale picks which text, the texts
// themselves, and when the box is shown, with the box, the memory headroom
// and the video driver replaced.
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "display/scoped_env.h"
#include "platform/sdl.h"
#include "core/crash/error_box.h"
#include "core/crash/out_of_memory.h"

namespace hv::test {
namespace {

// The one text compared word for word; the other languages are checked by a phrase of their own.
const std::string kEnglish =
    "The system has run out of memory. Close other programs or add swap space, then start Halvane again.";

// The text under exactly these locale variables (null: unset).
std::string TextUnder(const char* lcAll, const char* lcMessages, const char* lang) {
  // Lives until the return value has been built, so OutOfMemoryText reads the variables put in
  // place here.
  ScopedEnv env;
  // Null and "" are different inputs: "" leaves the variable set but empty, which the
  // EmptyLcAllIsPassedOver case needs.
  const auto put = [&](const char* name, const char* value) {
    if (value == nullptr) {
      env.Unset(name);
    } else {
      env.Set(name, value);
    }
  };
  // All three are written on each call, so the locale of the machine running the tests cannot
  // decide the result.
  put("LC_ALL", lcAll);
  put("LC_MESSAGES", lcMessages);
  put("LANG", lang);
  return OutOfMemoryText();
}

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool ValidUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // The lead byte gives the length and the top bits. C4 9B has one extra byte and yields 0x04
      // << 6 | 0x1B = 0x11B. Leads C0 and C1 could only start overlong forms, so they fall through
      // to the refusal, as do stray continuation bytes and F5 upwards.
      extra = 1;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // The last byte of the sequence sits at i + extra. A lone C4 gives 0 + 1 >= 1 and is refused
    // before the loop could read past the text.
    if (i + extra >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Needs the finished code point: ED A0 80 decodes to 0xD800, a surrogate, and F4 90 80 80 to
    // 0x110000, above the limit. Two-byte forms need no overlong check, because the smallest lead,
    // C2, already gives 0x80.
    if ((extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// ---------------------------------------------------------------- the texts

struct LocaleCase {
  const char* name;
  const char* lcAll;
  const char* lcMessages;
  const char* lang;
  const char* language;  // the representative locale whose text is expected
};
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.name; }

class OutOfMemoryLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(OutOfMemoryLocale, PicksTheLanguagesText) {
  const LocaleCase& c = GetParam();
  // Compares two results of the same function, so it would also pass if each locale gave English.
  // The test of the distinct texts below rules that out.
  EXPECT_EQ(TextUnder(c.lcAll, c.lcMessages, c.lang), TextUnder(nullptr, nullptr, c.language));
}

// The cases also fix the precedence LC_ALL, LC_MESSAGES, LANG. An empty LC_ALL lets the search go
// on, whereas "C" ends it with English even though LANG is German.
INSTANTIATE_TEST_SUITE_P(
    OutOfMemoryText, OutOfMemoryLocale,
    ::testing::Values(LocaleCase{"German", nullptr, nullptr, "de_DE.UTF-8", "de"},
                      LocaleCase{"BrazilianPortuguese", nullptr, nullptr, "pt_BR", "pt"},
                      LocaleCase{"EuropeanPortuguese", nullptr, nullptr, "pt_PT", "pt"},
                      LocaleCase{"SimplifiedChinese", nullptr, nullptr, "zh_CN", "zh"},
                      LocaleCase{"TraditionalChinese", nullptr, nullptr, "zh_TW", "zh"},
                      LocaleCase{"Arabic", nullptr, nullptr, "ar_EG", "ar"},
                      LocaleCase{"Ukrainian", nullptr, nullptr, "uk_UA", "uk"},
                      LocaleCase{"CanadianFrench", nullptr, nullptr, "fr_CA", "fr"},
                      LocaleCase{"DutchIsEnglish", nullptr, nullptr, "nl_NL", "en"},
                      LocaleCase{"C", nullptr, nullptr, "C", "en"},
                      LocaleCase{"Posix", nullptr, nullptr, "POSIX", "en"},
                      LocaleCase{"Unset", nullptr, nullptr, nullptr, "en"},
                      LocaleCase{"LcAllWinsOverLang", "ru_RU.UTF-8", nullptr, "de_DE.UTF-8", "ru"},
                      LocaleCase{"LcMessagesWinsOverLang", nullptr, "ja_JP.UTF-8", "de_DE.UTF-8", "ja"},
                      LocaleCase{"EmptyLcAllIsPassedOver", "", nullptr, "it_IT.UTF-8", "it"},
                      LocaleCase{"CAboveLangIsEnglish", "C", nullptr, "de_DE.UTF-8", "en"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutOfMemoryText, FourteenDistinctTextsNamingHalvane) {
  // Each language with a word or a script of its own that its text must hold.
  struct Row {
    const char* language;
    const char* holds;
  };
  const std::vector<Row> rows = {
      {"ar", "(swap)"},        {"zh", "内存"},        {"cs", "paměť"},    {"de", "Arbeitsspeicher"},
      {"es", "memoria"},       {"fr", "mémoire"},     {"it", "memoria"},  {"ja", "メモリ"},
      {"pl", "pamięci"},       {"pt", "memória"},     {"ru", "память"},   {"tr", "belleği"},
      {"uk", "пам’ять"},       {"en", "swap space"},
  };
  std::set<std::string> distinct;
  for (const Row& row : rows) {
    // XX is no real region, so the language part alone has to select the text.
    const std::string text = TextUnder(nullptr, nullptr, (std::string(row.language) + "_XX.UTF-8").c_str());
    EXPECT_TRUE(ValidUtf8(text)) << row.language;
    EXPECT_THAT(text, ::testing::HasSubstr("Halvane")) << row.language;
    EXPECT_THAT(text, ::testing::HasSubstr(row.holds)) << row.language;
    // The phrases cannot tell all languages apart, since Spanish and Italian share "memoria"; the
    // set shows that no two rows get the same text.
    distinct.insert(text);
  }
  EXPECT_EQ(distinct.size(), rows.size());
  EXPECT_EQ(TextUnder(nullptr, nullptr, "en_US.UTF-8"), kEnglish);
}

TEST(OutOfMemoryText, ValidUtf8CheckRefusesBrokenText) {
  // The checker above must itself catch what it is there for.
  EXPECT_TRUE(ValidUtf8("pam\xC4\x9B\xC5\xA5"));
  // In order: a cut-off sequence, an overlong form, a surrogate, a stray continuation byte and a
  // code point above U+10FFFF.
  for (const char* broken : {"\xC4", "\xC0\xAF", "\xED\xA0\x80", "a\x80", "\xF4\x90\x80\x80"}) {
    EXPECT_FALSE(ValidUtf8(broken)) << ::testing::PrintToString(std::string(broken));
  }
}

// ---------------------------------------------------------------- the box

struct Recorded {
  int headroomAsked = 0;
  int driverAsked = 0;
  std::vector<std::string> boxes;  // "flags|title|text"
  double headroomMb = 0.0;
  std::string driver;
};
// Global because the service lambdas capture nothing; they find the test's inputs and leave their
// records here.
Recorded g_recorded;

class OutOfMemoryBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears the counts and boxes of the previous test, so a test must set its headroom and driver
    // after SetUp.
    g_recorded = {};
    crash::ErrorBoxServices services;
    services.showBox = [](std::uint32_t flags, const std::string& title, const std::string& message) {
      g_recorded.boxes.push_back(std::to_string(flags) + "|" + title + "|" + message);
      return true;
    };
    services.headroom = [] {
      ++g_recorded.headroomAsked;
      // Both fields get the same figure, so a case has a single headroom value.
      return MemoryHeadroom{g_recorded.headroomMb, g_recorded.headroomMb};
    };
    services.videoDriver = [] {
      ++g_recorded.driverAsked;
      return g_recorded.driver;
    };
    crash::SetErrorBoxServicesForTesting(services);
  }
  // Takes the recording services out again, so they do not stay in place for later tests in this
  // process.
  void TearDown() override { crash::SetErrorBoxServicesForTesting({}); }
};

struct BoxCase {
  const char* name;
  const char* description;
  double headroomMb;
  const char* driver;
  bool asked;  // the headroom was asked for
  bool shown;
};
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

// Uses WithParamInterface because the fixture already derives from Test; TestWithParam would bring
// in a second Test base.
class OutOfMemoryBox : public OutOfMemoryBoxTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(OutOfMemoryBox, ShownOnlyWhenMemoryIsShortAndSomebodyCanSeeIt) {
  const BoxCase& c = GetParam();
  g_recorded.headroomMb = c.headroomMb;
  g_recorded.driver = c.driver;
  ScopedEnv env;
  // Stays in force to the end of the test, so the box and the expected text below are both made
  // under the French locale.
  env.Set("LC_ALL", "fr_FR.UTF-8");
  ShowOutOfMemoryBox(c.description);
  EXPECT_EQ(g_recorded.headroomAsked, c.asked ? 1 : 0);
  // The driver count is checked only for descriptions that are turned down at the start; the other
  // cases leave open how often it is asked.
  if (!c.asked) {
    EXPECT_EQ(g_recorded.driverAsked, 0);
  }
  if (c.shown) {
    EXPECT_THAT(g_recorded.boxes, ::testing::ElementsAre("16|Halvane|" + OutOfMemoryText()));
  } else {
    EXPECT_THAT(g_recorded.boxes, ::testing::IsEmpty());
  }
}

const char* const kBadAlloc = " (C++ std::bad_alloc: std::bad_alloc)";

// The limit is inclusive: 400 MB still shows the box and 401 does not. A headroom of 0 stands for
// unknown and counts as short. The last three cases are short of memory too, so only the driver
// name keeps their box away.
INSTANTIATE_TEST_SUITE_P(
    ShowOutOfMemoryBox, OutOfMemoryBox,
    ::testing::Values(BoxCase{"NotAnAllocationFailure", " (C++ std::runtime_error: x)", 100.0, "x11", false, false},
                      BoxCase{"NoDescription", "", 100.0, "x11", false, false},
                      BoxCase{"Headroom401", kBadAlloc, 401.0, "x11", true, false},
                      BoxCase{"Headroom400", kBadAlloc, 400.0, "x11", true, true},
                      BoxCase{"HeadroomUnknown", kBadAlloc, 0.0, "wayland", true, true},
                      BoxCase{"UndemangledTypeName", " (C++ St9bad_alloc)", 100.0, "x11", true, true},
                      BoxCase{"Offscreen", kBadAlloc, 100.0, "offscreen", true, false},
                      BoxCase{"Dummy", kBadAlloc, 100.0, "dummy", true, false},
                      BoxCase{"NoVideoDriver", kBadAlloc, 100.0, "", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// With the system's own video driver query: before SDL's video is up there
// is no driver, and under the dummy driver nobody could see a box.
TEST_F(OutOfMemoryBoxTest, SystemVideoDriverOfAHeadlessRunShowsNothing) {
  // Keeps the recording box and headroom from SetUp and replaces just the driver query.
  crash::ErrorBoxServices services = crash::CurrentErrorBoxServices();
  services.videoDriver = nullptr;
  crash::SetErrorBoxServicesForTesting(services);
  g_recorded.headroomMb = 100.0;
  ShowOutOfMemoryBox(kBadAlloc);
  // Shows that the description was accepted as an allocation failure, so the missing box is not
  // due to an early return.
  EXPECT_EQ(g_recorded.headroomAsked, 1);
  ScopedEnv env;
  // Has to precede Init, which is when SDL chooses its video driver.
  env.Set("SDL_VIDEODRIVER", "dummy");
  ASSERT_TRUE(sdl::Init(sdl::kInitVideo)) << sdl::GetError();
  // With another driver in use, the second call would not test the dummy case.
  EXPECT_EQ(sdl::CurrentVideoDriver(), "dummy");
  ShowOutOfMemoryBox(kBadAlloc);
  sdl::QuitSubSystem(sdl::kInitVideo);
  EXPECT_EQ(g_recorded.headroomAsked, 2);
  // Covers both calls, since nothing clears the record between them.
  EXPECT_THAT(g_recorded.boxes, ::testing::IsEmpty());
}

}  // namespace
}  // namespace hv::test
