// The program's session: the frame's view, the scene build, the present
// (window, VR or none), the composite's inputs, the dumps and the frame's
// upkeep, and the loop's last frame and stop.
#include "app/program_session.h"

#include "render/models/model_cache.h"
#include "ui/graphs/ui_graph_store.h"

namespace hv {

void ProgramSession::View(const game::TickBlend* blend, float cameraFactor) {
  viewBlend_ = nullptr;
  itemFactor_ = 1.0f;
  lookPose_ = glm::mat4(1.0f);
  viewCamera_ = TickCamera();
  LookAheadState facts;
  facts.paced = app_.window != nullptr || app_.options.displayRate > 0.0f;
  facts.ownScene = DateScene() != nullptr || services_.theater().Runs();
  facts.freeCamera = photo_.photo().freeCamera();
  facts.step = GameStep();
  facts.promptFamily = framePrompts_;
  facts.cameraChanged = motion_.cameraChanged;
  Camera demoCamera;
  facts.demoHoldsPlayer = game_.demos != nullptr && game_.demos->DemoHoldingPlayer() != nullptr;
  facts.cameraDemo = game_.demos != nullptr && game_.demos->MakeCamera(demoCamera);
  facts.paused = game_.paused;
  facts.lookLocks = game_.player ? game_.player->padLocks.Mask('B') : 0;
  const ViewPlan plan = PlanView(facts);
  if (blend != nullptr && plan.blend) {
    // The free camera already stands where this frame's input put it; the
    // draws still blend between their ticks.
    const SmoothedCamera smoothed =
        plan.easeCamera ? SmoothTickCamera(beforeTick_, viewCamera_, cameraFactor) : SmoothedCamera{viewCamera_};
    viewCamera_ = smoothed.camera;
    if (!smoothed.snapped) {
      viewBlend_ = blend;
      itemFactor_ = blend->alpha;
    }
  }
  if (plan.lookAhead && tickInput_ != nullptr) {
    const Camera copy = viewCamera_;
    const Camera turned = LookAheadCamera(viewCamera_, TickCamera(), tickInput_->mouse,
                                          game_.options.invertHorizontal, game_.options.invertVertical);
    game_.ThirdPersonTurn(lookPose_, copy, turned);
    Camera placed;
    game_.ReanchorCamera(placed, copy, turned);
    game_.ApplyPeepholeLook(viewCamera_, placed);
  }
}

bool ProgramSession::GatherCaptures(std::uint64_t frameBefore) {
  photo_.Gather(frameDelta_);
  capturePending_ = upkeep_.GatherShots(frameBefore);
  WalkMapOnce();
  return capturePending_;
}

PhotoSizeRequest ProgramSession::PhotoRequest() const {
  const CameraExtras& mode = photo_.photo();
  const PhotoSettings& s = mode.panel.settings;
  PhotoSizeRequest request;
  request.photoMode = mode.photoMode();
  request.fourK = s.resolution == 1;
  const gpu::Extent2D out = app_.renderer.FrameOutputSize();
  const float outputAspect = static_cast<float>(out.width) / static_cast<float>(std::max(out.height, 1u));
  request.photoAspect = s.aspect >= 1 && s.aspect <= 5 ? PhotoAspectRatio(s.aspect, outputAspect) : 0.0f;
  return request;
}

void ProgramSession::GatherFrame(bool warmUp) {
  float seconds = 0.0f;
  app_.scene.vrOutput = false;  // the window's own view
  if (BuildFrame(warmUp, true, seconds)) app_.scene.Render(viewCamera_, draws_, lighting_, RenderSeconds(warmUp));
}

float ProgramSession::RenderSeconds(bool warmUp) const {
  const bool paced = app_.window != nullptr || app_.options.displayRate > 0.0f;
  const double tick = 1.0 / static_cast<double>(TickRateOf(app_.options.tickRate));
  return static_cast<float>(RendererSeconds(paced, warmUp, frameDelta_, tick));
}

bool ProgramSession::BuildFrame(bool warmUp, bool effects, float& seconds) {
  if (!app_.scene.Running() || game_.stages == nullptr) return false;
  seconds = lastBuildSeconds_ ? static_cast<float>(gameSeconds_ - *lastBuildSeconds_) : 0.0f;
  if (!warmUp) lastBuildSeconds_ = gameSeconds_;
  // While the armory page shows, the selected item alone before the
  // studio rig takes the scene's place, from a reset camera and lighting.
  if (PcSettings* pc = ArmoryPageShown()) {
    viewCamera_ = Camera{};
    lighting_ = SceneLighting{};
    const float aspect = static_cast<float>(app_.renderer.outputWidth()) /
                         static_cast<float>(std::max(app_.renderer.outputHeight(), 1));
    BuildArmoryShowcase(pc->armory, pc->ArmoryFilteredSkins(), armoryServices_, warmUp ? 0.0f : seconds, aspect,
                        viewCamera_, draws_, lighting_);
    return true;
  }
  // The date's scene in place of the game's: its backdrop first, then its
  // draws and camera (TickCamera, CollectFrameDraws) and, after the scene
  // build, its lighting.
  const game::NerithDate* date = DateScene();
  DateBackdrop(date);
  draws_.clear();
  CollectFrameDraws();
  // The draws between the ticks: camera-held ones relative to the tick's
  // camera while blending, then put back under the camera the frame renders.
  AttachToView(draws_, TickCamera());
  if (viewBlend_ != nullptr) BlendDrawList(*viewBlend_, draws_, itemFactor_, blendBones_);
  // The body turned with a look-ahead of the third-person view, its skin
  // palette with it.
  if (lookPose_ != glm::mat4(1.0f) && !ViewAttachDisabled()) TurnBodyAttached(draws_, lookPose_, lookBones_);
  DetachFromView(draws_, viewCamera_);
  if (ViewAttachTraceEnabled() && !warmUp) {
    if (const auto line = ViewAttachTraceLine(frame_, itemFactor_, viewCamera_, draws_)) LogInfo("{}", *line);
  }
  if (RenderTraceEnabled() && ShownGame().demos && !warmUp)
    LogRenderTrace(frame_, ticksThisFrame_, itemFactor_, viewCamera_, ShownGame().demos->demos, draws_);
  // The shown game's scene: the replay's own while a theater runs.
  game::Game& shown = ShownGame();
  game::SceneBuildInputs inputs;
  inputs.camera = &viewCamera_;
  inputs.seconds = warmUp ? 0.0f : seconds;
  inputs.blend = viewBlend_;
  ShownSceneState shownState;
  ReadShownScene(shown, shownState, inputs);
  ReadHandyLight(shown, viewCamera_, handy_);
  inputs.handy = &handy_;
  const game::DemoState& demoState = shownState.demo;
  // A theater's world is its session's; the model view lights its model alone.
  game::ArchiveTheater* theater = services_.theater().theater();
  sceneBuilder_.Build(shown.stages ? *shown.stages : *game_.stages, inputs, lighting_);
  if (date != nullptr) {
    date->Lighting(lighting_);
  } else if (theater != nullptr) {
    theater->ApplyModelLighting(lighting_);
  }
  photo_.Lens(viewCamera_, lighting_);
  if (shown.demos) {
    const game::LensState& lens = shownState.lens;
    shown.demos->SetCameraParamDefaults(lens.focusDistance, lens.aperture, lens.shutter);
  }
  parts_.afterBuild = clock_();
  // The effects of this view: their list goes to the pass, their lights
  // join the frame's.
  const std::size_t sceneLights = lighting_.lights.size();
  if (vfx_ != nullptr && effects) ShownEffects().Prepare(shown, viewCamera_, ViewAspect(), lighting_, *vfx_, itemFactor_);
  // An effect that distorts the view restarts the renderer's temporal
  // histories when it starts and when it ends, and marks the frame reactive
  // while it runs, so the upscaler does not blend it with older frames.
  if (viewDistortion_.Update(DistortsView(ShownEffects().runtime))) app_.scene.historyResetRequest = true;
  app_.scene.reactiveAll = viewDistortion_.frameReactive();
  parts_.afterVfx = clock_();
  if (RenderTraceEnabled() && !warmUp) {
    const std::vector<EffectLightTrace> effectLights = EffectLightTraces(ShownEffects().runtime);
    std::vector<std::string> cutsceneLights;
    for (const game::DemoSceneLight& light : demoState.lights)
      cutsceneLights.push_back(game::DemoSceneLightName(light));
    LogLightsTrace(frame_, viewCamera_, std::span<const SceneLight>(lighting_.lights).first(sceneLights),
                   effectLights, viewBlend_ != nullptr ? viewBlend_->alpha : 1.0f, cutsceneLights);
  }
  shown.beamIntensity = handy_.radiance;  // the lens glows with the beam
  SetMotionReference(warmUp);
  if (!warmUp && capturePending_) CaptureDumps();
  // The flash picture goes into the frame's post chain; the UI records
  // only the noise that goes with it.
  if (ui_.ready) {
    const game::FlashOverlay flash = ui_.FlashOverlay();
    app_.scene.subliminal = {static_cast<std::int32_t>(flash.image), flash.offset.x, flash.offset.y,
                             flash.image != 0 ? flash.opacity : 0.0f, flash.sizeFactor};
  }
  return true;
}

PcSettings* ProgramSession::ArmoryPageShown() const {
  const game::PcSettingsSource* source = ui_.optionMenu.source;
  // A closing menu has closed the PC pages, which put the worn looks back on
  // the night's models: the game shows again under the fading menu, and the
  // weapon view dresses nothing more. The free camera and photo mode (the
  // extras page starts them over the menu) show the game from their own
  // camera: the weapon view's reset camera would leave them nothing to fly
  // or frame.
  if (pcSettings_ == nullptr || !MenuOpen() || ui_.optionMenu.state == game::OptionMenu::kClosing ||
      ui_.optionMenu.page != 1 || source == nullptr || photo_.photo().freeCamera())
    return nullptr;
  return pcSettings_->IsArmoryPage() ? pcSettings_ : nullptr;
}

game::VfxScene& ProgramSession::ShownEffects() {
  if (&ShownGame() == &game_) return vfxScene_;
  if (theaterVfx_ == nullptr) theaterVfx_ = std::make_unique<game::VfxScene>();
  return *theaterVfx_;
}

const game::NerithDate* ProgramSession::DateScene() const {
  return game_.date != nullptr && game_.date->sceneShown ? game_.date.get() : nullptr;
}

void ProgramSession::DateBackdrop(const game::NerithDate* date) {
  const game::NerithDateBackdrop record = date != nullptr ? date->Backdrop() : game::NerithDateBackdrop{};
  app_.scene.backdrop.slot = static_cast<std::int32_t>(record.image);
  app_.scene.backdrop.values = game::NerithDateBackdropValues(record);
  const bool shown = date != nullptr;
  if (shown != dateSceneShown_) app_.scene.historyResetRequest = true;
  dateSceneShown_ = shown;
  app_.scene.dateView = shown;
}

const char* ProgramSession::DiagnosticsPhase() const {
  if (head_.shaderScreen()) return "shader-preparation";
  if (TitleShown()) return "title";
  if (devPanels_.settingsShown() || (MenuOpen() && ui_.optionMenu.page == 1)) return "settings";
  if (head_.loadingScreen()) return "loading";
  return "gameplay";
}

void ProgramSession::FeedDiagnostics() {
  LampDiagnostics* recorder = app_.lampDiagnostics.get();
  if (recorder == nullptr) return;
  SceneRenderer& scene = app_.scene;
  FrameViewRecord view;
  view.jitterX = scene.upscalerJitter.x;
  view.jitterY = scene.upscalerJitter.y;
  view.ev = scene.ev;
  view.exposure = scene.FrameExposure();
  view.meteredLuminance = scene.MeasuredLuminance();
  static const vfx::LensFlareList kNoFlares;
  const vfx::LensFlareList& flares = vfx_ != nullptr ? vfx_->List().flares : kNoFlares;
  const bool lens = scene.renderOptions.toggles.distortion != 0 && lighting_.valid == 1 && lighting_.distortion != 0;
  const std::string floor = game_.floors ? game_.floors->CurrentFloorName() : std::string();
  recorder->UpdateFrame(game_.tickCount, floor, viewCamera_, lighting_, view, flares, ViewAspect(), lens,
                        app_.renderer, app_.window, MenuOpen() || devPanels_.settingsShown(), game_.paused,
                        DiagnosticsPhase());
  if (!recorder->frameMode() && app_.renderer.d3d12 == nullptr) scene.FeedLampDiagnostics(*recorder);
}

float ProgramSession::ViewAspect() const {
  const gpu::Extent2D extent = app_.scene.OutputExtent();
  if (extent.width != 0 && extent.height != 0)
    return static_cast<float>(extent.width) / static_cast<float>(extent.height);
  return static_cast<float>(app_.renderer.outputWidth()) / static_cast<float>(std::max(app_.renderer.outputHeight(), 1));
}

void ProgramSession::SetMotionReference(bool warmUp) {
  const bool paced = app_.window != nullptr || app_.options.displayRate > 0.0f;
  if (paced && !warmUp) return;
  Camera demoCamera;
  const bool cameraDemo = game_.demos != nullptr && game_.demos->MakeCamera(demoCamera);
  const float tickSeconds = MotionTickSeconds(TickRateOf(app_.options.tickRate), cameraDemo, 1.0f);
  MotionReferenceInputs in = motion_;
  in.frame = viewCamera_;
  in.warmedUp = warmUp || motion_.warmedUp;
  in.renderAll = app_.options.renderAll;
  app_.scene.SetMotionCamera(MotionReferenceCamera(in), tickSeconds, previousRendered_);
  if (warmUp) previousRendered_ = true;  // the next frame continues this one
}

FramePresent ProgramSession::Present(std::uint64_t frame, bool render) {
  // Frame generation pauses exactly while menu pacing is on (a game menu,
  // the settings window or the pause, photo mode excepted): written before
  // any of the frame's BeginFrame, so that the frame-generation objects'
  // start and the DirectX 12 hand-over see this frame's state.
  UpscaleHost& upscaleHost = app_.scene.upscaleHost != nullptr ? *app_.scene.upscaleHost : UpscaleHost::Instance();
  upscaleHost.generationPaused =
      MenuPacing(MenuOpen(), devPanels_.settingsShown(), game_.paused, photo_.photo().photoMode());
  // A mod set that changed what the asset overrides answer loads the
  // renderer's resources again, before the frame begins.
  if (sceneResources_ != nullptr) sceneResources_->Frame(mods::CurrentModSet());
  // The game UI's bug screen: once it has shown long enough with nothing of
  // it moving, a windowed frame leaves the last picture on screen.
  const ui::UiGraphStore* graphs = ui_.demoUi;
  bugScreen_.Update(graphs != nullptr, graphs != nullptr && graphs->BugScreenDone(), frame - 1);
  // A window outside VR renders at its own size, an exclusive one at its
  // mode's while it has none (VR asks for a size of its own).
  if (app_.window != nullptr && vrView_ == nullptr) renderOverrides_ = exclusiveCheck_.Check(WindowRender());
  PhotoSizeRequest photo = PhotoRequest();
  photo.capturePending = capturePending_;
  // The crop frames the photo in the window's picture: the size this frame
  // renders at, not the last targets' (a photo-size frame's just before).
  const gpu::Extent2D out = app_.renderer.FrameOutputSize();
  const float outputAspect = static_cast<float>(out.width) / static_cast<float>(std::max(out.height, 1u));
  frameCrop_ = CaptureCrop(photo.photoMode, outputAspect, photo.photoAspect);
  if (photoFrame_.Begin(photo, false, out.width, out.height, renderOverrides_, app_.scene.upscaleSelection,
                        viewCamera_, frameCrop_))
    photo_.PhotoSizeFrame();
  // The archive theater shows its replay over this game, which stands
  // untouched behind it: walking in the room walks nothing of its player.
  const bool theaterRuns = services_.theater().Runs();
  // A floor change calms the exposure's clock before the normal view
  // renders (also on a frame that does not present), and after the VR views.
  if (vrView_ == nullptr) GuardStageChange();
  const FramePresent shown =
      PresentThroughVrOr(vrView_.get(), game_, viewCamera_.position, vrCalls_, app_.window != nullptr, frameDelta_,
                         MenuOpen(), theaterRuns, capturePending_, [&] { return PresentFrame(frame, render); });
  if (vrView_ != nullptr) GuardStageChange();
  photoFrame_.End(renderOverrides_, app_.scene.upscaleSelection);
  return shown;
}

WindowRenderState ProgramSession::WindowRender() const {
  WindowRenderState state;
  state.mode = WindowMode(app_);
  sdl::GetWindowSizeInPixels(app_.window, state.width, state.height);
  const std::uint64_t flags = sdl::GetWindowFlags(app_.window);
  state.minimised = (flags & sdl::kWindowMinimized) != 0;
  state.fullscreenFlag = (flags & sdl::kWindowFullscreen) != 0;
  state.exclusiveWidth = app_.settings.display.width;
  state.exclusiveHeight = app_.settings.display.height;
  return state;
}

void ProgramSession::GuardStageChange() {
  if (game_.floors) stageChange_(app_.scene, GameStep(), game_.floors->CurrentFloorName());
}

FramePresent ProgramSession::PresentFrame(std::uint64_t frame, bool render) {
  const bool window = app_.window != nullptr;
  // A VR frame presents through its view (PresentThroughVrOr) and never
  // reaches here, so this frame is never a VR one.
  WindowedFrame present;
  present.bugScreenStill = bugScreen_.still();
  present.capturePending = capturePending_;
  present.photoMode = photo_.photo().photoMode();
  present.freeCamera = photo_.photo().freeCamera();
  present.menuOpen = MenuOpen();
  present.settingsShown = devPanels_.settingsShown();
  present.debugPanelShown = devPanels_.debugPanelShown();
  if (window && !WindowedFramePresents(present)) {
    sdl::Delay(kStillFrameWaitMs);  // the last picture stays on screen
    return FramePresent::kSkipped;
  }
  if (!window && !render) return FramePresent::kSkipped;
  frame_ = frame;
  Renderer& renderer = app_.renderer;
  // The window's request or the photo-size frame's; 0 x 0 follows the output.
  renderer.renderSize = {renderOverrides_.width, renderOverrides_.height};
  SetCompositeInputs(renderer);
  // Frames rendered unseen before a capture, so that what settles over
  // frames has settled in the picture; a skipped start ends the warm-up.
  motion_.warmedUp = false;
  if (capturePending_) {
    for (int i = 0; i < app_.options.shotWarmup; ++i) {
      if (!renderer.BeginFrame(false)) break;
      GatherFrame(true);
      exposureReseed_(app_.scene, ShownGame());
      motion_.warmedUp = true;
      renderer.EndFrame(false);
    }
  }
  // A headless run that renders only the frames it looks at renders the
  // first of them once unseen when no picture is taken of it or at the
  // end (those stay as the frames before them leave them): a software
  // device compiles its shaders at their first draw, seconds the frame's
  // own timing line then leaves out (it gives that first frame apart).
  if (!window && !capturePending_ && app_.options.screenshot.empty() && !app_.options.renderAll &&
      app_.scene.renderedFrames == 0 && renderer.BeginFrame(false)) {
    GatherFrame(true);
    exposureReseed_(app_.scene, ShownGame());
    motion_.warmedUp = true;
    renderer.EndFrame(false);
  }
  // The developer overlay, laid out before the frame that draws it.
  if (window) devPanels_.Frame(draws_.size());
  parts_ = FramePartStamps{};
  parts_.frame = frame;
  parts_.beforeBegin = clock_();
  if (!renderer.BeginFrame(window)) {
    // A skipped frame (a minimised window, an output being made again)
    // waits a little instead of spinning.
    if (window) sdl::Delay(16);
    return FramePresent::kSkipped;
  }
  parts_.afterBegin = parts_.afterBuild = parts_.afterVfx = clock_();
  GatherFrame();
  FeedDiagnostics();
  exposureReseed_(app_.scene, ShownGame());
  parts_.beforeEnd = clock_();
  renderer.EndFrame(window);
  if (!firstFrameLogged_) {
    firstFrameLogged_ = true;
    LogBootStep("first frame", head_.shaderScreen() ? "the shader preparation screen"
                               : TitleShown()       ? "the title picture"
                                                    : "the loading screen");
  }
  // The renderer's own parts of the frame, in milliseconds.
  constexpr FramePart kRendererParts[] = {kPartFence, kPartReflex, kPartAcquire, kPartEndRecord, kPartSubmit,
                                          kPartPresent};
  for (std::size_t i = 0; i < renderer.timings.size(); ++i) {
    upkeep_.AddPart(kRendererParts[i], static_cast<double>(renderer.timings[i]));
  }
  upkeep_.DrawnFrame(parts_);
  return FramePresent::kShown;
}

void ProgramSession::SetCompositeInputs(Renderer& renderer) {
  renderer.brightness = game_.options.BrightnessFactor();
  renderer.plainOutput = TitleShown() || head_.shaderScreen();
  // The shown game's fade colour; black while a replay has no picture yet.
  const std::array<float, 4> tint = ShownScreenTint(ShownGame(), services_.theater().theater());
  renderer.screenTint = tint;
  renderer.compositeFlag = 0;
  renderer.settingsPreview = 0;
  game::PcSettingsSource* pc = ui_.optionMenu.source;
  if (MenuOpen() && ui_.optionMenu.page == 1 && pc != nullptr && pc->HdrOverlayActive()) {
    renderer.settingsPreview = pc->HdrCalibration().pattern;
  }
}

void ProgramSession::CaptureDumps() {
  if (drawDump_) app_.scene.DumpDraws(draws_, *drawDump_ + std::to_string(frame_) + ".bin");
  if (targetDump_) {
    app_.scene.targetDumpPending = true;
    upkeep_.DumpTargetsWithShots();
  }
}

void ProgramSession::WalkMapOnce() {
  if (walkMapDone_ || !upkeep_.CapturesPending()) return;
  walkMapDone_ = true;
  const char* path = std::getenv("HV_WALK_MAP");
  if (path == nullptr || *path == '\0' || !game_.player) return;
  const game::CharacterController& body = game_.player->body;
  const game::WalkMap map =
      game::ProbeWalkMap(game_.walkCollision, body, body.position, std::getenv("HV_WALK_FINE") != nullptr);
  game::WriteWalkMap(path, map, game_.walkCollision);
}

void ProgramSession::Upkeep(std::uint64_t frame, FramePresent shown) {
  previousRendered_ = shown == FramePresent::kShown;
  // The frame's draws are recorded: what the next frame does not fetch and
  // no keeper holds goes at the cache's next release.
  if (app_.modelCache != nullptr) app_.modelCache->NextFrame();
  upkeep_.SetStartScreens(head_.shaderScreen(), TitleShown());
  upkeep_.AfterPresent(frame, shown == FramePresent::kShown, head_.loadingScreen(), MenuOpen(),
                       devPanels_.settingsShown(), game_.paused, photo_.photo().photoMode());
}

void ProgramSession::LastFrame(std::uint64_t) {
  if (vrView_ != nullptr && !app_.options.screenshot.empty()) upkeep_.QueueEndShot(app_.options.screenshot.string());
}

bool ProgramSession::LogStop(std::uint64_t frame) {
  const glm::vec3 feet = game_.player ? game_.player->body.position : glm::vec3(0.0f);
  LogInfo("game: stopped at frame {}: step {}, floor {}, loop {}, feet ({:.2f} {:.2f} {:.2f})", frame, GameStep(),
          game_.floors ? game_.floors->CurrentFloorName() : std::string(), game_.floors ? game_.floors->loop : 0,
          feet.x, feet.y, feet.z);
  if (app_.options.screenshot.empty()) return true;
  if (vrView_ != nullptr) {
    const FrameUpkeep::EndShot end = upkeep_.EndShotResult();
    if (end == FrameUpkeep::EndShot::kNotDrawn) {
      LogError("vr: no picture for --screenshot {}: the run's last frame drew no whole VR view (the VR session "
               "had ended or was not running)",
               app_.options.screenshot.string());
    }
    return end == FrameUpkeep::EndShot::kWritten;
  }
  return app_.renderer.SaveScreenshot(app_.options.screenshot, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f), false, true);
}

}  // namespace hv
