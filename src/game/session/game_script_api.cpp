/*
 * Binds the Lua script tables to the running session. RegisterSessionApi puts the game's address
 * in the Lua registry, and handlers that need the session fetch it again through GameFromRegistry,
 * so registration has to come first and the game has to outlive the scripts. Many handlers act at
 * once on the floors, the fade or the sound. Others, such as SaveGame and PadEnable, only leave a
 * request on the step controller for it to pick up later. Each handler returns the number of Lua
 * results it pushed.
 */
#include "game/session/game_script_api.h"

#include <cmath>
#include <optional>
#include <string>

#include "formats/params/lua_api.h"

#include "game/scripts/entity_bindings.h"
#include "game/scripts/script_api.h"
#include "game/session/game.h"
#include "game/session/game_debug.h"

namespace hv::game {

namespace {

constexpr const char* kGameKey = "hv.Game";

// The registry entry is dereferenced unchecked, so this may only run once RegisterSessionApi has
// stored the game.
Game& GameFromRegistry(lua_State* L) { return *static_cast<Game*>(RegistryPointer(L, kGameKey)); }

// The returned 1 is Lua's result count, not the value, so a handler can return this call directly.
int PushBool(lua_State* L, bool value) {
  lua_pushboolean(L, value ? 1 : 0);
  return 1;
}

// An optional integer argument: `fallback` for nil or none; a non-number
// raises the argument error.
int OptInt(lua_State* L, int index, int fallback) { return CheckedInt(luaL_optnumber(L, index, fallback)); }

// Nil or a missing argument gives the fallback; any other value that does not convert to a number
// raises a Lua error and the handler does not continue.
float OptSeconds(lua_State* L, int index, float fallback) {
  return static_cast<float>(luaL_optnumber(L, index, fallback));
}

// --- GameFloorLevel --------------------------------------------------------------

int IsCurrentFloorName(lua_State* L) {
  return PushBool(L, GameFromRegistry(L).floors->IsCurrentFloor(ArgString(L, 1)));
}

int GetLoopCount(lua_State* L) {
  lua_pushnumber(L, GameFromRegistry(L).floors->loop);
  return 1;
}

int SetFloorLevel(lua_State* L) {
  GameFromRegistry(L).floors->SetFloorLevel(ArgString(L, 1));
  return 0;
}

int SubFloorLevel(lua_State* L) {
  GameFromRegistry(L).floors->PreviousFloor();
  return 0;
}

int AddFloorLevel(lua_State* L) {
  GameFromRegistry(L).floors->AdvanceIndex();
  return 0;
}

int GetFloorLevel(lua_State* L) {
  lua_pushnumber(L, GameFromRegistry(L).floors->index);
  return 1;
}

int SetFloorLevelAndName(lua_State* L) {
  // The level is required, unlike the OptInt arguments: nil raises the argument error before the
  // floors are touched.
  const int level = CheckedInt(luaL_checknumber(L, 1));
  GameFromRegistry(L).floors->SetFloorName(level, ArgString(L, 2));
  return 0;
}

// Moves nothing and answers 0, so a script that uses the result still gets a number.
int RelocateGimmicks(lua_State* L) {
  lua_pushnumber(L, 0);
  return 1;
}

int GoNextFloor(lua_State* L) {
  GameFromRegistry(L).floors->GoNextFloor(true);
  return 0;
}

// The names on the left are what scripts call. The null row ends the table, so new rows go above
// it.
constexpr LuaState::FunctionEntry kFloorLevel[] = {
    {"IsCurrentFloorName", IsCurrentFloorName},
    {"GetLoopCount", GetLoopCount},
    {"SetFloorLevel", SetFloorLevel},
    {"SubFloorLevel", SubFloorLevel},
    {"AddFloorLevel", AddFloorLevel},
    {"GetFloorLevel", GetFloorLevel},
    {"SetFloorLevelAndName", SetFloorLevelAndName},
    {"RelocateGimmicks", RelocateGimmicks},
    {"GoNextFloor", GoNextFloor},
    {nullptr, nullptr},
};

// --- GameSystem --------------------------------------------------------------------

int SoundPostEvent(lua_State* L) {
  const std::string name = ArgString(L, 1);
  // Without a vector in argument 2 the position stays empty, and PlaySound posts the event with no
  // place, as SoundPostEvent2D does.
  const std::optional<glm::vec3> position = ReadVector(L, 2);
  GameFromRegistry(L).PlaySound(name, position);
  return 0;
}

int SoundPostEvent2D(lua_State* L) {
  GameFromRegistry(L).PlaySound(ArgString(L, 1));
  return 0;
}

int CallBgm(lua_State* L) {
  GameFromRegistry(L).CallBgm(ArgString(L, 1));
  return 0;
}

int StopBgm(lua_State* L) {
  GameFromRegistry(L).StopBgm(ArgString(L, 1));
  return 0;
}

int IsPlayingBgm(lua_State* L) { return PushBool(L, GameFromRegistry(L).IsBgmPlaying(ArgString(L, 1))); }

int PadEnable(lua_State* L) {
  // The value is only noted, with a flag that one is waiting; of two calls before it is taken, the
  // later wins. Lua truth applies: nil or no argument is false, but the number 0 is true.
  GameStepController& steps = *GameFromRegistry(L).steps;
  steps.padLockValue = lua_toboolean(L, 1) != 0;
  steps.padLockPending = true;
  return 0;
}

constexpr LuaState::FunctionEntry kGameSystem[] = {
    {"SoundPostEvent", SoundPostEvent}, {"SoundPostEvent2D", SoundPostEvent2D},
    {"CallBGM", CallBgm},               {"StopBGM", StopBgm},
    {"IsPlayingBGM", IsPlayingBgm},     {"PadEnable", PadEnable},
    {nullptr, nullptr},
};

// --- GameController ------------------------------------------------------------------

int ChangeGameStep(lua_State* L) {
  GameFromRegistry(L).steps->ChangeGameStep(ArgString(L, 1));
  return 0;
}

int SendMessage(lua_State* L) {
  GameFromRegistry(L).messages->PostController(ArgString(L, 1));
  return 0;
}

int VisibleControlSubtitle(lua_State* L) {
  const std::string name = ArgString(L, 1);
  GameFromRegistry(L).SetSubtitleVisible(name, lua_toboolean(L, 2) != 0);
  return 0;
}

int StartFullScreenBlur(lua_State* L) {
  GameFromRegistry(L).fade.fullScreenBlur = true;
  return 0;
}

int StopFullScreenBlur(lua_State* L) {
  GameFromRegistry(L).fade.fullScreenBlur = false;
  return 0;
}

int FinishEndingRestartGame(lua_State* L) {
  GameFromRegistry(L).steps->FinishEndingRestart();
  return 0;
}

// Raises the request only; no call in these tables takes it back.
int DisableOption(lua_State* L) {
  GameFromRegistry(L).steps->pauseBlockRequested = true;
  return 0;
}

// A Lua C function receives nothing but the state, so the step number is a template argument and
// each table row gets its own function: GotoGameOver sets step 16, ResetGame 17 and GotoEnding 21.
template <int kStep>
int GoToStep(lua_State* L) {
  GameFromRegistry(L).steps->SetStep(kStep);
  return 0;
}

// No save is written inside the script call. The flag waits for the step controller, so several
// calls before it is served make one save, and Game::SaveAtProgramEnd handles a flag still set
// when the program closes.
int SaveGame(lua_State* L) {
  GameFromRegistry(L).steps->saveRequested = true;
  return 0;
}

constexpr LuaState::FunctionEntry kGameController[] = {
    {"ChangeGameStep", ChangeGameStep},
    {"SendMessage", SendMessage},
    {"VisibleControlSubtitle", VisibleControlSubtitle},
    {"StartFullScreenBlur", StartFullScreenBlur},
    {"StopFullScreenBlur", StopFullScreenBlur},
    {"FinishEndingRestartGame", FinishEndingRestartGame},
    {"DisableOption", DisableOption},
    {"GotoGameOver", GoToStep<16>},
    {"GotoEnding", GoToStep<21>},
    {"ResetGame", GoToStep<17>},
    {"SaveGame", SaveGame},
    {nullptr, nullptr},
};

// --- FadeFunction ----------------------------------------------------------------------

ScreenFade& Fade(lua_State* L) { return GameFromRegistry(L).fade; }

int SetFadeColor(lua_State* L) {
  // Missing channels count as 0 and a missing alpha as 255, so a call without arguments sets black
  // with full alpha.
  const int r = OptInt(L, 1, 0), g = OptInt(L, 2, 0), b = OptInt(L, 3, 0), a = OptInt(L, 4, 255);
  Fade(L).SetColor(r, g, b, a);
  return 0;
}

// A fade over argument 1's seconds, the fade's default time without it.
template <void (ScreenFade::*kStart)(float)>
int StartFade(lua_State* L) {
  // One body serves the three fade calls, with the ScreenFade method chosen in the table. The
  // default time is read at each call, so SetFadeTime affects fades started after it.
  ScreenFade& fade = Fade(L);
  (fade.*kStart)(OptSeconds(L, 1, fade.defaultTime));
  return 0;
}

int FadeCustomSetting(lua_State* L) {
  const int low = OptInt(L, 1, 0), high = OptInt(L, 2, 0);
  Fade(L).SetCustomRange(low, high);
  return 0;
}

int IsFadeProcessing(lua_State* L) {
  // Modes 1 and 2 count as a fade under way. Mode 3 is the one IsFadeOut reports, so the two
  // queries are never both true for the same mode.
  const int mode = Fade(L).mode;
  return PushBool(L, mode == 1 || mode == 2);
}

int IsFadeOut(lua_State* L) { return PushBool(L, Fade(L).mode == 3); }

int SetFadeTime(lua_State* L) {
  // A missing argument means 1 second, the same value ResetFadeTime sets, and not the time in
  // force before.
  const float seconds = OptSeconds(L, 1, 1.0f);
  // A time that is no finite number keeps the one before.
  if (std::isfinite(seconds)) Fade(L).defaultTime = seconds;
  return 0;
}

int ResetFadeTime(lua_State* L) {
  Fade(L).defaultTime = 1.0f;
  return 0;
}

int ResetFadeColor(lua_State* L) {
  // Written straight to the colour as fractions, where SetFadeColor passes whole numbers such as
  // 255 through SetColor.
  Fade(L).colour = {0.0f, 0.0f, 0.0f, 1.0f};
  return 0;
}

// A toggle, not a setter: the result is the new state, and a second call restores the first.
int FadeIgnore(lua_State* L) {
  ScreenFade& fade = Fade(L);
  fade.ignore = !fade.ignore;
  return PushBool(L, fade.ignore);
}

// Keeps InitFadeSetting and FadeSettingDump callable for scripts while changing nothing and
// returning no value.
int FadeSettingNothing(lua_State*) { return 0; }

constexpr LuaState::FunctionEntry kFadeFunction[] = {
    {"SetFadeColor", SetFadeColor},
    {"CallFadeOut", StartFade<&ScreenFade::FadeOut>},
    {"CallFadeIn", StartFade<&ScreenFade::FadeIn>},
    {"FadeCustomSetting", FadeCustomSetting},
    {"CallStrongFadeOut", StartFade<&ScreenFade::StrongFadeOut>},
    {"IsFadeProcessing", IsFadeProcessing},
    {"IsFadeOut", IsFadeOut},
    {"SetFadeTime", SetFadeTime},
    {"ResetFadeTime", ResetFadeTime},
    {"ResetFadeColor", ResetFadeColor},
    {"FadeIgnore", FadeIgnore},
    {"InitFadeSetting", FadeSettingNothing},
    {"FadeSettingDump", FadeSettingNothing},
    {nullptr, nullptr},
};

// --- QuonEffectUtility -------------------------------------------------------------------

int EnableColorCorrectionLutControl(lua_State* L) {
  Fade(L).colorCorrectionControl = lua_toboolean(L, 1) != 0;
  return 0;
}

int SetColorCorrectionLut(lua_State* L) {
  Fade(L).colorCorrectionTable = ArgString(L, 1);
  return 0;
}

constexpr LuaState::FunctionEntry kEffectUtility[] = {
    {"EnableColorCorrectionLutControl", EnableColorCorrectionLutControl},
    {"SetColorCorrectionLut", SetColorCorrectionLut},
    {nullptr, nullptr},
};

// --- QorvGameStatus ------------------------------------------------------------------------

int SetStatus(lua_State* L) {
  // Argument 2 picks the group and argument 1 the name inside it: Set("a", "b") puts "a" into
  // group "b". Indexing creates a group that is not there yet.
  const std::string name = ArgString(L, 1);
  GameFromRegistry(L).steps->statusGroups[ArgString(L, 2)].insert(name);
  return 0;
}

int ResetStatus(lua_State* L) {
  const std::string name = ArgString(L, 1);
  // Takes the arguments in the same order as Set; a name the group does not hold is left alone
  // without an error.
  GameFromRegistry(L).steps->statusGroups[ArgString(L, 2)].erase(name);
  return 0;
}

// --- HvDebug (the session's part) ---------------------------------------------

int DebugRaycastCall(lua_State* L) {
  // The argument defaults to 1.0 when the script gives none.
  DebugRaycast(GameFromRegistry(L), static_cast<float>(luaL_optnumber(L, 1, 1.0)));
  return 0;
}

int DumpCollisionCall(lua_State* L) {
  DumpCollision(GameFromRegistry(L), ArgString(L, 1));
  return 0;
}

int SurfaceCall(lua_State* L) {
  DebugSurface(GameFromRegistry(L));
  return 0;
}

constexpr LuaState::FunctionEntry kDebug[] = {
    {"Raycast", DebugRaycastCall}, {"DumpCollision", DumpCollisionCall}, {"Surface", SurfaceCall}, {nullptr, nullptr}};

constexpr LuaState::FunctionEntry kGameStatus[] = {{"Set", SetStatus}, {"Reset", ResetStatus}, {nullptr, nullptr}};

}  // namespace

void RegisterSessionApi(LuaState& lua, Game& game) {
  lua_State* L = lua.L();
  // Without a Lua state there is nothing to register, and the game is left untouched.
  if (!L) return;
  // Light userdata is the bare address: Lua neither owns nor frees the game, which must not move
  // or be destroyed while scripts can still call in. Setting the field pops the value, so the
  // stack ends as it began.
  lua_pushlightuserdata(L, &game);
  lua_setfield(L, LUA_REGISTRYINDEX, kGameKey);
  lua.RegisterFunctions("GameFloorLevel", kFloorLevel);
  lua.RegisterFunctions("GameSystem", kGameSystem);
  lua.RegisterFunctions("GameController", kGameController);
  lua.RegisterFunctions("FadeFunction", kFadeFunction);
  lua.RegisterFunctions("QuonEffectUtility", kEffectUtility);
  lua.RegisterFunctions("QorvGameStatus", kGameStatus);
  lua.RegisterFunctions("HvDebug", kDebug);
}

}  // namespace hv::game
