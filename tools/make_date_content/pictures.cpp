/*
 * Paints the backdrops, table, logo and photo frame from shapes, gradients and hashed positions,
 * and saves each as a PNG. Every scene function returns a finished Canvas, and WriteDatePictures
 * runs them from a table of names. Layers are laid from back to front, so the order of calls
 * within a scene decides what covers what. Positions that look random come from Hash01 with fixed
 * seeds, where the second argument picks the property; reusing a number would tie two properties
 * together.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "canvas.h"

namespace hv::tools {

namespace {

// Much of the scene code uses plain coordinates made for this size, such as 1290, 640 or 360, so
// changing these two constants alone would not rescale the pictures.
constexpr int kBackdropWidth = 1280;
constexpr int kBackdropHeight = 720;

// The glows come last so that their light also falls on the shade. They add to what is already
// there, so a lamp has to be drawn after the things it should light.
void Lamp(Canvas& c, float x, float cordLength) {
  c.Line(x, 0, x, cordLength, 3, Rgb8(30, 20, 18));
  c.Ellipse(x, cordLength + 22, 52, 30, Rgb8(210, 150, 80));
  c.RoundRect(x - 52, cordLength + 2, x + 52, cordLength + 24, 6, Rgb8(180, 110, 60));
  c.Glow(x, cordLength + 30, 300, Rgb8(255, 190, 120), 0.35f);
  c.Glow(x, cordLength + 40, 60, Rgb8(255, 240, 200), 0.8f);
}

// `top` is the y of the rim and `cx` the middle of the body. The saucer reaches down to top + 100
// * scale, so a cup at 24 with scale 1 ends at 124.
void Cup(Canvas& c, float cx, float top, float scale, const Rgba& body, const Rgba& heart) {
  c.Ellipse(cx, top + 78 * scale, 92 * scale, 22 * scale, Rgb8(240, 232, 226));
  c.Ellipse(cx, top + 76 * scale, 70 * scale, 14 * scale, Rgb8(214, 204, 198));
  // The handle: a ring of short strokes.
  for (int i = 0; i < 24; ++i) {
    const float a0 = i * 6.2831853f / 24, a1 = (i + 1) * 6.2831853f / 24;
    // The ring is centred 50 units right of the middle and the body ends at 48, so the body, drawn
    // next, hides the inner half and leaves a handle.
    c.Line(cx + 50 * scale + std::cos(a0) * 16 * scale, top + 34 * scale + std::sin(a0) * 18 * scale,
           cx + 50 * scale + std::cos(a1) * 16 * scale, top + 34 * scale + std::sin(a1) * 18 * scale, 8 * scale, body);
  }
  c.RoundRect(cx - 48 * scale, top, cx + 48 * scale, top + 76 * scale, 18 * scale, body, 1.5f);
  c.Ellipse(cx, top + 2 * scale, 48 * scale, 10 * scale, Rgb8(96, 56, 36));
  c.Heart(cx, top + 40 * scale, 14 * scale, heart);
}

Canvas Cafe() {
  Canvas c(kBackdropWidth, kBackdropHeight, Rgb8(0, 0, 0));
  c.VerticalGradient(0, 470, Rgb8(92, 52, 48), Rgb8(156, 92, 66));
  for (int y = 0; y < 470; ++y) {
    for (int x = 0; x < kBackdropWidth; ++x) {
      // Stripes are 40 pixels wide: columns 0 to 39 are lifted by 4 percent, 40 to 79 are not.
      // Blue gets half the lift, which keeps the stripes warm. The wall is textured before
      // anything else is drawn so that the objects stay smooth.
      const float stripe = (x / 40) % 2 == 0 ? 0.04f : 0.0f;
      const float n = ValueNoise(static_cast<float>(x), static_cast<float>(y), 90.0f, 11) * 0.06f;
      Rgba& p = c.At(x, y);
      p.r *= 1.0f + stripe + n;
      p.g *= 1.0f + stripe + n;
      p.b *= 1.0f + stripe * 0.5f + n;
    }
  }
  c.VerticalGradient(470, 720, Rgb8(74, 42, 31), Rgb8(44, 25, 20));
  c.RoundRect(-10, 462, 1290, 478, 2, Rgb8(110, 66, 44));
  for (int x = 80; x < kBackdropWidth; x += 160) c.RoundRect(x - 60, 500, x + 60, 690, 6, Rgb8(60, 34, 26), 2.0f);

  // The window onto the night street.
  c.RoundRect(412, 102, 868, 438, 10, Rgb8(58, 34, 27));
  // The pane has its own canvas, so glows near its edge are cut off there instead of lighting the
  // frame. It is copied to (422, 112), leaving 10 pixels of the frame visible on all sides. The
  // bars crossing it have to follow the copy, which would cover them.
  Canvas glass(436, 316);
  glass.VerticalGradient(0, 316, Rgb8(18, 24, 58), Rgb8(58, 42, 84));
  for (int i = 0; i < 36; ++i) {
    const float x = Hash01(i, 1, 5) * 436, y = 120 + Hash01(i, 2, 5) * 190;
    const Rgba warm = Mix(Rgb8(255, 170, 90), Rgb8(255, 110, 170), Hash01(i, 3, 5));
    glass.Glow(x, y, 10 + Hash01(i, 4, 5) * 26, warm, 0.5f + Hash01(i, 5, 5) * 0.6f);
  }
  for (int y = 0; y < 316; ++y) {
    for (int x = 0; x < 436; ++x) c.Blend(422 + x, 112 + y, glass.At(x, y), 1.0f);
  }
  c.RoundRect(636, 112, 644, 428, 2, Rgb8(58, 34, 27));
  c.RoundRect(422, 266, 858, 274, 2, Rgb8(58, 34, 27));
  c.RoundRect(400, 436, 880, 452, 4, Rgb8(120, 74, 50));

  // Shelf with cups, a plant, two lamps.
  c.RoundRect(50, 300, 310, 314, 3, Rgb8(90, 54, 38));
  for (int i = 0; i < 4; ++i) {
    const float x = 84 + i * 60.0f;
    c.RoundRect(x - 20, 262, x + 20, 300, 8, i % 2 == 0 ? Rgb8(236, 200, 210) : Rgb8(226, 222, 214));
  }
  c.RoundRect(1110, 380, 1190, 462, 10, Rgb8(160, 90, 70));
  for (int i = 0; i < 9; ++i) {
    // The leaves fan out from -1.2 to 1.2 radians around straight up. The fifth, at angle 0, is
    // centred at (1150, 310).
    const float a = -1.2f + i * 0.3f;
    c.Ellipse(1150 + std::sin(a) * 46, 350 - std::cos(a) * 40, 20, 34, Mix(Rgb8(60, 110, 70), Rgb8(90, 150, 90), Hash01(i, 0, 3)));
  }
  Lamp(c, 230, 150);
  Lamp(c, 1050, 120);
  c.Vignette(0.45f);
  return c;
}

// Cuts the picture into horizontal bands and distorts each by its own hashed values. Pixels are
// read from `cafe` and written to the copy, because shifted reads from the copy would pick up
// columns already changed.
Canvas CafeGlitch(const Canvas& cafe) {
  Canvas c = cafe;
  int y = 0;
  int band = 0;
  while (y < kBackdropHeight) {
    // Heights run from 4 to 39 rows. The minimum of 4 also guarantees that the loop moves on.
    const int h = 4 + static_cast<int>(Hash01(band, 0, 21) * 36);
    const bool shifted = Hash01(band, 1, 21) < 0.45f;
    const int shift = shifted ? static_cast<int>((Hash01(band, 2, 21) - 0.5f) * 140) : 0;
    const int split = 4 + static_cast<int>(Hash01(band, 3, 21) * 12);
    for (int row = y; row < std::min(y + h, kBackdropHeight); ++row) {
      for (int x = 0; x < kBackdropWidth; ++x) {
        const auto src = [&](int dx) { return cafe.At(std::clamp(x - shift + dx, 0, kBackdropWidth - 1), row); };
        // Red and blue are taken from opposite sides of green. At x = 100 with shift 20 and split
        // 6 they come from columns 86, 80 and 74 in the order red, green, blue. Near the border
        // the clamp repeats the edge column.
        Rgba p{src(split).r, src(0).g, src(-split).b, 1.0f};
        if (shifted && Hash01(band, 4, 21) < 0.3f) p = {1.0f - p.r * 0.8f, 1.0f - p.g, 1.0f - p.b * 0.7f, 1.0f};
        const float tint = Hash01(band, 5, 21);
        p = Mix(p, tint < 0.5f ? Rgb8(255, 40, 200) : Rgb8(40, 240, 230), shifted ? 0.25f : 0.08f);
        // Counts rows of the picture, not of the band, so the dark lines stay evenly spaced across
        // band borders.
        if (row % 3 == 0) p = Mix(p, Rgb8(0, 0, 0), 0.35f);
        c.At(x, row) = p;
      }
    }
    y += h;
    ++band;
  }
  return c;
}

// The street lights use hash columns 0 to 4, the streaks 5 to 7 and the drops 8 to 10, so one seed
// serves all three without lining them up.
Canvas Rain() {
  Canvas c(kBackdropWidth, kBackdropHeight, Rgb8(0, 0, 0));
  c.VerticalGradient(0, kBackdropHeight, Rgb8(36, 48, 70), Rgb8(72, 78, 100));
  for (int i = 0; i < 40; ++i) {
    const Rgba light = Mix(Rgb8(255, 190, 110), Rgb8(120, 180, 255), Hash01(i, 0, 31));
    c.Glow(Hash01(i, 1, 31) * kBackdropWidth, 300 + Hash01(i, 2, 31) * 380, 30 + Hash01(i, 3, 31) * 70, light,
           0.25f + Hash01(i, 4, 31) * 0.3f);
  }
  for (int i = 0; i < 700; ++i) {
    const float x = Hash01(i, 5, 31) * kBackdropWidth, y = Hash01(i, 6, 31) * kBackdropHeight;
    const float len = 10 + Hash01(i, 7, 31) * 40;
    c.Line(x, y, x - 2, y + len, 1.4f, Rgba{0.8f, 0.86f, 0.95f, 0.22f});
  }
  for (int i = 0; i < 220; ++i) {
    const float x = Hash01(i, 8, 31) * kBackdropWidth, y = Hash01(i, 9, 31) * kBackdropHeight;
    const float r = 2 + Hash01(i, 10, 31) * 5;
    c.Ellipse(x, y, r, r * 1.2f, Rgba{0.75f, 0.82f, 0.95f, 0.35f}, 1.5f);
    c.Ellipse(x - r * 0.3f, y - r * 0.4f, r * 0.3f, r * 0.3f, Rgba{1, 1, 1, 0.5f}, 1.0f);
  }
  // The frame goes over the rain, and its outer edges lie beyond the canvas so that only the inner
  // ones show, at x 60 and 1220 and at y 650.
  c.RoundRect(-20, -20, 60, 740, 0, Rgb8(40, 26, 24));
  c.RoundRect(1220, -20, 1300, 740, 0, Rgb8(40, 26, 24));
  c.RoundRect(-20, 650, 1300, 740, 0, Rgb8(52, 32, 26));
  c.Vignette(0.5f);
  return c;
}

Canvas Garden() {
  Canvas c(kBackdropWidth, kBackdropHeight, Rgb8(0, 0, 0));
  c.VerticalGradient(0, 440, Rgb8(62, 46, 108), Rgb8(244, 150, 112));
  c.Glow(900, 430, 320, Rgb8(255, 170, 110), 0.5f);
  c.Ellipse(900, 430, 46, 46, Rgb8(255, 214, 160), 3.0f);
  // Hedges along the horizon, then the lawn.
  for (int x = 0; x < kBackdropWidth; ++x) {
    // Broad and fine noise are summed to put the hedge tops between 292 and 400. That is above row
    // 440, where the sky gradient ends, so no gap opens beneath it. The sun, drawn earlier, can
    // show little more than its top 16 pixels.
    const float top = 400 - ValueNoise(static_cast<float>(x), 0, 70, 41) * 90 - ValueNoise(static_cast<float>(x), 0, 17, 43) * 18;
    for (int y = static_cast<int>(top); y < kBackdropHeight; ++y) {
      const float t = std::clamp((y - top) / 300.0f, 0.0f, 1.0f);
      // The coverage softens the outline: with top at 350.3, row 350 gets 0.2 and row 351 is full.
      c.Blend(x, y, Mix(Rgb8(40, 30, 60), Rgb8(20, 16, 30), t), std::clamp(y - top + 0.5f, 0.0f, 1.0f));
    }
  }
  c.VerticalGradient(560, kBackdropHeight, Rgb8(34, 40, 50), Rgb8(18, 20, 28));
  // A string of lights.
  float px = 0, py = 110;
  for (int i = 0; i <= 64; ++i) {
    const float t = i / 64.0f;
    // The string hangs from 110 at the left to 170 at the right and passes 230 in the middle.
    const float x = t * kBackdropWidth, y = 110 + 60 * t + 90 * std::sin(t * 3.14159265f);
    if (i > 0) c.Line(px, py, x, y, 2, Rgb8(24, 20, 30));
    px = x;
    py = y;
    // Bulbs sit on every third point. As three is odd, their index alternates between odd and
    // even, and so do the two colours.
    if (i % 3 == 1) {
      const Rgba bulb = i % 2 == 0 ? Rgb8(255, 200, 120) : Rgb8(255, 140, 190);
      c.Ellipse(x, y + 8, 5, 7, bulb);
      c.Glow(x, y + 8, 42, bulb, 0.45f);
    }
  }
  c.Vignette(0.4f);
  return c;
}

Canvas Void() {
  Canvas c(kBackdropWidth, kBackdropHeight, Rgb8(12, 4, 8));
  const float vx = 640, vy = 360;
  const std::pair<float, float> corners[] = {{0, 0}, {1280, 0}, {0, 720}, {1280, 720}};
  for (const auto& [x, y] : corners) c.Line(x, y, vx + (x - vx) * 0.08f, vy + (y - vy) * 0.18f, 2, Rgba{0.5f, 0.1f, 0.12f, 0.5f});
  for (int i = 1; i <= 7; ++i) {
    // Each frame is 0.62 times the size of the one before, which reads as even steps into depth.
    // Half widths go from 397 down to 23 pixels, about the half width of the door painted over the
    // centre.
    const float s = std::pow(0.62f, static_cast<float>(i));
    const float hw = 640 * s, hh = 360 * s;
    const Rgba line{0.45f, 0.08f, 0.1f, 0.35f};
    c.Line(vx - hw, vy - hh, vx + hw, vy - hh, 1.5f, line);
    c.Line(vx - hw, vy + hh, vx + hw, vy + hh, 1.5f, line);
    c.Line(vx - hw, vy - hh, vx - hw, vy + hh, 1.5f, line);
    c.Line(vx + hw, vy - hh, vx + hw, vy + hh, 1.5f, line);
  }
  c.RoundRect(618, 320, 662, 400, 2, Rgb8(60, 8, 12));
  c.Glow(640, 360, 160, Rgb8(200, 20, 30), 0.35f);
  c.Vignette(0.8f);
  c.Grain(0.05f, 53);
  return c;
}

// The canvas starts out transparent and the wood begins at row 64, so the strip above stays clear
// except for the rail and the cups that rise into it.
Canvas Table() {
  Canvas c(1280, 256);
  for (int y = 64; y < 256; ++y) {
    for (int x = 0; x < 1280; ++x) {
      // Stretching y by 8 squeezes the noise into cells 60 pixels wide and 7.5 high, which makes
      // grain that runs along the table.
      const float grain = ValueNoise(static_cast<float>(x), static_cast<float>(y) * 8.0f, 60.0f, 61);
      const float t = (y - 64) / 192.0f;
      Rgba wood = Mix(Rgb8(140, 84, 52), Rgb8(98, 56, 36), t);
      wood = Mix(wood, Rgb8(70, 38, 24), grain * 0.35f);
      // From row 206 the front edge replaces the grained colour altogether. The strip drawn later
      // at 204 to 210 covers the seam.
      if (y >= 206) wood = Mix(Rgb8(78, 44, 30), Rgb8(52, 28, 20), (y - 206) / 50.0f);
      c.Blend(x, y, wood, 1.0f);
    }
  }
  c.RoundRect(-10, 60, 1290, 70, 4, Rgb8(190, 128, 86));
  c.RoundRect(-10, 204, 1290, 210, 2, Rgb8(120, 72, 48));
  Cup(c, 400, 24, 1.0f, Rgb8(248, 226, 232), Rgb8(236, 96, 140));
  Cup(c, 880, 30, 0.9f, Rgb8(238, 236, 230), Rgb8(200, 90, 120));
  return c;
}

Canvas Logo() {
  Canvas c(1024, 384);
  const Rgba pink = Rgb8(246, 120, 170);
  const Rgba white{1, 1, 1, 1};
  c.Heart(512, 96, 84, white);
  c.Heart(512, 96, 72, pink);
  Cup(c, 512, 62, 0.55f, white, pink);
  // Draws the text in white at nine offsets of 0.35 cell, then once in pink on top, which leaves a
  // white rim. With cells of 10 the rim is 3.5 pixels.
  const auto outlined = [&](const std::string& text, float y, float cell) {
    const float x = 512 - Canvas::BlockTextWidth(text, cell) / 2;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) c.BlockText(x + dx * cell * 0.35f, y + dy * cell * 0.35f, text, cell, white);
    }
    c.BlockText(x, y, text, cell, pink);
  };
  outlined("COFFEE WITH", 190, 10);
  outlined("NERITH", 272, 14);
  return c;
}

Canvas Polaroid() {
  Canvas c(576, 576);
  c.RoundRect(2, 2, 574, 574, 8, Rgb8(250, 246, 240), 1.5f);
  for (int y = 0; y < 576; ++y) {
    for (int x = 0; x < 576; ++x) {
      Rgba& p = c.At(x, y);
      // Clear pixels outside the paper are skipped, so the noise stays on the paper.
      if (p.a <= 0) continue;
      const float n = (ValueNoise(static_cast<float>(x), static_cast<float>(y), 6.0f, 71) - 0.5f) * 0.03f;
      p.r += n;
      p.g += n;
      p.b += n;
    }
  }
  // The photo's window: clear, with a thin shadow around it on the paper.
  const float x0 = 110, y0 = 100, x1 = 470, y1 = 439;
  for (int y = 0; y < 576; ++y) {
    for (int x = 0; x < 576; ++x) {
      // Distance from the pixel's centre to the window, zero inside. Column 110 has its centre at
      // 110.5 and is in, column 109 is half a pixel out, so exactly 360 columns are cleared.
      const float dx = std::max({x0 - (x + 0.5f), (x + 0.5f) - x1, 0.0f});
      const float dy = std::max({y0 - (y + 0.5f), (y + 0.5f) - y1, 0.0f});
      const float d = std::hypot(dx, dy);
      Rgba& p = c.At(x, y);
      if (d <= 0.0f) {
        // Assigned directly, because painting over the paper could not make it transparent again.
        p = {0, 0, 0, 0};
      } else if (d < 5.0f) {
        // Darkest at the window's edge, about 0.84 at half a pixel, and back to full brightness at
        // 5 pixels.
        const float f = 0.82f + 0.18f * d / 5.0f;
        p.r *= f;
        p.g *= f;
        p.b *= f;
      }
    }
  }
  c.Heart(516, 526, 14, Rgb8(240, 110, 160));
  return c;
}

}  // namespace

// The cafe is painted once and shared by the first two entries, which hold a reference to it. The
// other pictures are painted when their turn comes. The first failed write stops the run and
// leaves the files already written; the folder is created by main, not here.
bool WriteDatePictures(const std::filesystem::path& folder, std::string& error) {
  const Canvas cafe = Cafe();
  const std::vector<std::pair<const char*, std::function<Canvas()>>> pictures = {
      {"bg_cafe", [&] { return cafe; }},
      {"bg_cafe_glitch", [&] { return CafeGlitch(cafe); }},
      {"bg_rain", Rain},
      {"bg_garden", Garden},
      {"bg_void", Void},
      {"fg_table", Table},
      {"logo", Logo},
      {"polaroid", Polaroid},
  };
  for (const auto& [name, paint] : pictures) {
    if (!paint().WritePng(folder / (std::string(name) + ".png"), error)) return false;
  }
  return true;
}

}  // namespace hv::tools
