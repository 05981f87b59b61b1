// The ghost date's session: one running "Coffee with Nerith", created by the
// frame loop when a date starts and destroyed once its phase is Finished.
//
//   construction: idle, phase Intro
//   Start:        script, texts, runner, ghost model and skeleton, sitting
//                 pose, music, pictures; the intro begins
//   Advance:      the runner's next step (a line, a choice menu, a pause, a
//                 scene title, an ending, the selfie or the end), entered at
//                 once or held while an effect blocks the script
//   Choose:       an option of the open menu, then the next step
//   BeginEnding:  the fade-out (after the ending title, at the script's end,
//                 or when the player leaves)
//
// The members follow the order in which the date keeps them: services,
// request, script and texts, runner, phase and wait, timers, the current
// line, titles, menu input, pose values, look and light, effects, selfie,
// the generator, pictures, music, sound moods, the ghost and the screen.
//
//   Update (date_update.cpp): one tick: clocks, easing, blinks, twitches,
//                 flicker, timers, the phases and, while running, the
//                 player's input and the script's waits
//   ApplyCue (date_cues.cpp): a stage direction's targets and timers
//   UpdateMusic (date_music_control.cpp): the music and the sound moods
//   Draw (date_draw.cpp): the date's screen on the game UI's draw list, and
//                 the layout and rectangles the next tick's pointer reads
//
// Services: the file system, the model cache, the UI assets and the game
// audio are lent at construction and must outlive the date; a null game
// audio makes every sound operation do nothing. Main thread only; the music
// state is shared with the audio mixing thread through its atomics.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "formats/model/submesh_mask.h"
#include "game/audio_interface/game_audio.h"
#include "game/date/date_music.h"
#include "game/date/date_scene.h"
#include "game/date/date_script.h"
#include "game/date/date_text.h"
#include "game/date/nerith_date_pcm.h"
#include "game/date/selfie_pose.h"
#include "input/state/input_state.h"
#include "render/models/model_cache.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/prompt_text/prompt_glyph.h"

namespace hv {
class DataPack;
class ModelCache;
class Vfs;
struct Camera;
struct DrawItem;
struct ModelEntry;
struct SceneLighting;
namespace anim {
class HelpBones;
}
}  // namespace hv

namespace hv::game {

class UiAssets;
struct NerithMusicState;

// The ghost's skinned base model: her skeleton and, without a model of the
// game's, what the date draws.
inline constexpr std::string_view kNerithDateModelPath = "/Assets/qorv/chara/och/Scenes/och0_main0_def.fmdl";

// The sound event the violent twitch starts, looping.
inline constexpr std::uint32_t kViolentTwitchEvent = 0xD567DD28u;

enum class NerithDatePhase : std::int32_t { Intro = 0, Running = 1, Ending = 2, Finished = 3 };

// What the running script waits for.
enum class NerithDateWait : std::int32_t {
  None = 0,         // nothing: the script moves on in the same tick
  Line = 1,         // a line types out
  Choice = 2,       // a choice menu is open
  Pause = 3,        // a timed pause
  SceneTitle = 4,   // a scene title card
  EndingTitle = 5,  // the ending title card
  Blocked = 6,      // an effect holds the script; the step waits as the pending one
  Selfie = 7,       // the selfie runs
};

enum class NerithSoundMood : std::int32_t { Sweet = 0, Dread = 1, Scare = 2 };

// A picture of the date as the UI draws it.
struct NerithDatePicture {
  std::uint32_t image = 0;        // UI image id, 0 for none
  float aspect = 16.0f / 9.0f;    // width / height
  // The pack entry that was read ("bg_cafe.png") and its header's size, for
  // asking the UI again while it decodes; empty when none could be read.
  std::string entry;
  int width = 0, height = 0;
  bool read = false;  // the pack was read for it, whether an entry was found or not
};

// What the frame loop asks of a date.
struct NerithDateStart {
  std::int32_t language = 0;  // text language, 0 English .. 13
  bool fromMenu = false;      // chosen in the Museum's archive list
  std::string source;         // where it was started from, for the log
  const ModelEntry* ghostModel = nullptr;  // the game's ghost model; null: the base model
  SubmeshMask ghostMask{};
  const ModelEntry* playerModel = nullptr;  // the demos' player model, for the selfie
  SubmeshMask playerHiddenMask{};
  std::shared_ptr<anim::HelpBones> playerHelpBones;
};

// Whether HV_NERITH_DATE_TRACE is set; read once per process.
bool NerithDateTraceFromEnvironment();

class NerithDate {
 public:
  // Loads a data pack picture as a UI image from its "pack:" path; the id,
  // 0 when it cannot be loaded.
  using PackImageLoader = std::function<std::uint32_t(std::string_view path)>;

  // An idle date over the services (any may be null: no model cache fails
  // the start, no UI gives no pictures, no audio a silent date).
  NerithDate(Vfs* vfs, ModelCache* models, UiAssets* ui, GameAudio* audio);
  // Stops the music at once and the looping sounds over 0.5 s, the kill
  // demo's sound at once.
  ~NerithDate();
  NerithDate(const NerithDate&) = delete;
  NerithDate& operator=(const NerithDate&) = delete;

  // Loads everything the date needs and begins the intro; false (logged)
  // when the script does not parse or the ghost's base model cannot be
  // loaded, after which the object must only be destroyed.
  bool Start(const NerithDateStart& request);
  // One tick of `dt` seconds with the tick's input (date_update.cpp): the
  // clocks, the eased values, the timed effects, the phases and, while
  // running, the player's input and the script's waits. The frame loop's
  // only call while the date exists; it reads input only while running.
  void Update(float dt, const InputState& input);
  // The wait is over: the script moves on to its next step.
  void NextStep();
  // The whole line shows at once.
  void CompleteLine();

  // The player left: unless ending or finished, logs it and begins the
  // ending with no ending name.
  void Leave();
  // The fade-out: phase Ending, the music and the looping sounds faded
  // over 0.8 s. Nothing once ending or finished.
  void BeginEnding();
  // After the pause menu: the music and the looping sounds stopped at once
  // and started again as the mood asks, the same music from where it had
  // come to in its file (released music that has run out stays over), and
  // the violent twitch's sound posted again when it had been. Nothing
  // without game audio or once ending or finished.
  void RestartSounds();

  // Runs the script to its next step and enters it, or holds it while the
  // block timer runs. Nothing before Start or while a step is held.
  void Advance();
  // Does what `step` asks (the runner stands on its command).
  void EnterStep(DateStep step);
  // Starts typing the line `lineKey` said by `speaker`.
  void StartLine(std::string_view speakerKey, std::string_view lineKey);
  // True while running with a choice menu open on a choice of the runner.
  bool CanChoose() const;
  // Takes option `option` (from 0) of the open menu and runs on to the next
  // step; false, changing nothing and logging nothing, when no menu is open,
  // the index is out of range or the runner refuses.
  bool Choose(int option);
  // Skip on, or off; skip turns auto off. Traced when the value changes.
  void SetSkip(bool on);
  // Skips until the line `lineKey` starts.
  void SkipToLine(std::string_view lineKey);

  // A stage direction (date_cues.cpp): the backdrop, the wanted music, the
  // expression, light and camera targets, or an effect. Unknown names are
  // warned about and change as little as they can.
  void ApplyCue(const DateCue& cue);
  // Starts a twitch of `duration` seconds at `strength`.
  void SetTwitch(float duration, float strength);
  // The selfie's pose panel: up while the date waits on its selfie.
  bool SelfiePanelUp() const { return phase == NerithDatePhase::Running && wait == NerithDateWait::Selfie; }
  // While the panel is up: the framing (each value clamped to -2..2) and,
  // with `take`, the picture.
  void SetSelfie(int a, int b, int c, int d, bool take);

  // The glitched copy of `text` at the date's total time (date_typing.h).
  std::string GlitchText(std::string_view text, float amount) const;

  // The sitting pose of the ghost's skeleton, with its description
  // (ghost_pose.cpp): the bathtub fit set upright, else the built-in pose.
  void FitSittingPose();
  void BuiltInSittingPose();
  // The ghost's bones for this tick on her sitting pose (ghost_pose.cpp).
  void AnimateGhost(float dt);
  // The selfie's own tick, and its pose control while the date waits on it
  // (`events` say which of up, down, left, right, confirm, click and mouse
  // moved came this tick).
  struct SelfieEvents {
    bool up = false, down = false, left = false, right = false;
    bool confirm = false, click = false, mouseMoved = false;
  };
  void SelfieTick(float dt);
  void SelfieControl(float dt, const InputState& input, const SelfieEvents& events);
  // The date music from the data pack.
  void LoadMusic();
  // Stops the date music with `fadeSeconds`; the id, the current name and
  // the music state are dropped.
  void StopMusic(float fadeSeconds);
  // Lets the playing music leave its loop and run to the end of its file.
  void ReleaseMusic();
  // True while released music still plays toward the end of its file.
  bool IsMusicRunningOut() const;
  // The per-tick music and sound-mood driver.
  void UpdateMusic();

  // --- the music's control and the sound moods (date_music_control.cpp) ------
  // Starts the date music as `name` ("slow": the slowed copy, made on first
  // use) with a fresh state, fading other date music over 0.4 s; nothing
  // when that name still plays. It starts at the frame RestartSounds kept
  // for that name, else at the start of the file.
  void PlayMusic(std::string_view name);
  // Scare once the scare flag is set; dread while she stares, the light is
  // glitched or dark, or a tear, glitch or flicker runs; else sweet.
  NerithSoundMood DesiredSoundMood() const;
  // Logs the change and fades over 1.5 s what the new mood does not play.
  void SetSoundMood(NerithSoundMood next);
  // The scare's sound from the demo stream file, when it can be read.
  void PlayKillDemoSound();

  // --- the screen (date_draw.cpp) ----------------------------------------------
  // A font of the UI: (font id, language, text it must cover; the plain
  // font ignores it) -> font or null.
  using FontLoader = std::function<const ui::BitmapFont*(int id, int language, std::string_view text)>;
  // Once per frame while the date exists: keeps the layout and the window
  // size for the pointer, then records the scene's screen (while it shows),
  // the intro (phase Intro) and the ending's fade. `intro` is the draw state
  // of the intro's static-line picture (image 0: none). Changes nothing else
  // of the date but the rectangles of the buttons and options and the font.
  void Draw(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize, const ui::UiDrawState& intro);
  void DrawScene(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize);
  void DrawIntro(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize, const ui::UiDrawState& intro);
  // `text` in the box `topLeft`..`bottomRight` (layout units) at `size` with
  // the date's font; alignment 0 left, 1 centred, 2 right; `glyphLimit`
  // glyphs in reading order (kAllGlyphs: every one, and a text too tall for
  // its box may shrink). Nothing without a font or for an empty text.
  static constexpr std::uint64_t kAllGlyphs = ~std::uint64_t{0};
  void DrawText(ui::UiDrawList& list, const ui::UiCanvas& canvas, std::string_view text, glm::vec2 topLeft,
                glm::vec2 bottomRight, float size, glm::vec4 colour, int alignment,
                std::uint64_t glyphLimit = kAllGlyphs);
  // The glyph of pad button `button` (or its key in the current prompt
  // family) vertically centred on `at`, its left edge there or, `right`, its
  // right edge; its width. The hint: the glyph, then `label`; its right edge.
  // Nothing and 0 without a glyph.
  float DrawPrompt(ui::UiDrawList& list, const ui::UiCanvas& canvas, int button, glm::vec2 at, bool right,
                   float height, float alpha);
  float DrawPromptHint(ui::UiDrawList& list, const ui::UiCanvas& canvas, int button, std::string_view label,
                       glm::vec2 at, float alpha);
  // Replaces the UI assets' fonts (tools and tests).
  void SetFonts(FontLoader covering, FontLoader plain) {
    coveringFont_ = std::move(covering);
    plainFont_ = std::move(plain);
  }

  // --- the data pack (nerith_date_data.cpp) ------------------------------------
  // The data pack the date reads (null: the program's); it must outlive the
  // date. For tools and tests.
  void SetDataPack(const DataPack* pack) { pack_ = pack; }
  // Replaces the UI assets' picture loader (tools and tests).
  void SetPackImages(PackImageLoader loader) { packImages_ = std::move(loader); }
  // The entry's bytes as a string; empty when it is absent, cannot be read or
  // the data pack is not open.
  std::string ReadDataFile(std::string_view name) const;
  // Replaces the English table with "text/eng.txt" and, for a request
  // language above 0, the language table with that language's file (Polish
  // above 13); English leaves the language table empty. A missing file
  // leaves its table empty.
  void LoadTexts();
  // The picture `name` + ".png", else + ".jpg", as a UI image. The first
  // entry present decides: its header gives the aspect, the UI loader the id
  // (0 when it cannot decode it). None present: id 0, aspect 16/9.
  NerithDatePicture LoadPicture(std::string_view name);
  // A picture that LoadPicture read but the UI gave no id yet: the UI is
  // asked again for its entry, the pack is not read again.
  void AskPictureAgain(NerithDatePicture& picture);

 private:
  const DataPack& Pack() const;
  // Asks the test loader, else the UI's preview, for the picture's entry
  // (0 while it decodes or when it cannot; 0 without either) and logs the
  // picture once it has an id.
  void AskPictureImage(NerithDatePicture& picture);
  void StopLooping(PlayingId& id, float fadeSeconds);
  void ApplyEffect(std::string_view name);

  // 1. Services. The file system serves the sitting pose's and the scare's
  // files.
  Vfs* vfs_ = nullptr;
  ModelCache* models_ = nullptr;
  // The entries the date draws (her model and the request's ghost and player
  // models), kept from the start until the date ends.
  ModelHolds heldModels_;
  UiAssets* ui_ = nullptr;
  GameAudio* audio_ = nullptr;

 public:
  // 2. The start request.
  NerithDateStart request;
  // 3., 4. The script and the texts.
  DateScript script;
  DateText texts;
  // 5. The runner over `script`; null before Start.
  std::unique_ptr<DateRunner> runner;
  // 6. Phase and wait.
  NerithDatePhase phase = NerithDatePhase::Intro;
  NerithDateWait wait = NerithDateWait::None;
  // 7. Timers (seconds). The total time is a double, as are the moments
  // taken from it below: it is never reset, and a float clock would take
  // steps of the wrong size after hours on one line and then none at all.
  float phaseTime = 0.0f;
  double totalTime = 0.0;
  float waitTime = 0.0f;
  float blockTime = 0.0f;
  // 8. The step held while blocked (a DateStep, -1 for none) and whether the
  // scene shows.
  std::int32_t pendingStep = -1;
  bool sceneShown = false;
  // 9. The current line.
  std::string speaker;
  std::string lineKey;
  std::string lineText;
  float typed = 0.0f;
  std::uint64_t lineLength = 0;  // UTF-8 characters
  bool autoOn = false;
  bool skip = false;
  std::string skipTarget;
  float typedOutTime = 0.0f;
  // 10. Titles and the ending reached.
  std::string sceneTitle;
  std::string endingName;
  std::string endingTitle;
  // 11. Menu input.
  std::int32_t cursor = 0;
  bool stickVertical = false;
  bool stickHorizontal = false;
  float leaveHold = 0.0f;
  // 12. Pose values V0..V7 (spine lean, head pitch, roll, yaw in degrees,
  // smile, mouth, eyelids, camera zoom), the tint, and their targets.
  std::array<float, 8> pose{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  glm::vec3 tint{1.0f};
  std::array<float, 8> poseTarget{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  // 13. Look and light.
  glm::vec3 tintTarget{1.0f};
  std::string expression = "neutral";
  std::array<glm::vec3, 4> lights{glm::vec3(1.0f), glm::vec3(1.0f), glm::vec3(1.0f), glm::vec3(1.0f)};
  float lightLevel = 0.0f;
  std::array<glm::vec3, 4> lightsTarget{glm::vec3(1.0f), glm::vec3(1.0f), glm::vec3(1.0f), glm::vec3(1.0f)};
  float lightLevelTarget = 0.0f;
  std::string lightName = "warm";
  glm::vec3 cameraPoint{0.0f};
  float cameraFov = 0.0f;
  glm::vec3 cameraPointTarget{0.0f};
  float cameraFovTarget = 0.0f;
  float cameraRate = 2.5f;
  // 14. Effects.
  float twitchTimer = 0.0f;
  float twitchLength = 0.0f;
  float twitchStrength = 0.0f;
  std::int32_t twitchMode = 0;  // 0 off, 1 rare, 2 often
  double nextTwitch = 0.0;
  float blinkTimer = 0.0f;
  double nextBlink = 0.0;
  bool flicker = false;
  double nextFlicker = 0.0;
  double flickerEnd = 0.0;
  float shakeTimer = 0.0f;
  glm::vec3 flashColor{1.0f};
  float flashTimer = 0.0f;
  float glitch = 0.0f;
  float tear = 0.0f;
  // The total time at which the running glitch or tear began: the softened
  // tears hold the picture of that moment.
  double glitchStart = 0.0;
  // Softened flashes (the player's reduced flashing, set by the UI before it
  // ticks and draws the date): the tears and the intro's static lines hold
  // one picture instead of changing with the clock, the text box neither
  // shakes nor flips its line to red, and the backdrop never flickers to
  // its glitch picture. The single flashes stay.
  bool softenedFlashes = false;
  bool photo = false;
  // 15. Selfie and the player: the framing asked through SetSelfie and the
  // pictures taken, the player's model, and the kill demo's timer (-1: no
  // sound runs).
  std::array<int, 4> selfie{};
  int selfiesTaken = 0;
  const ModelEntry* playerModel = nullptr;
  SubmeshMask playerHiddenMask{};
  std::shared_ptr<anim::HelpBones> playerHelpBones;
  glm::mat4 playerTransform{1.0f};
  std::vector<glm::mat4> playerBones;  // the pose's skin matrices, in the model's space
  // playerTransform times each of playerBones: the palette the selfie's
  // player draw hands the renderer, which skins in the world. Written by
  // AddDraws, read by the renderer for the frame.
  mutable std::vector<glm::mat4> playerDrawBones;
  float killDemoTimer = -1.0f;  // the scare sound's time while a block holds the script
  float noticeTimer = 0.0f;     // the selfie's notice
  std::string noticeText;
  std::int32_t selfieStage = 0;  // 0: no selfie on screen
  // The selfie's pose override of the ghost (its clock and pose values
  // stand in for the date's) and whether the selfie runs.
  bool selfiePoseOverride = false;
  double selfiePoseTime = 0.0;
  std::array<float, 8> selfiePose{};
  bool selfieRunning = false;
  // 16. Every random choice of the date; never reseeded.
  std::mt19937 random{72282u};
  // 17. The backdrop and the pictures.
  std::string backdrop = "cafe";
  NerithDatePicture backdropPicture;
  NerithDatePicture tablePicture;
  NerithDatePicture logoPicture;
  NerithDatePicture polaroidFrame;
  NerithDatePicture glitchBackdrop;
  // 18. Music.
  std::shared_ptr<const NerithDatePcm> musicPcm;
  NerithMusicLoop musicLoop;
  std::shared_ptr<const NerithDatePcm> slowPcm;
  NerithMusicLoop slowLoop;
  std::string musicName;
  PlayingId musicId = 0;
  std::shared_ptr<NerithMusicState> musicState;
  NerithMusicLoop loopInUse;
  std::uint64_t musicFrames = 0;
  std::uint32_t musicRate = 0;
  std::int32_t loggedSeams = 0;
  bool outroLogged = false;
  bool endLogged = false;
  bool musicReleased = false;
  std::string wantedMusic;
  // While RestartSounds starts the sounds again: the name of the music that
  // played and the frame of its file its reader stood on (empty name: none).
  std::string resumeMusicName;
  std::uint64_t resumeMusicFrame = 0;
  // 19. Sound moods.
  NerithSoundMood mood = NerithSoundMood::Sweet;
  double moodTime = 0.0;
  bool scare = false;
  PlayingId ambientId = 0;
  PlayingId unrestId = 0;
  PlayingId thirdLoopId = 0;
  bool ambientFailed = false;
  bool unrestFailed = false;
  PlayingId killDemoId = 0;
  // 20. The ghost: the model drawn, its skeleton, the sitting pose and this
  // tick's bone matrices (one per bone each).
  const ModelEntry* ghostModel = nullptr;
  SubmeshMask ghostMask{};
  std::vector<std::int32_t> boneParents;  // -1 for a root
  std::vector<glm::vec3> bindPositions;
  std::vector<std::string> boneNames;
  std::vector<glm::mat4> sittingPose;
  std::vector<glm::mat4> boneMatrices;
  std::string poseDescription;
  // 21. Screen and pointer. The drawing writes the layout (the screen's
  // origin and scale in the input's pointer pixels, and whether it is known)
  // and the rectangles in 1280 x 720 layout units; the tick reads them. A
  // rectangle without area is no button.
  glm::vec2 screenSize{1280.0f, 720.0f};
  glm::vec2 uiOrigin{0.0f};
  float uiScale = 1.0f;
  bool pointerEnabled = false;  // the layout is known
  std::vector<glm::vec4> choiceRects;  // left, top, right, bottom
  glm::vec4 autoRect{0.0f};
  glm::vec4 skipRect{0.0f};
  PromptFamily prompts;  // of the last used device, for the drawing
  glm::vec2 pointer{-1.0f, -1.0f};          // layout units
  glm::vec2 previousPointer{-1.0f, -1.0f};  // the previous tick's
  bool pointerInUse = false;                // the pointer is in the layout this tick

  // The trace lines ("nerith date trace: "): HV_NERITH_DATE_TRACE, read
  // once per process; tests set it.
  bool trace = NerithDateTraceFromEnvironment();

  // The date's font, built on the first text (null until then, or when no
  // font could be had), and whether it was asked for.
  const ui::BitmapFont* font = nullptr;
  bool fontTried = false;

  // --- the scene (date_scene.cpp) ----------------------------------------------
  // What the frame loop renders in place of the game while the scene shows:
  // the ghost (and, in the selfie, the player) appended to `draws`; the
  // camera; the backdrop record (the empty one while hidden); and the
  // lighting, replaced whole by the date's three lights.
  void AddDraws(std::vector<DrawItem>& draws) const;
  Camera ViewCamera() const;
  NerithDateBackdrop Backdrop() const;
  void Lighting(SceneLighting& lighting) const;
  // The selfie's camera while it is on (field of view in degrees), and the
  // tint that stands in for the date's while its pose override is on.
  bool selfieCamera = false;
  glm::vec3 selfieEye{0.0f};
  glm::vec3 selfieTarget{0.0f};
  float selfieFov = 32.0f;
  glm::vec3 selfieTint{1.0f};
  // HV_NERITH_DATE_CAMERA, read once per process; tests set it.
  std::optional<NerithDateCameraOverride> cameraOverride = NerithDateCameraFromEnvironment();

  // --- the selfie (date_selfie.cpp, date_selfie_draw.cpp, selfie_pose.cpp) -----
  // A Selfie step: the panel comes up (stage Posing, wait Selfie), keeping
  // the earlier choices; the shutter sound is made once per date.
  void OpenSelfie();
  // Takes the photo while posing: her look frozen at once, the flash, the
  // shutter, the choices into the runner.
  void TakeSelfie();
  // The frame loop's answer for the polaroid, while saving: the notice for
  // 6 s and stage Done. Ignored in any other stage.
  void PolaroidSaved(const std::string& fileName, bool ok);
  // The selfie camera, the player's transform and palette for this tick.
  void PosePlayer();
  // Her look from the shown values of her expression and tilt.
  SelfieLookValues SelfieLook() const;
  // The viewfinder (while the stage is not Closed) and the pose panel (while
  // posing); the panel hands back its hit rectangles.
  void DrawSelfieView(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize);
  void DrawSelfiePanel(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize);
  bool SelfieIs(SelfieStage stage) const;
  // Moves choice `row` (0..3) by `by` within -2..2, logging a change.
  void StepSelfieChoice(int row, int by);
  // The prompt glyph lookup and its images (null: the UI assets').
  void SetPromptSource(ui::PromptGlyphSource* source) { promptSource_ = source; }

  std::array<float, 4> selfieShown{};  // the choices as the faces show them
  std::int32_t selfieFocus = 0;        // rows 0..3 the choices, 4 the take button
  float developTimer = 0.0f;
  float saveTimer = 0.0f;
  glm::vec4 polaroidRect{0.0f};  // left, top, width, height in window fractions
  bool captureRequest = false;   // read and cleared by the frame loop
  // The panel's hit rectangles in layout units (left, top, right, bottom):
  // the four rows and the take button, the minus and plus buttons.
  std::array<glm::vec4, 5> selfieRowRects{};
  std::array<glm::vec4, 4> selfieMinusRects{};
  std::array<glm::vec4, 4> selfiePlusRects{};
  bool selfieHitsReady = false;
  float playerClock = 0.0f;               // frames of the player's base motion
  std::vector<std::uint8_t> shutterWave;  // a WAV file's bytes

 private:
  ui::PromptGlyphSource* promptSource_ = nullptr;

 private:
  const DataPack* pack_ = nullptr;
  PackImageLoader packImages_;
  FontLoader coveringFont_;
  FontLoader plainFont_;
};

}  // namespace hv::game
