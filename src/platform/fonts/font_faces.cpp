/*
 * Keeps a process-wide list of registered font files and builds FontFace objects that measure,
 * draw and shape glyphs from them. A file must be added before Create can pick it; Create copies
 * the chosen entry under the registry's lock, then opens its own FreeType and HarfBuzz handles, so
 * a live FontFace no longer depends on the list. FreeType serves glyph indices, metrics, grey
 * bitmaps and raw tables, while HarfBuzz does the shaping. ShapeLine adds FriBidi to find the
 * levels of a line and the visual order of its runs.
 */
#include "platform/fonts/font_faces.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fribidi.h>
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

// The mutex guards the list. Its order matters, because Create falls back on the front entry when
// no family matches.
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

// Registers the faces that open and have a family name; false when there are none or the path is
// already listed. The file is read before the lock is taken, so slow disk work holds up no other
// caller, and the duplicate test shares one lock with the insert.
bool AddPrivateFontFile(const std::filesystem::path& path) {
  Library lib;
  if (!lib.library) return false;
  std::vector<RegisteredFace> found;
  FT_Face face = nullptr;
  // Index -1 opens no particular face and only tells how many the file holds: 1 for a plain font,
  // more for a collection.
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
  // The face goes before its library, because FT_Done_FreeType also frees the faces still open in
  // it and a later FT_Done_Face would touch freed memory.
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
    // A null handle tells the destructor of Handles that there is nothing to free; the early
    // returns rely on that destructor to release whatever was already opened.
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
  // Each HarfBuzz object keeps its own reference to what it was made from, so the local ones are
  // dropped straight away and destroying the font later frees the chain.
  hb_face_t* shapedFace = hb_face_create(blob, static_cast<unsigned>(chosen.index));
  hb_blob_destroy(blob);
  h.shaper = hb_font_create(shapedFace);
  hb_face_destroy(shapedFace);
  // Positions in 26.6 fixed point of the pixel em.
  const int scale64 = std::max(1, pixelEm) * 64;
  hb_font_set_scale(h.shaper, scale64, scale64);

  out->family_ = chosen.family;
  const double units = h.face->units_per_EM > 0 ? h.face->units_per_EM : 1000.0;
  const double scale = static_cast<double>(std::max(1, pixelEm)) / units;
  double winAscent = h.face->ascender;
  double winDescent = -static_cast<double>(h.face->descender);
  // Version 0xFFFF is FreeType's mark for a missing OS/2 table; the ascender and descender then
  // stand.
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(h.face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
    winAscent = os2->usWinAscent;
    winDescent = os2->usWinDescent;
  }
  // The height is rounded from the sum, not from two rounded parts. At 16 pixels and 1000 units
  // per em, 900 and 280 scale to 14.4 and 4.48: height 19, ascent 14.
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
  // The advance is in 1/64 pixel; adding 32 rounds it to the nearest whole pixel: 616 becomes 10,
  // 600 becomes 9.
  m.cellIncX = static_cast<std::int32_t>((slot->advance.x + 32) >> 6);
  return m;
}

}  // namespace

// Loading overwrites the face's single glyph slot, which GreyBitmap uses too, so calls to the two
// on one FontFace must not overlap in time.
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
  // Rows are padded to a multiple of four bytes: width 5 gives 8, width 8 stays 8.
  const std::size_t pitch = (width + 3) & ~std::size_t{3};
  out.levels.assign(pitch * bitmap.rows, 0);
  // With the usual 256 greys the divisor is 255: a level of 255 becomes 64, 128 becomes 32 and 0
  // stays 0.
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
  // A null buffer and a size of 0 make FreeType answer only the table's length. A shorter table is
  // refused; a longer one gives its first `length` bytes.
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
    // The whole text goes in with the run's bounds, so HarfBuzz can see the neighbouring
    // characters when it joins letters at the run's edges.
    hb_buffer_add_utf16(buffer, units, length, static_cast<unsigned>(runStart), end - runStart);
    hb_buffer_set_script(buffer, runScript);
    const bool neutral = runScript == HB_SCRIPT_COMMON || runScript == HB_SCRIPT_INHERITED;
    hb_direction_t direction = hb_script_get_horizontal_direction(runScript);
    // A script with a direction of its own ignores `rightToLeft`; the flag decides only for
    // neutral text and for scripts without one fixed direction.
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
      // The pair D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600. A lone surrogate stays as
      // it is, one unit long.
      code = 0x10000 + ((code - 0xD800) << 10) + (units[next] - 0xDC00);
      ++next;
    }
    const hb_script_t script = hb_unicode_script(unicode, code);
    const bool neutral = script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
    if (!neutral && script != runScript) {
      // The first real script only names the run, so neutral characters before it stay in; a later
      // one closes the run first, while runStart and runScript still describe it. In "ab 12 "
      // followed by two Hebrew letters, units 0 to 5 are shaped as Latin and 6 to 7 as Hebrew.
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

namespace {

bool IsNeutralScript(hb_script_t script) {
  return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

// Kept between shaped lines, one set per thread (wrapping shapes one line
// many times); the face itself is only read, so lines of one face may be
// shaped on several threads at once.
struct LineScratch {
  hb_buffer_t* buffer = nullptr;
  std::vector<FriBidiChar> text;
  std::vector<FriBidiCharType> types;
  std::vector<FriBidiBracketType> brackets;
  std::vector<FriBidiLevel> levels;
  std::vector<FriBidiStrIndex> map;
  std::vector<hb_script_t> scripts;
  std::vector<std::uint32_t> runOf;
  ~LineScratch() {
    if (buffer) hb_buffer_destroy(buffer);
  }
};

LineScratch& TheLineScratch() {
  thread_local LineScratch scratch;
  return scratch;
}

}  // namespace

// Splits a line of code points into runs of one level and script, shapes each, and returns them
// from left to right. Run starts and glyph clusters are indices into `codes`. An empty line gives
// no runs; a failure in FriBidi or HarfBuzz gives no value.
std::optional<std::vector<FontShapedRun>> FontFace::ShapeLine(std::span<const std::uint32_t> codes,
                                                              bool rightToLeft) const {
  std::vector<FontShapedRun> runs;
  if (codes.empty()) return runs;
  if (codes.size() > static_cast<std::size_t>(std::numeric_limits<FriBidiStrIndex>::max() / 2)) return std::nullopt;
  LineScratch& h = TheLineScratch();
  const auto length = static_cast<FriBidiStrIndex>(codes.size());
  std::vector<FriBidiChar>& text = h.text;
  text.assign(codes.begin(), codes.end());
  for (FriBidiChar& c : text) {
    // Surrogates and values past the last code point become U+FFFD one for one, so indices still
    // match `codes`.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  }

  // Levels of the paragraph, then those of the line (trailing spaces to the
  // paragraph level) with the visual order of its characters.
  h.types.resize(text.size());
  h.brackets.resize(text.size());
  h.levels.resize(text.size());
  h.map.resize(text.size());
  fribidi_get_bidi_types(text.data(), length, h.types.data());
  fribidi_get_bracket_types(text.data(), length, h.types.data(), h.brackets.data());
  FriBidiParType direction = rightToLeft ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (fribidi_get_par_embedding_levels_ex(h.types.data(), h.brackets.data(), length, &direction, h.levels.data()) == 0) {
    return std::nullopt;
  }
  // FriBidi permutes this map along with the characters, so it must start as the identity.
  // Afterwards each entry is the logical index shown at that place: levels 0 0 1 1 give 0 1 3 2.
  for (FriBidiStrIndex i = 0; i < length; ++i) h.map[static_cast<std::size_t>(i)] = i;
  if (fribidi_reorder_line(0, h.types.data(), length, 0, direction, h.levels.data(), nullptr, h.map.data()) == 0) {
    return std::nullopt;
  }

  // Runs in logical order: a new one where the level changes or a character
  // of another script comes; characters of no script join the run they are
  // in (at the line's start, the script that follows).
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::vector<hb_script_t>& scripts = h.scripts;
  std::vector<std::uint32_t>& runOf = h.runOf;
  scripts.clear();
  runOf.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const hb_script_t script = hb_unicode_script(unicode, text[i]);
    const auto level = static_cast<std::uint8_t>(h.levels[i]);
    // The empty test comes first because back() needs an element. The levels are those adjusted by
    // fribidi_reorder_line, so a trailing space can split off from right-to-left text before it.
    const bool split = runs.empty() || level != runs.back().level ||
                       (!IsNeutralScript(script) && !IsNeutralScript(scripts.back()) && script != scripts.back());
    if (split) {
      FontShapedRun run;
      run.start = static_cast<std::uint32_t>(i);
      run.level = level;
      runs.push_back(std::move(run));
      scripts.push_back(script);
    } else if (IsNeutralScript(scripts.back()) && !IsNeutralScript(script)) {
      // A run that opened with neutral characters takes the first real script met: in "(ab" the
      // bracket waits for the Latin a.
      scripts.back() = script;
    }
    ++runs.back().length;
    runOf[i] = static_cast<std::uint32_t>(runs.size() - 1);
  }

  if (!h.buffer) h.buffer = hb_buffer_create();
  hb_buffer_t* b = h.buffer;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    FontShapedRun& run = runs[r];
    hb_buffer_clear_contents(b);
    hb_buffer_add_codepoints(b, text.data(), length, run.start, static_cast<int>(run.length));
    // Odd levels run right to left; HarfBuzz hands back such a run already in visual order, which
    // leaves only the runs themselves to be placed.
    hb_buffer_set_direction(b, (run.level & 1) != 0 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(b, IsNeutralScript(scripts[r]) ? HB_SCRIPT_COMMON : scripts[r]);
    hb_buffer_guess_segment_properties(b);
    hb_shape(handles_->shaper, b, nullptr, 0);
    if (!hb_buffer_allocation_successful(b)) {
      // A buffer that could not grow stays unusable: the next line makes a new one.
      hb_buffer_destroy(b);
      h.buffer = nullptr;
      return std::nullopt;
    }
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &count);
    const hb_glyph_position_t* position = hb_buffer_get_glyph_positions(b, nullptr);
    run.glyphs.resize(count);
    for (unsigned i = 0; i < count; ++i) {
      FontPlacedGlyph& g = run.glyphs[i];
      g.glyph = info[i].codepoint;
      g.cluster = info[i].cluster;
      g.advance = static_cast<float>(position[i].x_advance) / 64.0f;
      g.xOffset = static_cast<float>(position[i].x_offset) / 64.0f;
      g.yOffset = static_cast<float>(position[i].y_offset) / 64.0f;
    }
  }
  if (runs.size() == 1) return runs;

  // The runs in the order their characters take on the line.
  std::vector<FontShapedRun> visual;
  visual.reserve(runs.size());
  std::vector<bool> placed(runs.size(), false);
  // A run is placed when the first of its characters turns up. In a right-to-left paragraph with
  // "ab" before two Hebrew letters, the levels are 2 2 1 1 and the map is 3 2 0 1, so the Hebrew
  // run comes first.
  for (const FriBidiStrIndex logical : h.map) {
    if (logical < 0 || logical >= length) return std::nullopt;
    const std::uint32_t r = runOf[static_cast<std::size_t>(logical)];
    if (placed[r]) continue;
    placed[r] = true;
    visual.push_back(std::move(runs[r]));
  }
  // A run that no map entry led to would be missing from the line, so a partial result is refused.
  if (visual.size() != runs.size()) return std::nullopt;
  return visual;
}

}  // namespace hv
