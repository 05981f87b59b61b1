#include "support/vfs/synthetic_ui.h"

#include <array>
#include <string>

#include <fmt/format.h>

#include "core/name_hash.h"
#include "formats/ui/uia.h"
#include "game/ui/save_icon.h"
#include "game/ui_assets/ui_assets.h"

#include "support/formats/ftex_writer.h"
#include "support/formats/zelk2_writer.h"
#include "support/ui/button_sheets.h"
#include "support/ui/option_menu_files.h"
#include "support/ui/text_writers.h"
#include "support/ui/ui_writers.h"

namespace hv::test {
namespace {

constexpr std::uint8_t kF32 = 8;
constexpr std::uint8_t kI32 = 4;
constexpr std::uint8_t kBool = 10;
constexpr std::uint8_t kVector2 = 19;
constexpr std::uint8_t kColor = 24;

SyntheticGame::Package& PackageOf(SyntheticGame& game, std::string_view path) {
  for (auto& p : game.packages) {
    if (p.path == path) return p;
  }
  game.packages.push_back({std::string(path), {}});
  return game.packages.back();
}

Bytes CommonArtPalette() {
  Zelk2Writer w;
  Zelk2Entity& french = w.AddEntity("UiFontDataElement", 1);
  french.staticProperties = {w.Strings("fontName", {kSyntheticUiFontName}), w.Strings("language", {"fra"}),
                             w.Values<float>("fontWidth", kF32, {24.0f}),
                             w.Values<float>("fontHeight", kF32, {26.0f}),
                             w.Values<float>("textSpace", kF32, {1.5f}), w.Values<float>("lineSpace", kF32, {2.5f}),
                             w.Vectors("fontEdge", {{0.1f, 0.2f, 0.3f, 1.0f}}, kColor)};
  Zelk2Entity& unnamed = w.AddEntity("UiFontDataElement", 2);
  unnamed.staticProperties = {w.Strings("fontName", {""}), w.Values<float>("fontWidth", kF32, {99.0f})};
  Zelk2Entity& other = w.AddEntity("UiColorDataElement", 3);
  other.staticProperties = {w.Strings("fontName", {"not_a_font_style"})};
  Zelk2Entity& every = w.AddEntity("UiFontDataElement", 4);
  every.staticProperties = {w.Strings("fontName", {kSyntheticUiFontName}), w.Strings("language", {""}),
                            w.Values<float>("fontWidth", kF32, {18.0f}),
                            w.Values<float>("fontHeight", kF32, {19.0f})};
  return w.Write().bytes;
}

Bytes CommonSubtitlePalette() {
  Zelk2Writer w;
  // Only a name: every other value is the style's default.
  Zelk2Entity& e = w.AddEntity("UiFontDataElement", 1);
  e.staticProperties = {w.Strings("fontName", {"synthetic_subtitle"})};
  return w.Write().bytes;
}

Bytes SubtitleBoot() {
  Zelk2Writer w;
  Zelk2Entity& e = w.AddEntity("SubtitlesGenerator", 1);
  e.staticProperties = {w.Vectors("color", {{0.9f, 0.8f, 0.7f, 0.6f}}, kColor),
                        w.Vectors("offset", {{4.0f, -40.0f, 0.0f, 0.0f}}, kVector2),
                        w.Vectors("size", {{30.0f, 42.0f, 0.0f, 0.0f}}, kVector2),
                        w.Values<float>("fontSpace", kF32, {1.0f}),
                        w.Values<float>("lineSpace", kF32, {3.0f}),
                        w.Values<std::int32_t>("hAlign", kI32, {1}),
                        w.Values<std::int32_t>("vAlign", kI32, {2}),
                        w.Values<std::int32_t>("bAlign", kI32, {0}),
                        w.Values<std::uint8_t>("autoLineFeed", kBool, {0})};
  return w.Write().bytes;
}

Bytes Lang(std::string_view language, std::string_view options, std::string_view back) {
  return ui::WriteLang({{"op_options", std::string(options)},
                        {"op_back", std::string(back)},
                        {"synthetic_language", std::string(language)}})
      .bytes;
}

Bytes PanelModel() {
  ui::UifContent layout;
  layout.names = {0x1111, 0x2222};
  layout.texturePaths = {std::string(kSyntheticUiTexturePath)};
  ui::UifNodeSpec root;
  root.id = 0;
  root.kind = 1;
  ui::UifNodeSpec quad;
  quad.id = 1;
  quad.kind = 2;
  quad.parentId = 0;
  quad.positions = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  quad.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  quad.indices = {0, 1, 2, 0, 2, 3};
  layout.nodes = {root, quad};
  return ui::WriteUif(layout).bytes;
}

// The subtitle model: its node 2 is the text box that subtitles and sound
// captions share. Its anchor takes the generator's offset (4, -40) back to
// a 1024 x 100 box across the lower part of the screen, so that with the
// model the subtitles show where a player reads them (without it the
// offset alone would put them below the picture).
Bytes SubtitleModel() {
  ui::UifContent layout;
  layout.names = {0x3333, HashName48("synthetic_subtitle")};
  ui::UifNodeSpec root;
  root.id = 0;
  ui::UifNodeSpec spare;
  spare.id = 1;
  spare.parentId = 0;
  ui::UifNodeSpec text;
  text.id = 2;
  text.kind = 3;
  text.parentId = 0;
  text.size = {1024.0f, 100.0f};
  text.translation = {-4.0f, 18.0f, 0.0f, 0.0f};
  text.colour = {1.0f, 1.0f, 1.0f, 1.0f};
  text.textBoxFirst = {-0.05f, 0.0f, 0.0f, 0.0f};
  text.textBoxSecond = {0.05f, -0.1f, 0.0f, 0.0f};
  text.textNameIndex = 1;
  layout.nodes = {root, spare, text};
  return ui::WriteUif(layout).bytes;
}

// A 2 x 2 uncompressed texture (stored blue, green, red, alpha).
Bytes QuadTexture(std::uint8_t byte18) {
  FtexDesc d;
  d.format = 0;
  d.width = 2;
  d.height = 2;
  d.mipCount = 1;
  d.auxWord = byte18;
  d.mips.push_back({{0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}});
  return WriteFtex(d).main;
}

// One track of `channel` on the node of 32-bit name code `key`, from `from`
// at frame 0 to `to` at frame `frames`.
Bytes OneTrackAnimation(std::uint32_t key, std::uint32_t channel, int frames, glm::vec4 from, glm::vec4 to) {
  ui::UiaTrackSpec track;
  track.keys = {{0, from}, {static_cast<std::uint8_t>(frames), to}};
  ui::UiaNodeSpec node;
  node.key = key;
  node.block = ui::UiaBlockSpec{static_cast<std::uint32_t>(frames), {{channel, 0, {track}}}, std::nullopt};
  return ui::WriteUia({node}).bytes;
}

std::uint32_t OptionNodeKey(int id) { return static_cast<std::uint32_t>(ui::OptionNodeCode(id)); }

// The option menu's files with the loops it plays while open and the poses
// of its subtitle and camera selectors added to the fixture's layout. They
// hold what the fixture's nodes show (the panel and the shade at their own
// scale, the selector nodes draw nothing), so the menu plays them without
// changing its picture.
std::vector<std::pair<std::string, Bytes>> OptionMenuWithPoses() {
  std::vector<std::pair<std::string, Bytes>> files = ui::OptionMenuFiles({.pictures = false});
  const std::string folder = "/Assets/qorv/ui/LayoutAsset/sys_option/";
  const glm::vec4 unitScale{1.0f, 1.0f, 1.0f, 0.0f};
  const glm::vec4 white{1.0f};
  struct Pose {
    const char* name;
    int node;
    std::uint32_t channel;
    int frames;
    glm::vec4 from, to;
  };
  const Pose poses[] = {
      {"UI_sys_opt_lp_1", 61, hv::ui::kUiaScale, 60, unitScale, unitScale},
      {"UI_sys_opt_lp_2", 72, hv::ui::kUiaScale, 90, unitScale, unitScale},
      // The second subtitle choice pulses its row as the first does its own.
      {"UI_sys_opt_subttl_sel_2", 134, hv::ui::kUiaColour, 12, {1, 1, 1, 0.2f}, {1, 1, 1, 0.8f}},
      {"UI_sys_opt_camera_a_sel_1", 79, hv::ui::kUiaColour, 6, white, white},
      {"UI_sys_opt_camera_b_sel_1", 94, hv::ui::kUiaColour, 6, white, white},
  };
  std::vector<ui::OptionLayoutEntry> entries = ui::OptionLayoutEntries();
  for (const Pose& pose : poses) {
    const std::string path = folder + pose.name + ".uia";
    entries.push_back({pose.name, path});
    files.emplace_back(path, OneTrackAnimation(OptionNodeKey(pose.node), pose.channel, pose.frames, pose.from, pose.to));
  }
  for (auto& [path, bytes] : files) {
    if (path == ui::kOptionLayoutPath) bytes = ui::OptionMenuLayout(entries);
  }
  return files;
}

// The save icon: a model of one white square (no picture, so it takes
// none of the texture slots the stages need), placed by its layout in the
// lower right corner, with its set-in (growing from nothing), loop (a
// pulse) and set-out (shrinking away) animations on the square.
std::vector<std::pair<std::string, Bytes>> SaveIconFiles() {
  constexpr const char* kMark = "synthetic_loadicon_mark";
  ui::UifContent model;
  model.names = {HashName48("synthetic_loadicon_root"), HashName48(kMark)};
  ui::UifNodeSpec root;
  root.id = 0;
  root.kind = 1;
  ui::UifNodeSpec square;
  square.id = 1;
  square.kind = 2;
  square.parentId = 0;
  square.positions = {{-kSyntheticSaveIconHalfSize, -kSyntheticSaveIconHalfSize},
                      {kSyntheticSaveIconHalfSize, -kSyntheticSaveIconHalfSize},
                      {kSyntheticSaveIconHalfSize, kSyntheticSaveIconHalfSize},
                      {-kSyntheticSaveIconHalfSize, kSyntheticSaveIconHalfSize}};
  square.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  square.indices = {0, 1, 2, 0, 2, 3};
  model.nodes = {root, square};

  const std::string folder = "/Assets/qorv/ui/LayoutAsset/sys_loading/";
  const std::string setIn = folder + "UI_sys_loadicon_setin.uia";
  const std::string loop = folder + "UI_sys_loadicon_lp.uia";
  const std::string setOut = folder + "UI_sys_loadicon_setout.uia";
  ui::UilbSpec layout;
  layout.strings = {std::string(game::SaveIcon::kModelPath), setIn, loop, setOut};
  ui::UilbElementSpec element;
  element.modelPathIndex = 0;
  element.position = glm::vec3(kSyntheticSaveIconAt[0], kSyntheticSaveIconAt[1], 0.0f);
  layout.elements = {element};
  const char* const names[] = {"UI_sys_loadicon_setin", "UI_sys_loadicon_lp", "UI_sys_loadicon_setout"};
  for (std::uint16_t i = 0; i < 3; ++i) {
    layout.names.push_back(HashName48(names[i]));
    ui::UilbAnimationSpec entry;
    entry.nameIndex = i;
    entry.firstPathIndex = static_cast<std::uint16_t>(i + 1);
    layout.animations.push_back(entry);
  }

  const std::uint32_t key = HashName32(kMark);
  const glm::vec4 none{0.0f, 0.0f, 1.0f, 0.0f}, whole{1.0f, 1.0f, 1.0f, 0.0f};
  return {{std::string(game::SaveIcon::kModelPath), ui::WriteUif(model).bytes},
          {std::string(game::SaveIcon::kLayoutPath), ui::WriteUilb(layout).bytes},
          {setIn, OneTrackAnimation(key, hv::ui::kUiaScale, 6, none, whole)},
          {loop, OneTrackAnimation(key, hv::ui::kUiaColour, 30, glm::vec4(1.0f), {1.0f, 1.0f, 1.0f, 0.5f})},
          {setOut, OneTrackAnimation(key, hv::ui::kUiaScale, 11, whole, none)}};
}

}  // namespace

void AddSyntheticUi(SyntheticGame& game) {
  auto& data = PackageOf(game, "/Assets/qorv/ui/ui_default_data.fpk").files;
  data.push_back({"/Assets/qorv/ui/GraphAsset/Common/data/common_art.zelk2", CommonArtPalette()});
  data.push_back({"/Assets/qorv/ui/common_subtitle.zelk2", CommonSubtitlePalette()});
  data.push_back({std::string(kSyntheticUiModelPath), PanelModel()});
  data.push_back({"/Assets/qorv/ui/ModelAsset/sys_subtitle/Scenes/UI_sys_subtitle.uif", SubtitleModel()});
  // The option menu's model, layout and animations; the model binds no
  // pictures, which would take more of lavapipe's 22 texture slots than the
  // game UI's start leaves.
  for (auto& [path, bytes] : OptionMenuWithPoses()) data.push_back({path, std::move(bytes)});
  for (auto& [path, bytes] : SaveIconFiles()) data.push_back({path, std::move(bytes)});
  PackageOf(game, "/Assets/qorv/ui/ui_default_data.fpkd")
      .files.push_back({"/Assets/qorv/ui/Subtitles/boot/subtitle_boot.zelk2", SubtitleBoot()});
  auto& lang = PackageOf(game, "/Assets/qorv/ui/ui_default_lang.fpkd").files;
  lang.push_back({"/Assets/qorv/lang/ui/OPTIONS.lng#eng", Lang("eng", "Options", "Back")});
  lang.push_back({"/Assets/qorv/lang/ui/OPTIONS.lng#fra", Lang("fra", "fra: Options", "fra: Back")});
  lang.push_back({"/Assets/qorv/lang/ui/SYSTEM.lng#eng", Lang("eng", "System", "Back")});
  lang.push_back({"/Assets/qorv/lang/ui/SYSTEM.lng#fra", Lang("fra", "fra: System", "fra: Back")});
  game.textures.push_back({std::string(kSyntheticUiTexturePath), QuadTexture(0)});
  // The button art the PC page's prompts and the menu's entry icon are made
  // from: our own icon and glow sheets at the least size the loader takes.
  game.textures.push_back({std::string(game::UiAssets::kButtonIconSheet) + ".ftex", ui::ButtonIconSheet().main});
  game.textures.push_back({std::string(game::UiAssets::kButtonGlowSheet) + ".ftex", ui::ButtonGlowSheet().main});
  for (const SyntheticUiFlagTexture& t : kSyntheticUiFlagTextures) {
    game.textures.push_back({std::string(t.path), QuadTexture(t.byte18)});
  }
  // The game UI's subliminal text pictures and its noise.
  for (int n = 1; n <= 10; ++n) {
    game.textures.push_back({fmt::format("/Assets/qorv/effect/vfx_pic/text/text_sub{:02}_alp.ftex", n), QuadTexture(0)});
  }
  game.textures.push_back({"/Assets/qorv/effect/vfx_pic/noise/Noise_00007.ftex", QuadTexture(0)});
  game.textures.push_back({"/Assets/qorv/effect/vfx_pic/noise/Noise_00007_nrm.ftex", QuadTexture(0)});
}

}  // namespace hv::test
