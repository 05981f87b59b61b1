#include "platform/fonts/font_faces.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

namespace hv {
namespace {

// The stand-ins for faces the program asks for by a name that no packaged
// file carries.
struct Alias {
  std::string_view asked;
  std::string_view family;
};
constexpr Alias kAliases[] = {{"Long Cang", "AR PL KaitiM GB"}};

struct RegisteredFace {
  std::filesystem::path path;
  long index = 0;
  std::string family;
};

struct Registry {
  std::mutex mutex;
  std::vector<RegisteredFace> faces;  // in registration order
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// Owns an FT_Library for the length of a scope.
struct Library {
  FT_Library library = nullptr;
  Library() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  ~Library() {
    if (library) FT_Done_FreeType(library);
  }
};

}  // namespace

bool AddPrivateFontFile(const std::filesystem::path& path) {
  Library lib;
  if (!lib.library) return false;
  std::vector<RegisteredFace> found;
  FT_Face face = nullptr;
  if (FT_New_Face(lib.library, path.c_str(), -1, &face) != 0) return false;
  const long count = face->num_faces;
  FT_Done_Face(face);
  for (long i = 0; i < count; ++i) {
    if (FT_New_Face(lib.library, path.c_str(), i, &face) != 0) continue;
    if (face->family_name) found.push_back({path, i, face->family_name});
    FT_Done_Face(face);
  }
  if (found.empty()) return false;
  Registry& registry = TheRegistry();
  const std::lock_guard lock(registry.mutex);
  if (std::any_of(registry.faces.begin(), registry.faces.end(),
                  [&](const RegisteredFace& f) { return f.path == path; })) {
    return false;
  }
  registry.faces.insert(registry.faces.end(), found.begin(), found.end());
  return true;
}

bool RemovePrivateFontFile(const std::filesystem::path& path) {
  Registry& registry = TheRegistry();
  const std::lock_guard lock(registry.mutex);
  const auto removed = std::remove_if(registry.faces.begin(), registry.faces.end(),
                                      [&](const RegisteredFace& f) { return f.path == path; });
  const bool any = removed != registry.faces.end();
  registry.faces.erase(removed, registry.faces.end());
  return any;
}

std::size_t PrivateFontFaceCount() {
  Registry& registry = TheRegistry();
  const std::lock_guard lock(registry.mutex);
  return registry.faces.size();
}

std::string_view FontFamilyAlias(std::string_view asked) {
  for (const Alias& a : kAliases) {
    if (a.asked == asked) return a.family;
  }
  return asked;
}

struct FontFace::Handles {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* shaper = nullptr;
  ~Handles() {
    if (shaper) hb_font_destroy(shaper);
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

std::unique_ptr<FontFace> FontFace::Create(std::string_view family, int pixelEm) {
  RegisteredFace chosen;
  {
    Registry& registry = TheRegistry();
    const std::lock_guard lock(registry.mutex);
    if (registry.faces.empty()) return nullptr;
    const std::string_view wanted = FontFamilyAlias(family);
    const auto it = std::find_if(registry.faces.begin(), registry.faces.end(),
                                 [&](const RegisteredFace& f) { return f.family == wanted; });
    chosen = it != registry.faces.end() ? *it : registry.faces.front();
  }
  std::unique_ptr<FontFace> out(new FontFace());
  out->handles_ = std::make_unique<Handles>();
  Handles& h = *out->handles_;
  if (FT_Init_FreeType(&h.library) != 0) {
    h.library = nullptr;
    return nullptr;
  }
  if (FT_New_Face(h.library, chosen.path.c_str(), chosen.index, &h.face) != 0) {
    h.face = nullptr;
    return nullptr;
  }
  if (FT_Set_Pixel_Sizes(h.face, 0, static_cast<FT_UInt>(std::max(1, pixelEm))) != 0) return nullptr;
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(chosen.path.c_str());
  if (!blob) return nullptr;
  hb_face_t* shapedFace = hb_face_create(blob, static_cast<unsigned>(chosen.index));
  hb_blob_destroy(blob);
  h.shaper = hb_font_create(shapedFace);
  hb_face_destroy(shapedFace);

  out->family_ = chosen.family;
  const double units = h.face->units_per_EM > 0 ? h.face->units_per_EM : 1000.0;
  const double scale = static_cast<double>(std::max(1, pixelEm)) / units;
  double winAscent = h.face->ascender;
  double winDescent = -static_cast<double>(h.face->descender);
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(h.face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
    winAscent = os2->usWinAscent;
    winDescent = os2->usWinDescent;
  }
  out->height_ = static_cast<std::int32_t>(std::lround((winAscent + winDescent) * scale));
  out->ascent_ = static_cast<std::int32_t>(std::lround(winAscent * scale));
  return out;
}

FontFace::~FontFace() = default;

std::uint32_t FontFace::GlyphIndex(std::uint32_t code) const { return FT_Get_Char_Index(handles_->face, code); }

namespace {

FontGlyphMetrics SlotMetrics(const FT_GlyphSlot slot) {
  FontGlyphMetrics m;
  m.blackBoxX = static_cast<std::int32_t>(slot->bitmap.width);
  m.blackBoxY = static_cast<std::int32_t>(slot->bitmap.rows);
  m.originX = slot->bitmap_left;
  m.originY = slot->bitmap_top;
  m.cellIncX = static_cast<std::int32_t>((slot->advance.x + 32) >> 6);
  return m;
}

}  // namespace

std::optional<FontGlyphMetrics> FontFace::Metrics(std::uint32_t glyph) const {
  // Loading presets the bitmap's size and place as rendering will make it.
  if (FT_Load_Glyph(handles_->face, glyph, FT_LOAD_DEFAULT) != 0) return std::nullopt;
  return SlotMetrics(handles_->face->glyph);
}

std::optional<FontGlyphBitmap> FontFace::GreyBitmap(std::uint32_t glyph) const {
  FT_Face face = handles_->face;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) return std::nullopt;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows > 0) return std::nullopt;
  FontGlyphBitmap out;
  out.metrics = SlotMetrics(face->glyph);
  const std::size_t width = bitmap.width;
  const std::size_t pitch = (width + 3) & ~std::size_t{3};
  out.levels.assign(pitch * bitmap.rows, 0);
  const unsigned greys = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
  for (std::size_t y = 0; y < bitmap.rows; ++y) {
    const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
    std::uint8_t* to = out.levels.data() + y * pitch;
    // Rounded to the nearest of 65 levels.
    for (std::size_t x = 0; x < width; ++x) to[x] = static_cast<std::uint8_t>((row[x] * 64u + greys / 2) / greys);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> FontFace::Table(std::uint32_t tag, std::size_t length) const {
  FT_ULong size = 0;
  if (FT_Load_Sfnt_Table(handles_->face, tag, 0, nullptr, &size) != 0 || size < length) return std::nullopt;
  std::vector<std::uint8_t> bytes(length);
  FT_ULong want = length;
  if (length > 0 && FT_Load_Sfnt_Table(handles_->face, tag, 0, bytes.data(), &want) != 0) return std::nullopt;
  return bytes;
}

std::vector<std::uint32_t> FontFace::ShapeGlyphs(std::u16string_view text, bool rightToLeft) const {
  std::vector<std::uint32_t> glyphs;
  if (text.empty()) return glyphs;
  // Code points with their script, neutral ones taking the run's script.
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  const auto* units = reinterpret_cast<const std::uint16_t*>(text.data());
  const int length = static_cast<int>(text.size());
  hb_buffer_t* buffer = hb_buffer_create();
  int runStart = 0;
  hb_script_t runScript = HB_SCRIPT_COMMON;
  const auto shapeRun = [&](int end) {
    if (end <= runStart) return;
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, units, length, static_cast<unsigned>(runStart), end - runStart);
    hb_buffer_set_script(buffer, runScript);
    const bool neutral = runScript == HB_SCRIPT_COMMON || runScript == HB_SCRIPT_INHERITED;
    hb_direction_t direction = hb_script_get_horizontal_direction(runScript);
    if (neutral || direction == HB_DIRECTION_INVALID) direction = rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR;
    hb_buffer_set_direction(buffer, direction);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(handles_->shaper, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    for (unsigned i = 0; i < count; ++i) glyphs.push_back(info[i].codepoint);
  };
  for (int i = 0; i < length;) {
    std::uint32_t code = units[i];
    int next = i + 1;
    if (code >= 0xD800 && code < 0xDC00 && next < length && units[next] >= 0xDC00 && units[next] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (units[next] - 0xDC00);
      ++next;
    }
    const hb_script_t script = hb_unicode_script(unicode, code);
    const bool neutral = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
    if (!neutral && script != runScript) {
      if (runScript != HB_SCRIPT_COMMON) {
        shapeRun(i);
        runStart = i;
      }
      runScript = script;
    }
    i = next;
  }
  shapeRun(length);
  hb_buffer_destroy(buffer);
  return glyphs;
}

}  // namespace hv
