// The Museum's previews: pictures, flattened models and the frame's photo.
#include "game/ui/archive_previews.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "core/log.h"
#include "formats/entity/zelk2.h"
#include "formats/model/mesh_data.h"
#include "formats/texture/ftex.h"
#include "formats/texture/qar_texture_source.h"
#include "game/stages/stage_content.h"
#include "game/ui_assets/ui_assets.h"
#include "mods/gltf/load_gltf_model.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "vfs/vfs.h"
#include "vfs/zelk_package.h"

namespace hv::game {

namespace {

// Matched with find in IsFramePiece, so it may stand anywhere in the full name, not just at its
// start.
constexpr std::string_view kFramePrefix = "hv14_hallway_nazo|qorvsb_labl001_mapc";
// FitInBox scales whatever it is given, so just the 16:9 ratio counts here, not the numbers
// themselves.
const glm::vec2 kDefaultPicture(16.0f, 9.0f);

}  // namespace

Vfs* UiAssetsPreviewResources::Files() { return assets_.FileSystem(); }

std::uint32_t UiAssetsPreviewResources::Texture(std::string_view path) {
  // A negative result is clamped to 0, the id that means no image. Cast directly, -1 would become
  // 4294967295 and pass the image == 0 test in DrawPreview. Preview clamps for the same reason.
  return static_cast<std::uint32_t>(std::max(assets_.Texture(path), 0));
}

std::uint32_t UiAssetsPreviewResources::Preview(std::string_view path) {
  return static_cast<std::uint32_t>(std::max(assets_.Preview(path), 0));
}

const ui::BitmapFont* UiAssetsPreviewResources::Font(int language) { return assets_.Font(2, language); }

ui::PromptGlyphSource* UiAssetsPreviewResources::Glyphs() { return &assets_; }

bool IsFramePiece(std::string_view fullName) {
  // Both tests must hold: the shared part of the name first, then one of three endings that pick
  // out the pieces among the other models of the package.
  if (fullName.find(kFramePrefix) == std::string_view::npos) return false;
  return fullName.ends_with("_frame") || fullName.ends_with("mapc001_0000") || fullName.ends_with("mapc002_0000");
}

bool FlattenLoadedModel(const FmdlModel& model, std::string_view path, const glm::mat4& transform,
                        PreviewResources* resources, PreviewMesh& out) {
  // Returns before out is reset, so on failure the caller's mesh keeps its old content.
  if (model.vertices.empty()) return false;
  out = PreviewMesh{};
  if (!model.meshes.empty() && resources != nullptr) {
    // One PreviewMesh carries one image, so the first mesh's material supplies the texture for the
    // whole model. A material index past the list or an empty texture name leaves the image at 0.
    const std::uint32_t material = model.meshes.front().material;
    if (material < model.materials.size() && !model.materials[material].baseTexture.empty()) {
      out.image = resources->Texture(model.materials[material].baseTexture + ".ftex");
    }
  }
  out.positions.reserve(model.vertices.size());
  out.texcoords.reserve(model.vertices.size());
  for (const Vertex& v : model.vertices) {
    // With w = 1 the transform's translation applies. Depth is then dropped, so triangles keep
    // their list order on the canvas whatever their z was.
    const glm::vec4 p = transform * glm::vec4(v.position, 1.0f);
    out.positions.emplace_back(p.x, p.y);
    out.texcoords.push_back(v.uv0);
  }
  // Without sub-meshes the index list is taken as it is, already relative to the whole vertex
  // list.
  if (model.submeshes.empty()) {
    out.indices = model.indices;
    return true;
  }
  bool outside = false;
  // The range check adds in 64 bits: a firstIndex of 4294967295 plus a count of 2 would wrap to 1
  // in 32 bits and look valid.
  for (const SubMesh& s : model.submeshes) {
    // A mod's model or a damaged file may name a range past the index list.
    if (static_cast<std::uint64_t>(s.firstIndex) + s.indexCount > model.indices.size()) {
      outside = true;
      continue;
    }
    // Indices are relative to the sub-mesh's first vertex: with baseVertex 100, a stored 3 becomes
    // 103. The sum is not compared with the vertex count here; DrawPreview does that for each
    // triangle.
    for (std::uint32_t i = 0; i < s.indexCount; ++i) out.indices.push_back(s.baseVertex + model.indices[s.firstIndex + i]);
  }
  if (outside) LogWarn("archive: model {} has a sub-mesh outside its index list; its triangles are left out", path);
  return true;
}

bool FlattenModel(PreviewResources& resources, std::string_view path, const glm::mat4& transform, PreviewMesh& out) {
  Vfs* vfs = resources.Files();
  FmdlModel model;
  if (vfs == nullptr || !mods::LoadGltfModel(*vfs, path, model) || model.vertices.empty() ||
      !FlattenLoadedModel(model, path, transform, &resources, out)) {
    LogWarn("archive: photo piece {} unreadable", path);
    return false;
  }
  return true;
}

void FitInBox(glm::vec2 content, glm::vec2 boxMin, glm::vec2 boxMax, glm::vec2& fitted, glm::vec2& origin) {
  const glm::vec2 box = boxMax - boxMin;
  // The smaller ratio wins, so both sides fit. Content 16 x 9 in a 320 x 320 box gives min(20,
  // 35.6) = 20, a fitted size of 320 x 180 and an origin 70 below the box's top. Content with a
  // zero or negative side keeps scale 1, which avoids dividing by zero.
  const float scale = content.x > 0.0f && content.y > 0.0f ? std::min(box.x / content.x, box.y / content.y) : 1.0f;
  fitted = content * scale;
  origin = boxMin + (box - fitted) * 0.5f;
}

const ModelPreview& ArchivePreviews::Model(PreviewResources& resources, const std::string& name) {
  // Creates the entry when it is new. References into a std::map survive later insertions, so the
  // returned preview stays valid while other models are added.
  ModelPreview& preview = models_[name];
  if (preview.built) return preview;
  preview.built = true;
  // This one name is reserved for the assembled photo; any other is passed on as a model path.
  if (name == "complete") {
    BuildFramePhoto(resources, preview);
  } else {
    PreviewMesh mesh;
    if (FlattenModel(resources, name, glm::mat4(1.0f), mesh)) preview.meshes.push_back(std::move(mesh));
  }
  bool any = false;
  for (const PreviewMesh& mesh : preview.meshes) {
    for (const glm::vec2 p : mesh.positions) {
      // The first point seeds both corners. Starting from the default zeros would stretch the box
      // to the model's origin and push an off-centre model aside when it is fitted.
      if (!any) {
        preview.boundsMin = preview.boundsMax = p;
        any = true;
      }
      preview.boundsMin = glm::min(preview.boundsMin, p);
      preview.boundsMax = glm::max(preview.boundsMax, p);
    }
  }
  return preview;
}

void ArchivePreviews::BuildFramePhoto(PreviewResources& resources, ModelPreview& preview) {
  Vfs* vfs = resources.Files();
  if (vfs == nullptr) return;
  // Counted before the load, so an attempt that finds no package counts too.
  ++hallwayReads_;
  const std::shared_ptr<ZelkPackage> package = vfs->LoadPackage(kHallwayPackage);
  if (package == nullptr) {
    LogWarn("archive: the hallway package {} is missing; the completed photo has no picture", kHallwayPackage);
    return;
  }
  // Pieces from all data sets are collected before any is flattened, because the first one found
  // defines the coordinates of the rest.
  std::vector<FramePiece> pieces;
  for (const ZelkEntry& entry : package->Entries()) {
    if (!entry.name.ends_with(".zelk2")) continue;
    const std::vector<std::uint8_t> bytes = package->ReadEntry(entry);
    auto set = std::make_shared<zelk2::DataSetFile>();
    // An entry that is empty or does not parse is passed over, and the remaining ones still
    // contribute.
    if (bytes.empty() || !set->Load(kHallwayPackage, bytes)) continue;
    const std::unique_ptr<StageContent> content = BuildStageContent(set, std::string(kHallwayPackage));
    for (const StageContent::Model& model : content->models) {
      if (!IsFramePiece(model.name)) continue;
      LogInfo("archive: frame piece {} ({})", model.name, model.modelFile);
      pieces.push_back({model.modelFile, model.transform});
    }
  }
  if (!pieces.empty()) {
    // The frame is seen in the first piece's own coordinates, face on.
    const glm::mat4 inverse = glm::inverse(pieces.front().transform);
    // The first piece ends up with the identity transform, and the others keep their offsets
    // relative to it. A piece that cannot be read is left out, but the first still sets the
    // coordinates even if its own model fails.
    for (const FramePiece& piece : pieces) {
      PreviewMesh mesh;
      if (FlattenModel(resources, piece.modelFile, inverse * piece.transform, mesh)) {
        preview.meshes.push_back(std::move(mesh));
      }
    }
  }
  LogInfo("archive: the frame's photo, {} pieces", preview.meshes.size());
}

glm::vec2 ArchivePreviews::PictureSize(PreviewResources& resources, const Row& row) {
  if (const auto it = sizes_.find(row.texture); it != sizes_.end()) return it->second;
  glm::vec2 size = kDefaultPicture;
  if (Vfs* vfs = resources.Files(); vfs != nullptr) {
    const QarTextureSource source(vfs->TextureArchive());
    // Held in a local so that the raw pointer handed to ReadArchiveFile stays valid during the
    // read.
    const std::shared_ptr<const AssetOverrides> overrides = vfs->Overrides();
    const std::optional<std::vector<std::uint8_t>> file =
        ReadArchiveFile(source, overrides.get(), StripExtension(row.texture) + ".ftex");
    // The height's last byte is b[13], so 14 bytes are the least that can be read.
    if (file.has_value() && file->size() >= 14) {
      const auto& b = *file;
      // Width and height are 16-bit, low byte first: 0x80 then 0x07 gives 0x0780, or 1920.
      const unsigned w = b[10] | (b[11] << 8);
      const unsigned h = b[12] | (b[13] << 8);
      if (w != 0 && h != 0) size = glm::vec2(static_cast<float>(w), static_cast<float>(h));
    }
  }
  // The default is stored as well, so a texture whose size could not be read is not looked up
  // again.
  sizes_.emplace(row.texture, size);
  return size;
}

namespace {

// The row's content size for fitting; false when it shows nothing.
bool ContentSize(ArchivePreviews& previews, PreviewResources& resources, const PcSettingsSource::Row& row,
                 glm::vec2& size) {
  // Model, then texture, then picture: DrawPreview chooses in the same order, so the rectangle
  // matches what is drawn. A model without meshes ends the search here and does not fall back to
  // the row's texture.
  if (!row.model.empty()) {
    const ModelPreview& model = previews.Model(resources, row.model);
    if (model.meshes.empty()) return false;
    size = model.boundsMax - model.boundsMin;
    return true;
  }
  if (!row.texture.empty()) {
    // A given aspect becomes a width over a height of 1, which saves reading the texture file.
    size = row.aspect > 0.0f ? glm::vec2(row.aspect, 1.0f) : previews.PictureSize(resources, row);
    return true;
  }
  if (!row.picture.empty() || !row.exhibitPicture.empty()) {
    size = kDefaultPicture;
    return true;
  }
  return false;
}

}  // namespace

bool ArchivePreviews::PreviewRect(PreviewResources& resources, const Row& row, glm::vec2 boxMin, glm::vec2 boxMax,
                                  glm::vec2& outMin, glm::vec2& outMax) {
  glm::vec2 size;
  // On false, outMin and outMax are left untouched. True does not promise a picture: the size may
  // be known while the image id is still 0.
  if (!ContentSize(*this, resources, row, size)) return false;
  glm::vec2 fitted, origin;
  FitInBox(size, boxMin, boxMax, fitted, origin);
  outMin = origin;
  outMax = origin + fitted;
  return true;
}

bool ArchivePreviews::DrawPreview(ui::UiDrawList& list, PreviewResources& resources, const Row& row, glm::vec2 boxMin,
                                  glm::vec2 boxMax, float brightness) {
  if (!row.model.empty()) {
    const ModelPreview& model = Model(resources, row.model);
    if (model.meshes.empty()) return false;
    const glm::vec2 bounds = model.boundsMax - model.boundsMin;
    glm::vec2 fitted, origin;
    FitInBox(bounds, boxMin, boxMax, fitted, origin);
    // The uniform scale is recovered from the widths. For a flat box FitInBox used scale 1, and k
    // is 1 there too.
    const float k = bounds.x > 0.0f ? fitted.x / bounds.x : 1.0f;
    std::vector<ui::UiVertex> vertices;
    for (const PreviewMesh& mesh : model.meshes) {
      vertices.clear();
      // Rounded down to whole triangles: 8 indices give 6, so tri[2] stays inside the list.
      const std::size_t count = mesh.indices.size() / 3 * 3;
      for (std::size_t t = 0; t < count; t += 3) {
        // A triangle with an index outside the positions is left out whole,
        // so the rest of the list stays in threes.
        const std::uint32_t* tri = &mesh.indices[t];
        if (tri[0] >= mesh.positions.size() || tri[1] >= mesh.positions.size() || tri[2] >= mesh.positions.size()) {
          continue;
        }
        for (int j = 0; j < 3; ++j) {
          const glm::vec2 p = mesh.positions[tri[j]];
          ui::UiVertex v;
          // Model Y points up and canvas Y down, so Y is measured from the top bound. With bounds
          // from 0 to 2 and k = 50, a point at 2 lands on origin.y and one at 0 lands 100 lower.
          v.position = {origin.x + (p.x - model.boundsMin.x) * k, origin.y + (model.boundsMax.y - p.y) * k};
          v.texcoord = tri[j] < mesh.texcoords.size() ? mesh.texcoords[tri[j]] : glm::vec2(0.0f);
          v.colour = glm::vec4(1.0f);
          vertices.push_back(v);
        }
      }
      // Each mesh is its own batch because the draw state holds a single image.
      list.AddTriangles(vertices, ui::UiDrawState(mesh.image), ui::kUiEffectImage, 0);
    }
    return true;
  }
  std::uint32_t image = 0;
  glm::vec2 size = kDefaultPicture;
  if (!row.texture.empty()) {
    image = resources.Texture(row.texture);
    size = row.aspect > 0.0f ? glm::vec2(row.aspect, 1.0f) : PictureSize(resources, row);
  } else if (!row.picture.empty() || !row.exhibitPicture.empty()) {
    image = resources.Preview(!row.picture.empty() ? row.picture : row.exhibitPicture);
  } else {
    return false;
  }
  // Nothing is remembered about a missing image, so a later call can succeed once a preview
  // picture has been decoded.
  if (image == 0) return false;
  glm::vec2 fitted, origin;
  FitInBox(size, boxMin, boxMax, fitted, origin);
  if (row.alphaText) {
    // The alpha-mask mode: the texture's coverage in an over-bright colour,
    // so the subliminal texts come out white.
    list.AddQuad(origin, origin + fitted, {0.0f, 0.0f}, {1.0f, 1.0f}, {10.0f, 10.0f, 10.0f, 1.0f},
                 ui::UiDrawState(image), ui::kUiEffectText, 0);
  } else {
    // Brightness scales the colour and leaves alpha at 1, so 0.5 darkens the picture without
    // making it transparent. It applies to rows that have an exhibit picture, even when another
    // image was chosen above.
    const float b = !row.exhibitPicture.empty() ? brightness : 1.0f;
    list.AddQuad(origin, origin + fitted, {0.0f, 0.0f}, {1.0f, 1.0f}, {b, b, b, 1.0f}, ui::UiDrawState(image),
                 ui::kUiEffectImage, 0);
  }
  return true;
}

}  // namespace hv::game
