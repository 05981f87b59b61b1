// Stand-ins for the console engine's script calls that this game does not
// carry out: each logs its call at debug level and returns nothing, so the
// game's scripts run through to the calls that matter. The script API set up
// after them replaces the ones it implements.
#include "game/scripts/script_stubs.h"

#include <array>
#include <string>

#include "formats/params/lua_api.h"

#include "core/log.h"

namespace hv::game {

namespace {

// One script function by table and name. Both go to Lua as C strings, so they must end in a zero
// byte, as the literals below do.
struct StubRow {
  const char* table;
  const char* function;
};

// The count is part of the type and has to follow the rows: too many rows do not compile, while
// too few leave entries with null pointers that InstallScriptStubs would still walk through. Rows
// such as GameObject.SendCommand stay in the list although RegisterGameApi replaces them later.
// Taking out a row that nothing replaces makes that name nil, and a script calling it then stops
// with a Lua error.
constexpr std::array<StubRow, 154> kStubRows{{
    {"Zelk", "Log"},
    {"Zelk", "GetPlatformName"},
    {"Zelk", "SetActMode"},
    {"Zelk", "Error"},
    {"Zelk", "ExportSerializeInfo"},
    {"Zelk", "Require"},
    {"GameFloorLevel", "IsCurrentFloorName"},
    {"GameFloorLevel", "RelocateGimmicks"},
    {"GameFloorLevel", "GetLoopCount"},
    {"GameFloorLevel", "StartNazoTrueEnd"},
    {"GameFloorLevel", "SubFloorLevel"},
    {"GameFloorLevel", "SetFloorLevel"},
    {"GameFloorLevel", "AddFloorLevel"},
    {"GameFloorLevel", "GetFloorLevel"},
    {"GameFloorLevel", "SetFloorLevelAndName"},
    {"GameFloorLevel", "GoNextFloor"},
    {"GrRenderPlugin", "AddPlugin"},
    {"GrTools", "LoadShaderPack"},
    {"GrTools", "SetTerrainMaterialTexture"},
    {"GrTools", "SetEnablePackedSmallTextureStreaming"},
    {"GrTools", "SetEnableLnmForTerrainNormal"},
    {"GrTools", "SetEnableLnmForDecalNormal"},
    {"GrTools", "GetDeviceName"},
    {"GrTools", "FontSystemLoad"},
    {"GrTools", "AddExtraShaderPerfLua"},
    {"GrTools", "FontSystemInit"},
    {"GrTools", "SetDefaultTextureLoadPath"},
    {"GrTools", "SetReflectionTexture"},
    {"GrTools", "SetMaterialTexture"},
    {"GrTools", "SetMaterialParamBinary"},
    {"GrTools", "SetGen8RenderingMode"},
    {"GrTools", "SetupSystemShaderResources"},
    {"GameSystem", "SoundPostEvent"},
    {"GameSystem", "SoundPostEvent2D"},
    {"GameSystem", "StopBGM"},
    {"GameSystem", "IsPlayingBGM"},
    {"GameSystem", "CallBGM"},
    {"GameSystem", "PadEnable"},
    {"Geo", "GeoLuaSetDebugMaterialColor"},
    {"Geo", "GeoLuaSetDebugCollisionColor"},
    {"AssetConfiguration", "SetTargetDirectory"},
    {"AssetConfiguration", "GetConfigurationFromAssetManager"},
    {"AssetConfiguration", "SetDefaultTargetDirectory"},
    {"AssetConfiguration", "RegisterExtensionInfo"},
    {"AssetConfiguration", "SetDefaultCategory"},
    {"AssetConfiguration", "GetDefaultCategory"},
    {"AssetConfiguration", "SetLanguageGroupExtention"},
    {"AssetConfiguration", "SetGroupCurrentLanguage"},
    {"GameObject", "GetGameObjectId"},
    {"GameObject", "SendCommand"},
    {"QorvGameMainControl", "LoadStage"},
    {"QorvGameMainControl", "ChangeStageId"},
    {"QorvGameMainControl", "ActivateStage"},
    {"QorvGameMainControl", "UnloadStage"},
    {"QorvGameMainControl", "SetNextStageByPath"},
    {"QorvGameMainControl", "UnloadStageAll"},
    {"QorvGameMainControl", "GoToLocation"},
    {"QorvGameMainControl", "IsGuiEditor"},
    {"QorvGameMainControl", "StandbyStage"},
    {"QorvGameMainControl", "DeactivateStage"},
    {"QorvGameMainControl", "ChangeStageLabel"},
    {"Entity", "IsNull"},
    {"Pad", "RegisterButtonAssign"},
    {"Pad", "RegisterAxisAssign"},
    {"Pad", "ConfigDefaultAssigns"},
    {"Gimmick", "AddMotionPath"},
    {"Gimmick", "AddPartsPath"},
    {"GameController", "ChangeGameStep"},
    {"GameController", "SendMessage"},
    {"GameController", "VisibleControlSubtitle"},
    {"GameController", "StopFullScreenBlur"},
    {"GameController", "FinishEndingRestartGame"},
    {"GameController", "DisableOption"},
    {"GameController", "StartFullScreenBlur"},
    {"GameController", "GotoGameOver"},
    {"GameController", "GotoEnding"},
    {"GameController", "ResetGame"},
    {"GameController", "SaveGame"},
    {"FadeFunction", "SetFadeColor"},
    {"FadeFunction", "CallFadeOut"},
    {"FadeFunction", "FadeCustomSetting"},
    {"FadeFunction", "CallFadeIn"},
    {"FadeFunction", "InitFadeSetting"},
    {"FadeFunction", "CallStrongFadeOut"},
    {"FadeFunction", "IsFadeProcessing"},
    {"FadeFunction", "IsFadeOut"},
    {"DemoDaemon", "Play"},
    {"DemoDaemon", "SetDemoTransform"},
    {"DemoDaemon", "StopAll"},
    {"DemoDaemon", "IsDemoPlaying"},
    {"ZelkGameFrame", "SetGameFrameWaitType"},
    {"SoundDaemon", "RegisterAnimEvent"},
    {"SoundDaemon", "MakeLeftRightAnimEventPair"},
    {"SoundDaemon", "Create"},
    {"QuonEffectUtility", "EnableColorCorrectionLutControl"},
    {"QuonEffectUtility", "SetColorCorrectionLut"},
    {"SoundCoreDaemon", "SetAssetPath"},
    {"SoundCoreDaemon", "Create"},
    {"SoundCoreDaemon", "SetInterferenceRTPCName"},
    {"SoundCoreDaemon", "SetDopplerRTPCName"},
    {"SoundCoreDaemon", "SetRearParameter"},
    {"FxDaemon", "InitializeReserveObject"},
    {"FxDaemon", "Initialize"},
    {"EdGraphFactory", "CreateSetting"},
    {"EdGraphFactory", "AddSetting"},
    {"EdGraphFactory", "GetInstance"},
    {"EdGraphFactory", "DefaultSetting"},
    {"UiDaemon", "SetFontTypeTransTable"},
    {"UiDaemon", "GetInstance"},
    {"UiDaemon", "ClearDrawPriorityTable"},
    {"UiDaemon", "SetDrawPriorityTable"},
    {"UiDaemon", "SetPrefetchTextureTable"},
    {"NavWorldDaemon", "AddWorld"},
    {"NavWorldDaemon", "AddScene"},
    {"SubtitlesCommand", "SetVoiceLanguage"},
    {"SubtitlesCommand", "SetLanguage"},
    {"FxSystemConfig", "SetLimitInstanceMemorySize"},
    {"FxSystemConfig", "SetLimitInstanceMemoryDefaultSize"},
    {"SubtitlesDaemon", "SetDefaultVoiceLanguage"},
    {"SubtitlesDaemon", "GetDefaultVoiceLanguage"},
    {"EdDemoEditBlockController", "AddToolsBlockPath"},
    {"Preference", "GetPreferenceEntity"},
    {"EdAnimGraphControlAdapter", "GetInstance"},
    {"Editor", "Setting"},
    {"Editor", "GetInstance"},
    {"PhDaemon", "SetMemorySize"},
    {"PhDaemon", "SetMaxRigidBodyNum"},
    {"Script", "LoadLibrary"},
    {"EdPreview", "GetManager"},
    {"QorvDemo", "Skip"},
    {"QorvNazoManager", "SetCondition"},
    {"QorvNazoManager", "SetState"},
    {"DemoDummyFloorLevel", "IsMyFloor_FloorName"},
    {"PathMapper", "Add"},
    {"EditableBlockPackage", "RegisterPackageExtensionInfo"},
    {"CameraPriority", "RegisterPriorities"},
    {"CameraSelector", "SetMainInstance"},
    {"Pad2", "Init"},
    {"ReplayService", "Boot"},
    {"NtDaemon", "Create"},
    {"ZelkTestLuaActor", "ExecGlobal"},
    {"MiniPerfView", "SetEnable"},
    {"BlockSizeView", "SetEnable"},
    {"ZelkFadeIo", "Create"},
    {"GsRouteDataNodeEvent", "SetEventDefinitionPath"},
    {"GsRouteDataEdgeEvent", "SetEventDefinitionPath"},
    {"QorvLightCapture", "InitInstance"},
    {"QorvParameter", "ReloadParameterTables"},
    {"EdGraphAdapter", "Setting"},
    {"DataCluster", "GetActorsByClassName"},
    {"DataActor", "GetActorsByClassName"},
    {"QorvGameStatus", "RegisterGameFlags"},
    {"QorvGameStatus", "GetGameFlag"},
    {"QorvGameStatus", "SetGameFlag"},
}};

}  // namespace

// One C function stands behind all the rows; the two upvalues bound to each closure tell it which
// name was called. Since it returns no value, a script sees nil: a condition on the result takes
// the false branch, but arithmetic on it, such as GetFloorLevel() + 1, raises an error in the
// script. A function whose result matters to a script therefore needs a real implementation in the
// script API.
int ScriptStub(lua_State* L) {
  // With the log silenced the line is not even built.
  if (LogSilenced()) return 0;
  // Upvalue 1 is the table and 2 the function, in the order InstallScriptStubs pushes them. The
  // pointers belong to Lua and stay valid during the call because the running closure holds both
  // strings.
  const char* table = lua_tostring(L, lua_upvalueindex(1));
  const char* function = lua_tostring(L, lua_upvalueindex(2));
  // lua_tostring gives null when the upvalue is no string, and building a string_view from a null
  // pointer is undefined, so this test precedes the comparison below.
  if (!table || !function) return 0;
  // Zelk.Log is called everywhere; its stand-in stays silent.
  if (std::string_view(table) == "Zelk" && std::string_view(function) == "Log") return 0;
  // Joins the arguments as a script would write them: SendMessage("a", {}) of GameController logs
  // "lua stub GameController.SendMessage(a, {table})", and a call without arguments logs empty
  // brackets.
  std::string arguments;
  const int top = lua_gettop(L);
  for (int i = 1; i <= top; ++i) {
    if (i > 1) arguments += ", ";
    // A table is shown by a fixed word, its contents left out, which keeps the line short. The
    // explicit std::string gives both branches of the conditional the same type.
    arguments += lua_istable(L, i) ? std::string("{table}") : LuaState::ValueToString(L, i);
  }
  LogDebug("lua stub {}.{}({})", table, function, arguments);
  return 0;
}

std::size_t ScriptStubCount() { return kStubRows.size(); }

// Must run before RegisterGameApi on the same state, as a stub set later would take the place of
// the real function. Without a Lua state it does nothing. Each round of the loop leaves the stack
// as it found it, so the number of rows does not matter to the stack's size.
void InstallScriptStubs(LuaState& lua) {
  lua_State* L = lua.L();
  if (!L) return;
  for (const StubRow& row : kStubRows) {
    // The table stays at the bottom of this round's values. Above it come the key and the two
    // upvalues; lua_pushcclosure takes both upvalues off and pushes the closure, which leaves
    // table, key, closure, with the table at -3 for lua_rawset.
    lua.PushGlobalTable(row.table);
    // The function's name is pushed twice in this round: here as the key in the table, and below
    // as the closure's second upvalue.
    lua_pushstring(L, row.function);
    lua_pushstring(L, row.table);
    lua_pushstring(L, row.function);
    lua_pushcclosure(L, ScriptStub, 2);
    // Takes the key and the closure off the stack and stores them without running a __newindex
    // metamethod, so just the table is left to pop.
    lua_rawset(L, -3);
    lua_pop(L, 1);
  }
  // A number and not a function, so it cannot be a row of the list. Scripts can read it even
  // before RegisterGameApi sets the same value again.
  lua.SetNumberField("GameObject", "NULL_ID", 65535);
}

}  // namespace hv::game
