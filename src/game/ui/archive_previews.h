// The Museum's previews and page drawing. `ArchivePreviews` is the option
// menu's cache of exhibit previews: a game texture or a decoded preview
// picture, a model drawn flat from the front with its own texture, and the
// "complete" exhibit, the photograph the torn photo pieces make in the
// hallway's picture frame (collected from the hallway's puzzle data and laid
// out as the pieces hang on the wall). The same object draws the Museum pages
// with them: hall cards, the hall grid, the exhibit shelf with its arrows,
// the focused exhibit or its transcript, the music player, the side preview
// of a picture page and the full-screen view.
//
// Everything is drawn on the 1280 x 720 UI canvas: sizes are canvas units,
// the canvas transform maps them to the draw list's pixels. Preview boxes
// given to PreviewRect and DrawPreview are already in pixels.
//
// Entries are created on first request and kept for the life of the option
// menu; a model that failed to build stays an empty preview and is not tried
// again. Textures and preview pictures belong to the UI resources; the cache
// keeps only their ids. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "ui/pc_settings_source/pc_settings_source.h"

namespace hv {
class Vfs;
struct FmdlModel;
struct PromptFamily;
}  // namespace hv

namespace hv::ui {
class BitmapFont;
class PromptGlyphSource;
class UiDrawList;
struct UiCanvas;
}  // namespace hv::ui

namespace hv::game {

class PcMenu;
class UiAssets;

// What the previews need of the UI resources: the file system, texture and
// preview-picture ids, the menu font and the inline-icon glyphs.
class PreviewResources {
 public:
  virtual ~PreviewResources() = default;
  virtual Vfs* Files() = 0;
  // The UI image of a texture path (with ".ftex"); 0 when missing.
  virtual std::uint32_t Texture(std::string_view path) = 0;
  // The UI image of a decoded preview picture; 0 while it decodes or when
  // it cannot be shown.
  virtual std::uint32_t Preview(std::string_view path) = 0;
  // Font 2 of the language; null when missing.
  virtual const ui::BitmapFont* Font(int language) = 0;
  // The inline-icon glyphs and their style for hint texts; null: none.
  virtual ui::PromptGlyphSource* Glyphs() = 0;
  virtual const PromptFamily* GlyphStyle() = 0;
};

// The program's resources: the UI assets.
class UiAssetsPreviewResources final : public PreviewResources {
 public:
  UiAssetsPreviewResources(UiAssets& assets, const PromptFamily* style) : assets_(assets), style_(style) {}
  Vfs* Files() override;
  std::uint32_t Texture(std::string_view path) override;
  std::uint32_t Preview(std::string_view path) override;
  const ui::BitmapFont* Font(int language) override;
  ui::PromptGlyphSource* Glyphs() override;
  const PromptFamily* GlyphStyle() override { return style_; }

 private:
  UiAssets& assets_;
  const PromptFamily* style_;
};

// One textured mesh of a flattened model.
struct PreviewMesh {
  std::uint32_t image = 0;          // UI image of the mesh's texture, 0 none
  std::vector<glm::vec2> positions;  // the model's X-Y plane
  std::vector<glm::vec2> texcoords;  // one per position
  std::vector<std::uint32_t> indices;  // three per triangle
};

struct ModelPreview {
  bool built = false;  // set when building starts: a failure is not retried
  std::vector<PreviewMesh> meshes;
  glm::vec2 boundsMin{0.0f};
  glm::vec2 boundsMax{0.0f};
};

// A piece of the frame's photo: a model file and its world transform.
struct FramePiece {
  std::string modelFile;
  glm::mat4 transform{1.0f};
};

// The hallway package whose puzzle data holds the frame and its pieces.
inline constexpr std::string_view kHallwayPackage = "/Assets/qorv/level/promotion/hv_2014/hallway/hv14_hallway.fpkd";
// Whether a data-set model's full name is one of the frame's photo pieces.
bool IsFramePiece(std::string_view fullName);

// The model flattened onto its X-Y plane through `transform`; the image is
// looked up with `resources` (may be null: 0). Sub-meshes whose index range
// lies outside the index list are skipped (one warn line for the model).
// False for a model without vertices.
bool FlattenLoadedModel(const FmdlModel& model, std::string_view path, const glm::mat4& transform,
                        PreviewResources* resources, PreviewMesh& out);
// Loads the model (a mod's replacement first) and flattens it; false, with
// the warn line "archive: photo piece {} unreadable", when it cannot be read
// or has no vertices.
bool FlattenModel(PreviewResources& resources, std::string_view path, const glm::mat4& transform, PreviewMesh& out);

// The content scaled uniformly to fit the box and centred in it.
void FitInBox(glm::vec2 content, glm::vec2 boxMin, glm::vec2 boxMax, glm::vec2& fitted, glm::vec2& origin);

// "m:ss" of whole seconds, at least 0.
std::string FormatMinutesSeconds(float seconds);

class ArchivePreviews {
 public:
  using Row = PcSettingsSource::Row;

  // ---- Previews ----
  const ModelPreview& Model(PreviewResources& resources, const std::string& name);
  glm::vec2 PictureSize(PreviewResources& resources, const Row& row);
  bool PreviewRect(PreviewResources& resources, const Row& row, glm::vec2 boxMin, glm::vec2 boxMax,
                   glm::vec2& outMin, glm::vec2& outMax);
  bool DrawPreview(ui::UiDrawList& list, PreviewResources& resources, const Row& row, glm::vec2 boxMin,
                   glm::vec2 boxMax, float brightness);

  // ---- Pages (canvas units) ----
  // The hall grid (list kind 1) or the exhibit shelf (list kind 2).
  void DrawMuseumList(ui::UiDrawList& list, const ui::UiCanvas& canvas, PreviewResources& resources,
                      const PcMenu& menu, int language);
  void DrawMusicPlayer(ui::UiDrawList& list, const ui::UiCanvas& canvas, PreviewResources& resources,
                       const Row& row, int language);
  void DrawSidePreview(ui::UiDrawList& list, const ui::UiCanvas& canvas, PreviewResources& resources,
                       const Row& row, glm::vec2 boxMin, glm::vec2 boxMax, int language);
  void DrawFullScreen(ui::UiDrawList& list, const ui::UiCanvas& canvas, PreviewResources& resources,
                      const Row& row, std::string_view hint, int language);

  // How many times the hallway package was read (the frame's photo).
  int HallwayReads() const { return hallwayReads_; }

 private:
  void BuildFramePhoto(PreviewResources& resources, ModelPreview& preview);
  void DrawHallGrid(ui::UiDrawList& list, const ui::UiCanvas& canvas, PreviewResources& resources,
                    const PcMenu& menu, int language);
  void DrawShelf(ui::UiDrawList& list, const ui::UiCanvas& canvas, PreviewResources& resources,
                 const PcMenu& menu, int language);

  std::map<std::string, ModelPreview, std::less<>> models_;
  std::map<std::string, glm::vec2, std::less<>> sizes_;
  int hallwayReads_ = 0;
};

// ---- Drawing pieces (canvas units) ----

// A card with its border, background and content: the preview, a note or
// speaker icon and label, or the label alone.
void DrawExhibitCard(ArchivePreviews& previews, ui::UiDrawList& list, const ui::UiCanvas& canvas,
                     PreviewResources& resources, const PcSettingsSource::Row& row, std::string_view label,
                     glm::vec2 boxMin, glm::vec2 boxMax, float inset, bool focused, bool dim, int language);
// A text wrapped at the box width, as many lines as the box holds, aligned
// horizontally by `align` (0 left, 1 centre, 2 right) and centred vertically.
void DrawBoxText(ui::UiDrawList& list, const ui::UiCanvas& canvas, PreviewResources& resources, std::string_view text,
                 float size, glm::vec2 boxMin, glm::vec2 boxMax, int align, float alpha, int language);
// The row's text lines: `joined` as one fitted text, else a list that keeps
// the current line in view.
void DrawTranscript(ui::UiDrawList& list, const ui::UiCanvas& canvas, PreviewResources& resources,
                    const PcSettingsSource::Row& row, glm::vec2 boxMin, glm::vec2 boxMax, int language, bool joined);
// The first line shown of a transcript list whose line heights are
// `heights` (canvas units) in a box `boxHeight` tall, keeping `current` in
// view.
int FirstTranscriptLine(const std::vector<float>& heights, int current, float boxHeight);
void FillRect(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 boxMin, glm::vec2 boxMax, glm::vec4 colour);
void FillTriangles(ui::UiDrawList& list, const ui::UiCanvas& canvas, const std::vector<glm::vec2>& points,
                   glm::vec4 colour);
void DrawNoteIcon(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 centre, float size, glm::vec4 colour);
void DrawArcArrow(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 centre, float start, float end,
                  glm::vec4 colour);

}  // namespace hv::game
