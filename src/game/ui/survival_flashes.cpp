// The survival night's screen flashes: the task item's vision (a dark ring
// with the item's picture flashing inside it, tinted, torn into slices and
// split into red and cyan ghosts), short bars of television static, and the
// omen word slamming across a dark red cover. Every random value is a seeded
// hash of the flash's numbers and its picture frame, so a flash looks the
// same each frame it is drawn and changes at a fixed rate; the softened
// flashes option turns the strobing off. All of it is drawn over the visible
// part of the canvas.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "game/animation/pose_math.h"
#include "game/ui/game_ui.h"
#include "game/ui/survival_hud_draw.h"
#include "game/ui_assets/ui_assets.h"

namespace hv::game {

namespace {

using anim::Smoothstep;

constexpr std::string_view kLabelSheet =
    "/Assets/qorv/environ/object/qorvsb/label/qorvsb_labl001/sourceimages/qorvsb_labl001_p2_bsm_alp.ftex";
constexpr int kSlices = 12;

// The intensity of the night's flashes: 0 at wave 0, full from wave 100.
float Intensity(std::int32_t wave) { return std::clamp(static_cast<float>(wave) / 100.0f, 0.0f, 1.0f); }

glm::vec2 Pixel(const ui::UiCanvas& canvas, glm::vec2 p) { return canvas.offset + canvas.scale * p; }

// A textured canvas quad centred on `centre` of `size`, axis-aligned.
void ImageQuad(ui::UiDrawList& list, const ui::UiCanvas& canvas, std::uint32_t image, glm::vec2 centre,
               glm::vec2 size, glm::vec4 colour, std::uint8_t additive) {
  list.AddQuad(Pixel(canvas, centre - size * 0.5f), Pixel(canvas, centre + size * 0.5f), {0.0f, 0.0f}, {1.0f, 1.0f},
               colour, ui::UiDrawState(image), ui::kUiEffectImage, additive);
}

// The picture of a vision flash as its slices are drawn: the rotated
// rectangle's centre, axes and size, the texture region and the sideways
// shift of each slice.
struct VisionPicturePlace {
  glm::vec2 centre{0.0f};
  glm::vec2 axisX{1.0f, 0.0f};
  glm::vec2 axisY{0.0f, 1.0f};
  glm::vec2 size{0.0f};
  glm::vec2 uv0{0.0f}, uv1{1.0f};
  std::array<float, kSlices> shifts{};
};

// Slices first..last - 1 of the twelve of the picture (grown `grow` times
// about its centre and moved by `offset`), two triangles each, appended to
// `out`.
void AppendSlices(std::vector<ui::UiVertex>& out, const ui::UiCanvas& canvas, const VisionPicturePlace& place,
                  float grow, glm::vec2 offset, glm::vec4 colour, int first = 0, int last = kSlices) {
  const glm::vec2 half = place.size * grow * 0.5f;
  const glm::vec2 centre = place.centre + offset;
  for (int i = first; i < last; ++i) {
    const float f0 = static_cast<float>(i) / kSlices;
    const float f1 = static_cast<float>(i + 1) / kSlices;
    const float shift = place.shifts[static_cast<std::size_t>(i)];
    const auto point = [&](float sx, float f) {
      const glm::vec2 local(sx * half.x + shift, -half.y + 2.0f * half.y * f);
      return Pixel(canvas, centre + place.axisX * local.x + place.axisY * local.y);
    };
    const float v0 = place.uv0.y + (place.uv1.y - place.uv0.y) * f0;
    const float v1 = place.uv0.y + (place.uv1.y - place.uv0.y) * f1;
    const ui::UiVertex a{point(-1.0f, f0), {place.uv0.x, v0}, colour};
    const ui::UiVertex b{point(1.0f, f0), {place.uv1.x, v0}, colour};
    const ui::UiVertex c{point(1.0f, f1), {place.uv1.x, v1}, colour};
    const ui::UiVertex d{point(-1.0f, f1), {place.uv0.x, v1}, colour};
    out.insert(out.end(), {a, b, c, a, c, d});
  }
}

}  // namespace

std::vector<std::uint8_t> StaticTexels() {
  std::vector<std::uint8_t> rgba(std::size_t{kStaticWidth} * kStaticHeight * 4);
  std::uint32_t x = 22343;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    x = 1664525u * x + 1013904223u;
    const auto grey = static_cast<std::uint8_t>(x >> 24);
    rgba[i] = rgba[i + 1] = rgba[i + 2] = grey;
    rgba[i + 3] = 255;
  }
  return rgba;
}

std::vector<std::uint8_t> VisionRingTexels() {
  std::vector<std::uint8_t> rgba(std::size_t{kRingSize} * kRingSize * 4, 0);
  for (std::uint32_t y = 0; y < kRingSize; ++y) {
    for (std::uint32_t x = 0; x < kRingSize; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / kRingSize * 2.0f - 1.0f;
      const float v = (static_cast<float>(y) + 0.5f) / kRingSize * 2.0f - 1.0f;
      const float d = std::sqrt(u * u + v * v);
      rgba[(std::size_t{y} * kRingSize + x) * 4 + 3] =
          static_cast<std::uint8_t>(255.0f * Smoothstep((d - 0.35f) / 0.75f));
    }
  }
  return rgba;
}

float HandTextWidthUnits(std::string_view text) {
  float units = 0.0f;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if ((byte & 0xC0u) == 0x80u) continue;  // a continuation byte
    units += byte >= 0xE3u ? 1.0f : 0.55f;
  }
  return units;
}

std::uint32_t GameUi::StaticImage() {
  if (staticImage != 0 || staticImageTried || assets == nullptr) return staticImage;
  staticImageTried = true;
  staticImage = assets->CreateImage("ui:static", kStaticWidth, kStaticHeight, StaticTexels());
  return staticImage;
}

std::uint32_t GameUi::VisionRingImage() {
  if (visionRingImage != 0 || visionRingTried || assets == nullptr) return visionRingImage;
  visionRingTried = true;
  visionRingImage = assets->CreateImage("ui:vision_ring", kRingSize, kRingSize, VisionRingTexels());
  return visionRingImage;
}

std::uint32_t GameUi::VisionPicture(std::int32_t item) {
  static constexpr std::array<std::string_view, 6> kNames = {"", "fuse", "radio", "", "lantern", "door"};
  if (item < 0 || item >= static_cast<std::int32_t>(kNames.size())) return 0;
  const std::string_view name = kNames[static_cast<std::size_t>(item)];
  std::int32_t& picture = visionPictures[static_cast<std::size_t>(item)];
  if (picture > 0) return static_cast<std::uint32_t>(picture);
  if (name.empty() || survivalVisionsDir.empty() || assets == nullptr) return 0;
  std::filesystem::path file = survivalVisionsDir / std::string(name);
  file += ".png";
  const std::u8string utf8 = file.u8string();
  // Only a picture that came is kept: one not there yet (the capture still
  // writing it, or held back after a failure) is asked for again next time.
  const int found = assets->Preview(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
  if (found > 0) picture = found;
  return static_cast<std::uint32_t>(std::max(0, found));
}

void GameUi::RecordGlitchBars(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize) {
  if (!(shakeTime > 0.0f) || !(canvas.scale > 0.0f)) return;
  const std::uint32_t image = StaticImage();
  if (image == 0) return;
  glm::vec2 min, max;
  ScreenRect(canvas, windowSize, min, max);
  const glm::vec2 size = max - min;
  // The bars change 60 times a second; with softened flashes one set of bars
  // holds for the whole burst, at the same strength, so nothing strobes.
  const std::int32_t frame = reducedFlashing != 0 ? 0 : static_cast<std::int32_t>((0.2f - shakeTime) * 60.0f);
  const std::uint32_t seed = FrameSeed(shakeSeed * 0x85EBCA6Bu, frame);
  const int bars = 1 + static_cast<int>(3.0f * SeedRandom(seed, 1));
  for (int i = 0; i < bars; ++i) {
    const std::uint32_t use = 16u + 8u * static_cast<std::uint32_t>(i);
    if (SeedRandom(seed, use) >= 0.75f) continue;
    const float x = min.x + 0.6f * SeedRandom(seed, use + 1) * size.x;
    const float length = (0.35f + 0.5f * SeedRandom(seed, use + 2)) * size.x;
    const float y = min.y + (0.1f + 0.8f * SeedRandom(seed, use + 3)) * size.y;
    const float thickness = (0.015f + 0.05f * SeedRandom(seed, use + 4)) * size.y;
    const glm::vec2 uv(SeedRandom(seed, use + 5), SeedRandom(seed, use + 6));
    const glm::vec2 p0 = Pixel(canvas, {x, y});
    const glm::vec2 p1 = Pixel(canvas, {x + length, y + thickness});
    list.AddQuad(p0, p1, uv, uv + glm::vec2(3.0f, 0.08f), {1.0f, 1.0f, 1.0f, 0.28f}, ui::UiDrawState(image),
                 ui::kUiEffectImage, 1);
    list.AddQuad(p0, {p1.x, p0.y + 1.5f}, glm::vec2(0.0f), glm::vec2(0.0f), {1.0f, 1.0f, 1.0f, 0.35f},
                 ui::UiDrawState(0), ui::kUiEffectFill, 1);
  }
}

void GameUi::RecordSurvivalVision(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize) {
  const SurvivalHud& hud = survivalHud;
  const float phase = hud.visionPhase;
  if (!(phase >= 0.0f) || hud.visionItem < 1 || hud.visionItem > 5 || !(canvas.scale > 0.0f)) return;
  const float e = Intensity(hud.wave);
  glm::vec2 min, max;
  ScreenRect(canvas, windowSize, min, max);
  const glm::vec2 size = max - min;

  // The ring over the visible canvas.
  if (const std::uint32_t ring = VisionRingImage(); ring != 0) {
    const float o = (0.35f + 0.2f * e) * (1.0f - Smoothstep((phase - 0.85f) / 0.15f)) * Smoothstep(phase / 0.08f);
    list.AddQuad(Pixel(canvas, min), Pixel(canvas, max), {0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, o},
                 ui::UiDrawState(ring), ui::kUiEffectImage, 0);
  }
  if (hud.visionFlash < 0) return;
  const float flashTime = hud.visionFlashTime;
  const bool softened = reducedFlashing != 0;
  // A 30 Hz strobe over the flash's first 0.14 s.
  if (!softened && flashTime < 0.14f && static_cast<int>(60.0f * flashTime) % 2 != 0) return;

  // The item's own picture, else the label sheet's region.
  VisionPicturePlace place;
  float aspect = 0.75f;
  std::uint32_t image = VisionPicture(hud.visionItem);
  if (image == 0 && assets != nullptr) {
    image = static_cast<std::uint32_t>(std::max(0, assets->Texture(kLabelSheet)));
    place.uv0 = {0.02f, 0.64f};
    place.uv1 = {0.34f, 0.97f};
    aspect = 0.97f;
  }
  if (image == 0) return;

  const float z = softened ? 1.0f : 1.0f + (1.0f - Smoothstep(flashTime / 0.14f)) * (1.1f + 0.6f * e);
  const std::uint32_t base = static_cast<std::uint32_t>(hud.visionFlash) * 0x85EBCA6Bu ^
                             static_cast<std::uint32_t>(hud.textFlashId) * 0xC2B2AE35u;
  // The jitter changes with the picture frame, 18 times a second.
  const std::uint32_t frameSeed = FrameSeed(base, static_cast<std::int32_t>(18.0f * flashTime));
  const bool glitched = SeedRandom(base, 1) < 0.2f + 0.3f * e;
  const float height = 720.0f * (0.42f + 0.18f * e + 0.1f * SeedRandom(base, 2)) *
                       (1.0f + 0.16f * (1.0f - Smoothstep(flashTime / 0.22f)));
  place.size = {aspect * height, height};
  place.centre = min + glm::vec2(0.16f + 0.68f * SeedRandom(base, 3), 0.2f + 0.6f * SeedRandom(base, 4)) * size +
                 glm::vec2(SeedRandom(frameSeed, 5) - 0.5f, SeedRandom(frameSeed, 6) - 0.5f) *
                     glm::vec2(4.0f + 9.0f * e, 3.0f + 6.0f * e);
  const float angle = (0.62f + 0.4f * e) * (SeedRandom(base, 7) - 0.5f);
  place.axisX = {std::cos(angle), std::sin(angle)};
  place.axisY = {-std::sin(angle), std::cos(angle)};
  const float split = (3.0f + 9.0f * e) * (1.0f - 0.5f * flashTime) + (glitched ? 6.0f : 0.0f);
  if (glitched) {
    for (int i = 0; i < kSlices; ++i) {
      const std::uint32_t use = 32u + 4u * static_cast<std::uint32_t>(i);
      if (SeedRandom(frameSeed, use) < 0.45f) {
        place.shifts[static_cast<std::size_t>(i)] = (26.0f + 54.0f * e) * (SeedRandom(frameSeed, use + 1) - 0.5f);
      }
    }
  }

  // Four passes: the glow, the picture, its red and its cyan ghost.
  const glm::vec3 tint = hud.visionTint;
  const ui::UiDrawState state(image);
  std::vector<ui::UiVertex> vertices;
  vertices.reserve(kSlices * 6);
  const auto pass = [&](float grow, glm::vec2 offset, glm::vec4 colour, std::uint8_t additive) {
    vertices.clear();
    AppendSlices(vertices, canvas, place, grow, offset, colour);
    list.AddTriangles(vertices, state, ui::kUiEffectImage, additive);
  };
  pass(1.07f, {(SeedRandom(base, 8) - 0.5f) * 80.0f, (SeedRandom(base, 9) - 0.5f) * 44.0f},
       glm::vec4(tint, 0.12f + 0.08f * e), 1);
  pass(1.0f, glm::vec2(0.0f), glm::vec4(glm::min(glm::vec3(2.2f), z * tint), 1.0f), 0);
  pass(1.0f, place.axisX * split, {1.0f, 0.14f, 0.1f, 0.3f}, 1);
  pass(1.0f, -place.axisX * split, {0.1f, 0.8f, 1.0f, 0.3f}, 1);

  // Bands of static over some of the rows of a glitched picture.
  if (!glitched) return;
  const std::uint32_t noise = StaticImage();
  if (noise == 0) return;
  vertices.clear();
  const glm::vec4 band(1.0f, 1.0f, 1.0f, 0.14f + 0.12f * e);
  for (int i = 0; i < kSlices; ++i) {
    const std::uint32_t use = 96u + 4u * static_cast<std::uint32_t>(i);
    if (SeedRandom(frameSeed, use) >= 0.18f + 0.14f * e) continue;
    // The row's own texture rows run over 0.08 of the static from a random
    // corner: over the whole picture that is twelve times as much.
    VisionPicturePlace row = place;
    const glm::vec2 corner(SeedRandom(frameSeed, use + 1), SeedRandom(frameSeed, use + 2));
    const float rowFraction = static_cast<float>(i) / kSlices;
    row.uv0 = corner - glm::vec2(0.0f, 0.08f * kSlices * rowFraction);
    row.uv1 = row.uv0 + glm::vec2(1.5f, 0.08f * kSlices);
    AppendSlices(vertices, canvas, row, 1.0f, glm::vec2(0.0f), band, i, i + 1);
  }
  list.AddTriangles(vertices, ui::UiDrawState(noise), ui::kUiEffectImage, 1);
}

void GameUi::RecordOmenFlash(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize) {
  const float a = omenFlashTime;
  if (!(a >= 0.0f) || !(canvas.scale > 0.0f)) return;
  glm::vec2 min, max;
  ScreenRect(canvas, windowSize, min, max);
  bool shown = false;
  float cover = 0.0f;
  if (reducedFlashing != 0) {
    shown = a < 0.48f;
    cover = shown ? 0.62f : 0.35f * (1.0f - a / 0.55f);
  } else {
    shown = a < 0.07f || (a >= 0.1f && a < 0.42f) || (a >= 0.47f && a < 0.5f);
    cover = shown ? 0.86f : 0.5f * (1.0f - a / 0.55f);
  }
  list.AddQuad(Pixel(canvas, min), Pixel(canvas, max), glm::vec2(0.0f), glm::vec2(0.0f), {0.05f, 0.0f, 0.0f, cover},
               ui::UiDrawState(0), ui::kUiEffectFill, 0);
  if (!shown || omenFlashImage == 0) return;

  // A short word is drawn larger, never more than 2.8 times, a long one
  // never below its texture's size; it lands 22 % larger and settles.
  const float width = 72.0f / 2048.0f * HandTextWidthUnits(omenFlashText);
  const float k =
      std::clamp(0.95f / std::max(width, 0.05f), 1.0f, 2.8f) * (1.0f + 0.22f * (1.0f - Smoothstep(a / 0.12f)));
  const glm::vec2 size(1280.0f * k, 200.0f * k);
  const std::uint32_t base = omenFlashId * 0x85EBCA6Bu + 0x165667B1u;
  const std::uint32_t frameSeed = FrameSeed(base, static_cast<std::int32_t>(30.0f * a));
  const glm::vec2 centre = (min + max) * 0.5f + glm::vec2((SeedRandom(frameSeed, 1) - 0.5f) * 22.0f,
                                                          (SeedRandom(frameSeed, 2) - 0.5f) * 12.0f);
  const float split = 5.0f + 8.0f * (1.0f - Smoothstep(a / 0.2f));
  const glm::vec2 glowAt =
      centre + glm::vec2(60.0f * (SeedRandom(base, 3) - 0.5f), 30.0f * (SeedRandom(base, 4) - 0.5f));
  ImageQuad(list, canvas, omenFlashImage, glowAt, size * 1.12f, {1.0f, 0.3f, 0.25f, 0.14f}, 1);
  ImageQuad(list, canvas, omenFlashImage, centre, size, {1.0f, 0.93f, 0.9f, 1.0f}, 0);
  ImageQuad(list, canvas, omenFlashImage, centre + glm::vec2(split, 0.0f), size, {1.0f, 0.1f, 0.06f, 0.55f}, 1);
  ImageQuad(list, canvas, omenFlashImage, centre - glm::vec2(split, 0.0f), size, {0.1f, 0.75f, 1.0f, 0.35f}, 1);
}

}  // namespace hv::game
