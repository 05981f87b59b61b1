// Construction, initialisation and teardown of a game session.
#include "game/session/game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>

#include "core/log.h"
#include "game/animation/player_animator.h"
#include "game/scripts/random_seed.h"
#include "game/session/game_script_api.h"
#include "game/session/scrambled_entry.h"
#include "mods/lua/mod_lua.h"
#include "render/models/model_cache.h"
#include "render/scene/gpu_mesh.h"
#include "render/scene/scene_renderer.h"
#include "vfs/vfs.h"

namespace hv::game {

namespace {

constexpr std::string_view kResidentPackage = "/Assets/qorv/level/common/resident.fpk";
constexpr std::string_view kParameterScript = "as/qorv/level_asset/chara/parameter/QorvParameterTables.lua";
constexpr std::string_view kGimmickScript = "as/qorv/level_asset/chara/gimmick/QorvGimmickSetUp.lua";
constexpr std::string_view kMotionScript = "as/qorv/sound/scripts/motion/setup.lua";

// A cutscene's pose for the player or the view, when it is all finite: a
// NaN from a damaged cutscene file would keep the body or the view at NaN.
bool FinitePose(const glm::vec3& position, float yaw, float pitch = 0.0f) {
  return std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z) && std::isfinite(yaw) &&
         std::isfinite(pitch);
}

void ReadThirdOrbit(std::array<float, 4>& orbit) {
  const char* text = std::getenv("HV_THIRD_ORBIT");
  if (!text) return;
  float v[4] = {orbit[0], orbit[1], orbit[2], orbit[3]};
  const int scanned = std::sscanf(text, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]);
  for (int i = 0; i < scanned && i < 4; ++i) orbit[i] = v[i];
}

// The player parameter table before the scripts fill it.
void SetParameterDefaults(ParameterTables& p) {
  p.frontMin = 0.5f, p.frontMax = 1.0f;
  p.leftMin = 0.4f, p.leftMax = 0.75f;
  p.rightMin = 0.4f, p.rightMax = 0.75f;
  p.backMin = 0.25f, p.backMax = 0.5f;
  p.focalLength = 13.0f;
  p.rotVelMaxX = 108.75f;
  p.rotVelMaxY = 108.75f;
  p.rotInterpHalfLife = 1.0f / 30.0f;
  p.innerRange = 0.005f;
  p.outerRange = 5.0f;
  p.colorR = p.colorG = p.colorB = 1.0f;
  p.temperature = 5000.0f;
  p.lumen = 100.0f;
  p.lightSize = 0.05f;
  p.umbraAngle = 78.0f;
  p.penumbraAngle = 30.0f;
  p.attenuationExponent = 1.2f;
  p.dimmer = 0.1f;
  p.powerScale = 1.0f;
  p.loaded = false;
}

// Both separators count on every system: a save path written on Windows
// (C:\Users\...) names the same folder when read here.
bool IsSeparator(std::filesystem::path::value_type c) { return c == '/' || c == '\\'; }

}  // namespace

std::filesystem::path SaveFolderOf(const std::filesystem::path& savePath) {
  // The path's own characters: wstring() would throw on POSIX for bytes the
  // C library's locale cannot convert (a non-ASCII folder name).
  const std::filesystem::path::string_type& text = savePath.native();
  std::size_t end = text.size();
  while (end > 0 && !IsSeparator(text[end - 1])) --end;
  if (end == 0) return savePath.root_path();
  while (end > 0 && IsSeparator(text[end - 1])) --end;
  if (end == 0) return savePath.root_path();
  return std::filesystem::path(text.substr(0, end));
}

Game::Game(Vfs& fileSystem, ModelCache* modelCache)
    : vfs(fileSystem),
      models(modelCache),
      stages(std::make_unique<StageManager>(fileSystem, modelCache)),
      player(std::make_unique<PlayerController>()),
      objects(std::make_unique<GameObjects>(this)),
      floors(std::make_unique<FloorProgress>(this)),
      puzzles(std::make_unique<Nazo>()),
      steps(std::make_unique<GameStepController>(this)),
      messages(std::make_unique<MessageSystem>(this)),
      traps(std::make_unique<TrapSystem>(this)),
      demos(std::make_unique<DemoPlayer>(this, &fileSystem, modelCache)),
      scripts(std::make_unique<ScriptHost>()) {
  // Every turn the game makes of the player (a spawn, a warp, a look, a
  // demo's placing) adds to the turn the VR view follows.
  player->turnSink = &pendingTurn;
  ReadThirdOrbit(thirdOrbit);
  DemoPlayer::Hooks& demoHooks = demos->hooks;
  demoHooks.postMessage = [this](std::string_view demo, std::string_view message) {
    messages->PostDemo(demo, message);
  };
  demoHooks.markReached = [this](std::string_view key) { MarkArchiveReached(key); };
  demoHooks.setFadeColor = [this](int r, int g, int b, int a) { fade.SetColor(r, g, b, a); };
  demoHooks.fadeIn = [this](float seconds) { fade.FadeIn(seconds); };
  demoHooks.fadeOut = [this](float seconds) { fade.FadeOut(seconds); };
  demoHooks.showCaption = [this](std::uint32_t id) { ShowCaption(id); };
  demoHooks.currentCaption = [this] { return fade.captionId; };
  demoHooks.setCaptionTime = [this](float seconds) { fade.captionTime = seconds; };
  demoHooks.gameClock = [this] { return totalTime; };
  demoHooks.lastSaveTime = [this] { return lastSaveTime; };
  demoHooks.gameFrame = [this] { return tickCount; };
  demoHooks.floorRow = [this] { return playerParameters.LightingRow(lightingRow); };
  demoHooks.audio = [this] { return Audio(); };
  demoHooks.playSoundId = [this](std::uint32_t id) { PlaySoundId(id); };
  demoHooks.playSound = [this](std::string_view event, const glm::vec3& position) {
    return PlaySound(event, position);
  };
  demoHooks.playerPlacement = [this](glm::vec3& position, float& yaw) {
    if (!player) return false;
    position = player->body.position;
    yaw = player->viewYaw;
    return true;
  };
  demoHooks.eyeCamera = [this](Camera& out) {
    if (!player) return false;
    PlayerEyeCamera(out);
    return true;
  };
  demoHooks.placePlayer = [this](const glm::vec3& position, float yaw) {
    if (!player || !FinitePose(position, yaw)) return;
    player->WarpKeepWalkState(position, yaw);
  };
  demoHooks.takeView = [this](const glm::vec3& eye, float yaw, float pitch, bool anchored) {
    if (!player || !FinitePose(eye, yaw, pitch)) return;
    player->HandBackCamera(eye, yaw, pitch, anchored);
  };
  demoHooks.setViewAngles = [this](float yaw, float pitch) {
    if (!player || !FinitePose(glm::vec3(0.0f), yaw, pitch)) return;
    player->SetView(yaw, pitch);
  };
  demoHooks.nightModels = [this] {
    if (!night || !night->active) return DemoNightModels{};
    return DemoNightModels{night->firstPersonBody, night->firstPersonArms};
  };
  demoHooks.screen = {&fade.fullScreenBlur, &fade.blurValues[0], &fade.blurValues[1], &fade.grainAmount,
                      &fade.bandingOn,      &fade.demoHandyLightOn, &fade.demoHandyLumen};
  gimmickAnim = std::make_unique<GimmickAnim>(*objects);
  objects->anim = gimmickAnim.get();
  SetParameterDefaults(playerParameters);
}

Game::~Game() {
  stages->onStageLoaded = nullptr;
  stages->onStageUnloaded = nullptr;
  // The intercom's sounds follow positions the session holds.
  for (PlayingId* playing : {&intercom.chime, &intercom.hum, &intercom.crackle, &intercom.tellCrackle})
    StopSound(*playing, 0.0f);
  if (mirrorBodyMesh) {
    // Must not throw: a mesh the GPU may still read cannot be left behind.
    try {
      if (models) models->scene().ReleaseMesh(*mirrorBodyMesh);
    } catch (...) {
      std::terminate();
    }
    mirrorBodyMesh.reset();
  }
  ClearScriptModels();
}

bool Game::Init(const GameConfig& cfg) {
  config = cfg;
  if (config.savingAllowed && !config.savePath.empty()) {
    saveLocation.path = SaveFolderOf(config.savePath);
    saveLocation.folderName = "HV_Save_Data";
    saveStore.folder = saveLocation.path;
    saveStore.prefix = "HV_Save_Data";
  }
  traps->trace = config.trapLog;
  handyLightRoll = config.f160LightRoll;
  theaterSession = config.secondary;
  objects->ResetRecords();
  ScriptHost::Hooks hooks;
  hooks.parameters = &playerParameters;
  hooks.registerAnimSound = [this](std::string_view key, std::string name) { RegisterAnimSound(key, std::move(name)); };
  hooks.setPartsPath = [this](std::string_view name, std::string_view path) { objects->SetPartsPath(name, path); };
  hooks.stages = stages.get();
  // A switched entity may change what the stages draw or where the player
  // collides.
  hooks.switchChanged = [this](int kind) { stages->EntitySwitchChanged(kind); };
  // The loop browser's night pick keeps the hallway stage "next" down.
  hooks.nightStartRoom = [this] { return nightPick; };
  // "SetupMessageBox": the box a script switched on takes its messages from now on.
  hooks.registerMessageBox = [this](Stage& stage, const zelk2::Entity& entity) {
    messages->RegisterByEntity(stage, &entity);
  };
  hooks.objects = objects.get();
  hooks.demos = demos.get();
  hooks.nazo = puzzles.get();
  Nazo::Hooks& nazoHooks = puzzles->hooks;
  nazoHooks.findStage = [this](std::uint32_t id) { return stages->FindStageById(id); };
  nazoHooks.currentFloor = [this] { return floors->CurrentFloorName(); };
  nazoHooks.showCaption = [this](std::uint32_t caption) { ShowCaption(caption); };
  nazoHooks.playSound = [this](std::uint32_t event, const glm::vec3* at) {
    if (at) {
      PlaySoundIdAt(event, *at);
    } else {
      PlaySoundId(event);
    }
  };
  nazoHooks.sendMessage = [this](std::string_view message) { messages->PostController(message); };
  nazoHooks.ghostToNone = [this] { objects->SetOchoMode(1, "None"); };
  // The riddles' asset switches count as the scripts' do.
  nazoHooks.switchChanged = hooks.switchChanged;
  nazoHooks.zoomHeld = [this] {
    return (tickInput.held & game_button::kZoom) != 0 && (player->padLocks.Mask('A') & 1) == 0;
  };
  // The peephole theater, the photo pieces and the True End.
  nazoHooks.playNamedSound = [this](std::string_view event) { return PlaySound(event); };
  nazoHooks.soundPlaying = [this](std::uint32_t playing) { return IsSoundPlaying(playing); };
  nazoHooks.setOverlay = [this](std::string_view texture) { fade.overlayTexture = texture; };
  nazoHooks.holdOverlay = [this](bool hold) { fade.overlayHold = hold ? 1 : 0; };
  nazoHooks.mirrorBit = [this](int bit, bool on) { SetMirrorViewportBit(bit, on); };
  nazoHooks.showFrame = [this](int index) { fade.SetFrameOption(index, true, false); };
  nazoHooks.markReached = [this](std::string_view name) { MarkArchiveReached(name); };
  nazoHooks.cameraPosition = [this] {
    Camera camera;
    return CurrentCamera(camera).position;
  };
  nazoHooks.playerPosition = [this] { return player->body.position; };
  nazoHooks.playerStill = [this] { return player->standing != 0; };
  nazoHooks.gameFrame = [this] { return step30; };
  objects->hooks.player = player.get();
  objects->hooks.ghostControl = [this](int state) { ocho.Control(state); };
  // What the records' per-tick update reads from the session.
  objects->hooks.zoomHeld = nazoHooks.zoomHeld;
  objects->hooks.isOnScreen = [this](const glm::vec3& at, float extent) { return IsInView(at, extent); };
  objects->hooks.ghostKilled = [this] { return ocho.killed; };
  objects->hooks.playerPitch = [this] { return player->viewPitch; };
  objects->hooks.playerPosition = [this] { return player->body.position; };
  objects->hooks.markArchive = [this](const std::string& name) {
    if (!theaterSession && archiveReached.emplace(name).second) LogInfo("game: {} reached", name);
  };
  objects->hooks.tickGhostLogic = [this](float dt) {
    if (!config.secondary || gimmickPermission) ocho.Tick(dt);
  };
  objects->hooks.ghostChasing = [this] { return ocho.state == OchoLogic::kChase || ocho.state == OchoLogic::kKillChase; };
  objects->hooks.applyGhostRootDelta = [this](const glm::vec3& move, const glm::quat& turn) {
    ocho.ApplyRootDelta(move, turn);
  };
  objects->hooks.demoPlaying = [this](std::string_view demo) { return demos->IsPlaying(demo); };
  objects->hooks.traceWhere = [this] {
    return fmt::format(" on {} loop {} step {}", floors->CurrentFloorName(), floors->loop, steps->currentStep);
  };
  objects->hooks.hasAudio = [this] { return audio_ != nullptr; };
  objects->hooks.isPlaying = [this](std::uint32_t playing) { return audio_ != nullptr && audio_->IsPlaying(playing); };
  // A record's sounds play on its own sound object (records 0 to 4 are
  // channels 0 to 4), placed where the record sounds.
  objects->hooks.postSound = [this](int slot, std::string_view event, const glm::vec3& at) -> std::uint32_t {
    return audio_ != nullptr ? audio_->PostEventOnChannel(static_cast<std::uint32_t>(slot), event, &at) : 0;
  };
  objects->hooks.stopSound = [this](std::uint32_t playing) {
    if (audio_ != nullptr) audio_->StopPlaying(playing, 0.0f);
  };
  objects->hooks.placeSound = [this](int slot, const glm::vec3& at) {
    if (audio_ != nullptr) audio_->SetChannelPosition(static_cast<std::uint32_t>(slot), &at);
  };
  gimmickAnim->stopSound = [this](std::uint32_t playing) {
    if (audio_ != nullptr) audio_->StopPlaying(playing, 0.0f);
  };
  if (!scripts->Init(std::move(hooks))) return false;
  RegisterSessionApi(scripts->Lua(), *this);
  stages->onStageLoaded = [this](Stage& stage) { RegisterStage(stage); };
  stages->onStageUnloaded = [this](Stage& stage) { UnregisterStage(stage); };

  if (!stages->LoadResidentStage(std::string(kResidentPackage))) {
    LogError("game: resident package missing");
    return false;
  }

  RunSetupScript(kParameterScript);
  const ParameterTables& p = playerParameters;
  player->ApplyMoveValues({p.frontMin, p.frontMax, p.leftMin, p.leftMax, p.rightMin, p.rightMax, p.backMin, p.backMax,
                           p.focalLength, p.rotVelMaxX, p.rotVelMaxY, p.rotInterpHalfLife});
  RunSetupScript(kGimmickScript);
  RunSetupScript(kMotionScript);
  objects->LoadParts(vfs, models);
  gimmickAnim->LoadFiles(vfs);
  if (!config.secondary) anim::PlayerAnimator::LoadMotionSet(vfs);

  if (!config.secondary && config.seed != 0) {
    seed = config.seed;
    SetFixedSeed(config.seed);
  } else {
    seed = static_cast<std::uint32_t>(NextSeed()) | 1u;
  }
  if (config.seed != 0) {
    floors->randomState = config.seed;
  } else {
    const auto next = static_cast<std::uint32_t>(NextSeed());
    floors->randomState = next != 0 ? next : 0x9e3779b9u;
  }

  LogInfo("game: initialized");
  LogInfo("game+: {}", "content in this build");
  return true;
}

bool Game::RunSetupScript(std::string_view path) {
  const auto readOwn = [&]() -> std::optional<std::vector<std::uint8_t>> {
    if (const PsarcArchive* archive = vfs.MainArchive()) return archive->Read(path);
    return std::nullopt;
  };
  // Scrambled files and entries become their text; anything else stays as it is.
  const auto unscramble = [&](std::vector<std::uint8_t>& bytes) {
    if (IsScrambledFile(bytes)) {
      if (std::optional<std::vector<std::uint8_t>> plain = DescrambleFile(bytes)) {
        bytes = std::move(*plain);
      } else {
        LogWarn("game: setup script {} is shorter than its scrambled-file header", path);
      }
    }
    std::vector<std::uint8_t> text;
    if (DescrambleEntry(bytes, path, text)) bytes = std::move(text);
  };

  std::optional<std::vector<std::uint8_t>> bytes;
  bool fromMod = false;
  if (const auto overrides = vfs.Overrides()) {
    bytes = overrides->FindOverride(path);
    fromMod = bytes.has_value();
  }
  if (!bytes) bytes = readOwn();
  if (!bytes) {
    LogWarn("game: setup script {} missing", path);
    return false;
  }
  unscramble(*bytes);
  // A mod's override runs in the game's own Lua state: precompiled Lua there
  // would be bytecode that Lua 5.1 loads without any check. The game's own
  // script runs instead.
  if (fromMod && !bytes->empty() && (*bytes)[0] == 0x1B) {
    LogWarn("game: setup script {} from a mod is precompiled Lua and is not run; the game's own script runs instead",
            path);
    bytes = readOwn();
    if (!bytes) {
      LogWarn("game: setup script {} missing", path);
      return false;
    }
    unscramble(*bytes);
  }
  if (!fromMod) return scripts->Lua().RunChunk(*bytes, path);
  // A mod's script runs under the mods' bound. One that does not compile,
  // raises an error or runs past the bound has set up nothing or stopped part
  // way, leaving the game's tables half set up: the game's own script runs
  // after it, so the start goes on with the game's values. The cause is
  // already on its own error line.
  std::string mod = ReplacingMod(path);
  if (mod.empty()) mod = "(unknown)";
  if (scripts->Lua().RunModChunk(*bytes, path, mod)) return true;
  LogWarn("game: setup script {} from mod {} failed or was stopped; the game's own script runs instead", path, mod);
  bytes = readOwn();
  if (!bytes) {
    LogWarn("game: setup script {} missing", path);
    return false;
  }
  unscramble(*bytes);
  return scripts->Lua().RunChunk(*bytes, path);
}

bool Game::IsUiCommand(std::string_view op) {
  static constexpr std::string_view kOps[] = {
      "menu",       "menukey",    "menutap", "menupoint", "menuclick",   "menuwheel",   "pcset",
      "pcfocus",    "support",    "notice",  "subtitle",  "fade",        "fadecolor",   "subs",
      "brightness", "subliminal", "overlay", "caption",   "streetlight", "photoactive", "demoui",
  };
  return std::find(std::begin(kOps), std::end(kOps), op) != std::end(kOps);
}

}  // namespace hv::game
