// The game's tuning tables that the scripts hand over: the player's move
// speed rates and camera limits, the hand-held light, and per-floor exposure
// and bloom rows.
//
// The scripts pass one Lua table (the script call "ReloadParameterTables");
// LoadFromLua copies the known fields out of it. A field that is missing or
// not a number keeps the value held before, rows loaded earlier stay, and a
// Lua error raised while reading (a table whose metamethods fail) leaves the
// record as it was.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct lua_State;

namespace hv::game {

// The 14 values of one lighting row, in this order.
enum LightingField : int {
  kMinExposure,
  kMaxExposure,
  kExposureCompensation,
  kKeyValue,
  kAddExpComp0,
  kAddExpComp1,
  kAddExpComp2,
  kAddExpCompEv0,
  kAddExpCompEv1,
  kAddExpCompEv2,
  kBloomWeight,
  kBloomBrightnessExtraction,
  kBloomSize,
  kShutterSpeed,
  kLightingFieldCount,
};

using LightingRowValues = std::array<float, kLightingFieldCount>;

// Row names in index order 0 to 14.
inline constexpr std::array<std::string_view, 15> kLightingRowNames = {
    "f000", "f005", "f010", "f020", "f030", "f040", "f050", "f060",
    "f070", "f080", "f090", "f100", "f110", "f120", "f160",
};

// The values a row takes for keys its table leaves out.
LightingRowValues DefaultLightingRow();

struct ParameterTables {
  // playerParameter.action.moveSpeedRate
  float frontMin = 0, frontMax = 0;
  float leftMin = 0, leftMax = 0;
  float rightMin = 0, rightMax = 0;
  float backMin = 0, backMax = 0;
  // playerParameter.camera
  float focalLength = 0;
  float rotVelMaxX = 0;
  float rotVelMaxY = 0;
  float rotInterpHalfLife = 0;
  // handyLightParameter
  float innerRange = 0;
  float outerRange = 0;
  float colorR = 0, colorG = 0, colorB = 0;
  float temperature = 0;
  float lumen = 0;
  float lightSize = 0;
  float umbraAngle = 0;
  float penumbraAngle = 0;
  float attenuationExponent = 0;
  float dimmer = 0;
  float powerScale = 0;
  // lightingParameter.<row name>
  std::map<std::string, LightingRowValues, std::less<>> lightingRows;
  bool loaded = false;

  // Applies the table at stack index `index` of `L` (the stack is left as it
  // was). False, changing nothing and logging nothing, when the value there
  // is not a table; false with the Lua error in the log, changing nothing,
  // when reading the table raises one. True otherwise, after the summary line.
  bool LoadFromLua(lua_State* L, int index);

  // The 14 values of row `index` (0 to 14), or null when the index is past
  // the last row or that row was never loaded.
  const float* LightingRow(int index) const;
};

// Registry key of debug.traceback in a restricted state.
inline constexpr const char* kTracebackRegistryKey = "hv.traceback";

// Opens the libraries of a restricted Lua state: the base library without
// dofile, loadfile and newproxy (no script can make a finalizer), with load and loadstring taking script text only
// (precompiled chunks refused), and the table, string and math libraries.
// The debug table is not a global; its traceback stays in the registry
// under kTracebackRegistryKey. Raises a Lua error only when memory runs out.
void OpenRestrictedLibraries(lua_State* L);

// Runs a parameter script in a Lua state of its own that holds only the base
// (without its file and chunk loaders), table, string and math libraries and
// the call "ReloadParameterTables", which applies its first argument to
// `tables`. Only text chunks run. False, with the reason in the log, when the
// script does not compile or fails; tables applied before a failure stay.
bool RunParameterScript(ParameterTables& tables, std::string_view script, std::string_view chunkName);

}  // namespace hv::game
