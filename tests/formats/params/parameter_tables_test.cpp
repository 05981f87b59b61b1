/*
 * Checks how Lua tables are merged into a ParameterTables record, and how a script run by
 * RunParameterScript hands such tables over. A fixture test writes its table as a Lua expression;
 * Load pushes the value, reads it into the record and pops it again. Tests about values that must
 * stay put fill the record with known numbers, copy it, and compare the two with Same after the
 * load. Tests that look for log text open the log on a scratch file before loading. The
 * ParameterScript tests need no fixture, because they pass script text and not a Lua state.
 */
#include "formats/params/parameter_tables.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include "formats/params/lua_api.h"

#include "core/log.h"
#include "support/common/scratch.h"

namespace hv::game {
namespace {

// Makes unique_ptr call lua_close, which also frees every object living in the state.
struct LuaDeleter {
  void operator()(lua_State* L) const { lua_close(L); }
};

class ParameterTablesTest : public ::testing::Test {
 protected:
  // The standard libraries are opened because some expressions call functions such as setmetatable
  // and error.
  ParameterTablesTest() : state_(luaL_newstate()) { luaL_openlibs(L()); }
  lua_State* L() { return state_.get(); }

  // Pushes the value of a Lua expression.
  void Push(const std::string& expression) {
    // Prefixing "return " turns an expression into a chunk that leaves its value on the stack. On
    // failure Lua leaves the message on top instead, and that is what gets printed. ASSERT_EQ
    // needs a function returning void, so Push can't return a status.
    ASSERT_EQ(luaL_dostring(L(), ("return " + expression).c_str()), 0) << lua_tostring(L(), -1);
  }

  // Loads a table expression into `tables`; the stack is checked to be
  // balanced.
  bool Load(ParameterTables& tables, const std::string& expression) {
    Push(expression);
    // Taken after the push, so the height includes the value itself: LoadFromLua must neither pop
    // its argument nor leave anything above it, whether it succeeds or fails.
    const int top = lua_gettop(L());
    const bool ok = tables.LoadFromLua(L(), -1);
    EXPECT_EQ(lua_gettop(L()), top);
    lua_pop(L(), 1);
    return ok;
  }

  // A record with every scalar set to a distinct value.
  static ParameterTables Filled() {
    ParameterTables t;
    float v = 1.0f;
    // Values count up from 1 in this order, so focalLength is 9, rotVelMaxX 10, rotInterpHalfLife
    // 12 and powerScale 25. The log test expects 10 and 12, so a reordering here changes its text.
    for (float* f : {&t.frontMin, &t.frontMax, &t.leftMin, &t.leftMax, &t.rightMin, &t.rightMax, &t.backMin,
                     &t.backMax, &t.focalLength, &t.rotVelMaxX, &t.rotVelMaxY, &t.rotInterpHalfLife,
                     &t.innerRange, &t.outerRange, &t.colorR, &t.colorG, &t.colorB, &t.temperature, &t.lumen,
                     &t.lightSize, &t.umbraAngle, &t.penumbraAngle, &t.attenuationExponent, &t.dimmer,
                     &t.powerScale}) {
      *f = v++;
    }
    // One row, so that changes to the map are noticed too; it is also the "1 lighting rows" of the
    // log test.
    t.lightingRows["f000"] = DefaultLightingRow();
    return t;
  }

  // Exact float comparison is right here because the values are copied, not computed. A scalar
  // added to the record has to be added both here and in Filled, or a stray change to it goes
  // unnoticed.
  static bool Same(const ParameterTables& a, const ParameterTables& b) {
    return a.frontMin == b.frontMin && a.frontMax == b.frontMax && a.leftMin == b.leftMin &&
           a.leftMax == b.leftMax && a.rightMin == b.rightMin && a.rightMax == b.rightMax &&
           a.backMin == b.backMin && a.backMax == b.backMax && a.focalLength == b.focalLength &&
           a.rotVelMaxX == b.rotVelMaxX && a.rotVelMaxY == b.rotVelMaxY &&
           a.rotInterpHalfLife == b.rotInterpHalfLife && a.innerRange == b.innerRange &&
           a.outerRange == b.outerRange && a.colorR == b.colorR && a.colorG == b.colorG && a.colorB == b.colorB &&
           a.temperature == b.temperature && a.lumen == b.lumen && a.lightSize == b.lightSize &&
           a.umbraAngle == b.umbraAngle && a.penumbraAngle == b.penumbraAngle &&
           a.attenuationExponent == b.attenuationExponent && a.dimmer == b.dimmer &&
           a.powerScale == b.powerScale && a.lightingRows == b.lightingRows && a.loaded == b.loaded;
  }

  std::unique_ptr<lua_State, LuaDeleter> state_;
};

TEST_F(ParameterTablesTest, NonTableChangesNothing) {
  ParameterTables t = Filled();
  const ParameterTables before = t;
  // Each string is a Lua expression, so the inner quotes in 'text' make it a Lua string. Same also
  // compares `loaded`, so a refused value must not touch that flag.
  for (const char* value : {"40", "'text'", "nil", "true"}) {
    EXPECT_FALSE(Load(t, value)) << value;
    EXPECT_TRUE(Same(t, before)) << value;
  }
}

TEST_F(ParameterTablesTest, OnlyTheGivenFieldChangesAndTheSummaryIsLogged) {
  test::ScratchDir dir;
  OpenLog(dir / "hv.log");
  ParameterTables t = Filled();
  ParameterTables want = t;
  want.focalLength = 40.0f;
  want.loaded = true;
  ASSERT_TRUE(Load(t, "{ playerParameter = { camera = { focalLength = 40 } } }"));
  EXPECT_TRUE(Same(t, want));
  const std::string log = test::ReadFileText(dir / "hv.log");
  // Only the focal length came from the table; 10 and 12 are the numbers from Filled. The line
  // therefore describes the record after the merge, not the table that was passed in.
  EXPECT_NE(log.find("parameters: player focal 40 rot 10 half life 12.0000, 1 lighting rows"), std::string::npos)
      << log;
}

TEST_F(ParameterTablesTest, EveryScalarReadsFromItsPath) {
  ParameterTables t;
  // The half life is written as a quoted string to show that numeric text is accepted as a number.
  // The fractions are powers of two, so they survive the conversion to float exactly.
  ASSERT_TRUE(Load(t, R"({
    playerParameter = {
      action = { moveSpeedRate = { front = { min = 1, max = 2 }, left = { min = 3, max = 4 },
                                   right = { min = 5, max = 6 }, back = { min = 7, max = 8 } } },
      camera = { focalLength = 9, rotVelMaxX = 10, rotVelMaxY = 11, rotInterpHalfLife = "0.125" } },
    handyLightParameter = { innerRange = 13, outerRange = 14, temperature = 15, lumen = 16, lightSize = 17,
      umbraAngle = 18, penumbraAngle = 19, attenuationExponent = 20, dimmer = 21, powerScale = 22,
      color = { r = 0.5, g = 0.25, b = 0.125 } } })"));
  // Must list the fields in the order of `want`. The colours come last, outside the run from 1 to
  // 22, in which 0.125 takes the place of 12.
  const float got[] = {t.frontMin, t.frontMax, t.leftMin, t.leftMax, t.rightMin, t.rightMax, t.backMin,
                       t.backMax, t.focalLength, t.rotVelMaxX, t.rotVelMaxY, t.rotInterpHalfLife,
                       t.innerRange, t.outerRange, t.temperature, t.lumen, t.lightSize, t.umbraAngle,
                       t.penumbraAngle, t.attenuationExponent, t.dimmer, t.powerScale, t.colorR, t.colorG,
                       t.colorB};
  const float want[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0.125f, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                        0.5f, 0.25f, 0.125f};
  for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(got[i], want[i]) << "field " << i;
  EXPECT_TRUE(t.loaded);
}

TEST_F(ParameterTablesTest, NonNumbersAndNonTablesKeepPreviousValues) {
  ParameterTables t = Filled();
  ParameterTables want = t;
  want.loaded = true;
  // Each entry has the wrong type for its place: text, a table or a boolean where a number
  // belongs, and a number or text where a table belongs. The load as a whole still succeeds and
  // sets `loaded`.
  ASSERT_TRUE(Load(t, R"({ playerParameter = { camera = { focalLength = "wide", rotVelMaxX = {} },
                           action = 5 },
                          handyLightParameter = { lumen = true, color = "red" },
                          lightingParameter = { f000 = 3 } })"));
  EXPECT_TRUE(Same(t, want));
}

TEST_F(ParameterTablesTest, ColorTableWithoutAChannelSetsItToOne) {
  ParameterTables t = Filled();
  ASSERT_TRUE(Load(t, "{ handyLightParameter = { color = { r = 0.5, b = 0.25 } } }"));
  EXPECT_EQ(t.colorR, 0.5f);
  // Filled had put 16 here. Unlike other missing scalars, a channel absent from a colour table
  // that is present does not keep its old value.
  EXPECT_EQ(t.colorG, 1.0f);
  EXPECT_EQ(t.colorB, 0.25f);
}

TEST_F(ParameterTablesTest, NewRowTakesDefaultsForMissingKeys) {
  ParameterTables t;
  ASSERT_TRUE(Load(t, "{ lightingParameter = { f050 = { keyValue = 0.5 } } }"));
  // Indexes follow the position in kLightingRowNames, not the number in the name: f050 is 6 and
  // f160 is 14.
  const float* row = t.LightingRow(6);
  ASSERT_NE(row, nullptr);
  const float want[] = {-10, 1, 0, 0.5f, -4.8f, -3.8f, -2.4f, 0, -3, -5, 1.2f, 3, 2, 0.035f};
  for (int i = 0; i < kLightingFieldCount; ++i) EXPECT_EQ(row[i], want[i]) << i;
  // 15 is one past the last row and -1 is below the first; 5 is in range but has no row. All three
  // give null, so callers must check the result.
  EXPECT_EQ(t.LightingRow(15), nullptr);
  EXPECT_EQ(t.LightingRow(-1), nullptr);
  EXPECT_EQ(t.LightingRow(5), nullptr);  // f040: never loaded
}

// For each of the 14 keys: a row that sets every other key keeps that one's
// default.
TEST_F(ParameterTablesTest, EachRowKeyFallsBackToItsOwnDefault) {
  const char* keys[kLightingFieldCount] = {
      "minExposure",    "maxExposure",    "exposureCompensation", "keyValue",  "addExpComp0",
      "addExpComp1",    "addExpComp2",    "addExpComp_Ev0",       "addExpComp_Ev1", "addExpComp_Ev2",
      "bloomWeight",    "bloomBrightnessExtraction", "bloomSize", "shutterSpeed"};
  const LightingRowValues defaults = DefaultLightingRow();
  for (int omit = 0; omit < kLightingFieldCount; ++omit) {
    std::string row = "{";
    for (int i = 0; i < kLightingFieldCount; ++i) {
      // The values 100 to 113 lie outside the range of the defaults, so a key stored in a
      // neighbour's slot can't pass by chance. Lua allows the trailing comma.
      if (i != omit) row += std::string(keys[i]) + " = " + std::to_string(100 + i) + ", ";
    }
    row += "}";
    ParameterTables t;
    ASSERT_TRUE(Load(t, "{ lightingParameter = { f160 = " + row + " } }"));
    const float* got = t.LightingRow(14);
    ASSERT_NE(got, nullptr);
    for (int i = 0; i < kLightingFieldCount; ++i) {
      EXPECT_EQ(got[i], i == omit ? defaults[i] : static_cast<float>(100 + i)) << keys[omit] << " / " << keys[i];
    }
  }
}

TEST_F(ParameterTablesTest, RowNamesMapToTheirIndexAndEarlierRowsStay) {
  ParameterTables t;
  for (std::size_t i = 0; i < kLightingRowNames.size(); ++i) {
    // Each load brings a single row, so the count of 15 afterwards proves that earlier rows are
    // kept. The row's own index is its keyValue, which shows up any mix-up of names.
    ASSERT_TRUE(Load(t, "{ lightingParameter = { " + std::string(kLightingRowNames[i]) +
                            " = { keyValue = " + std::to_string(i) + " } } }"));
  }
  ASSERT_EQ(t.lightingRows.size(), 15u);
  for (int i = 0; i < 15; ++i) {
    ASSERT_NE(t.LightingRow(i), nullptr) << i;
    EXPECT_EQ(t.LightingRow(i)[kKeyValue], static_cast<float>(i));
  }
  // Reloading a row replaces all its values: missing keys go back to defaults.
  ASSERT_TRUE(Load(t, "{ lightingParameter = { f000 = { bloomSize = 9 }, f999 = { keyValue = 1 } } }"));
  // Row 0 held 0 from the loop above; 1 is the default, not a leftover.
  EXPECT_EQ(t.LightingRow(0)[kKeyValue], 1.0f);
  EXPECT_EQ(t.LightingRow(0)[kBloomSize], 9.0f);
  EXPECT_EQ(t.lightingRows.size(), 15u);  // unknown row names are ignored
}

TEST_F(ParameterTablesTest, LuaErrorWhileReadingKeepsTheRecordAndIsLogged) {
  test::ScratchDir dir;
  OpenLog(dir / "hv.log");
  ParameterTables t = Filled();
  const ParameterTables before = t;
  // The camera is read (and would change) before the light's metatable fails.
  EXPECT_FALSE(Load(t, R"((function()
      local light = setmetatable({}, { __index = function(_, key) error("no field " .. key) end })
      return { playerParameter = { camera = { focalLength = 99 } }, handyLightParameter = light }
    end)())"));
  // The 99 already read must be dropped as well, so a load takes effect as a whole or not at all.
  // Load makes no protected call of its own, so LoadFromLua has to catch the error.
  EXPECT_TRUE(Same(t, before));
  const std::string log = test::ReadFileText(dir / "hv.log");
  EXPECT_NE(log.find("parameters: table not read:"), std::string::npos) << log;
  // The light table is empty, so its first lookup reaches __index and raises; innerRange is thus
  // the first light key read.
  EXPECT_NE(log.find("no field innerRange"), std::string::npos) << log;
}

TEST_F(ParameterTablesTest, NegativeAndPositiveStackIndexes) {
  ParameterTables t;
  Push("{ playerParameter = { camera = { rotVelMaxY = 3 } } }");
  // The stack now holds the table at 1 and the number at 2. So -2 and gettop - 1 both mean the
  // table, while -1 means the number.
  lua_pushnumber(L(), 7);
  EXPECT_TRUE(t.LoadFromLua(L(), -2));
  EXPECT_EQ(t.rotVelMaxY, 3.0f);
  EXPECT_FALSE(t.LoadFromLua(L(), -1));
  EXPECT_TRUE(t.LoadFromLua(L(), lua_gettop(L()) - 1));
  EXPECT_EQ(lua_gettop(L()), 2);
}

TEST(ParameterScript, AppliesTheTablesItHandsOver) {
  ParameterTables t;
  // Both names have four letters, which gives keyValue 4, and floor(40.7) gives 40. A failing
  // assert would raise and make the run return false. The refused call with 5 comes last, so the
  // checks below also show that it leaves the loaded values alone.
  ASSERT_TRUE(RunParameterScript(t, R"(
      local rows = {}
      for _, name in ipairs({ "f000", "f010" }) do rows[name] = { keyValue = string.len(name) } end
      local ok = ReloadParameterTables({ playerParameter = { camera = { focalLength = math.floor(40.7) } },
                                         lightingParameter = rows })
      assert(ok == true)
      assert(ReloadParameterTables(5) == false)
    )", "params.lua"));
  EXPECT_EQ(t.focalLength, 40.0f);
  EXPECT_TRUE(t.loaded);
  ASSERT_NE(t.LightingRow(2), nullptr);
  EXPECT_EQ(t.LightingRow(2)[kKeyValue], 4.0f);
}

TEST(ParameterScript, OnlyTextChunksAndTheNeededLibrariesExist) {
  // Calling or indexing a missing global raises a Lua error, so such a script fails just like a
  // syntax error or error(). The load calls are wrapped in assert because they report failure by
  // returning nil, not by raising.
  const char* scripts[] = {
      "io.open('/tmp/x', 'w')",      "os.exit(3)",         "require('x')",
      "dofile('/etc/passwd')",       "loadfile('/etc/passwd')", "assert(loadstring('\\27Lua'))",
      "assert(load(function() end))",        "debug.getinfo(1)",    "package.loadlib('a', 'b')",
      "this is not lua",             "error('stop')",
  };
  for (const char* script : scripts) {
    ParameterTables t;
    EXPECT_FALSE(RunParameterScript(t, script, "bad.lua")) << script;
  }
  // A compiled chunk is refused before Lua sees it.
  ParameterTables t;
  // The escape byte followed by "Lua" is the signature that opens a precompiled chunk. The lengths
  // are explicit because the padding consists of zero bytes, where a C string would end.
  const std::string compiled = std::string("\x1bLua\x51", 5) + std::string(20, '\0');
  EXPECT_FALSE(RunParameterScript(t, compiled, "compiled.lua"));
  EXPECT_FALSE(t.loaded);
}

}  // namespace
}  // namespace hv::game
