// The date's screen on the game UI's draw list: the intro, the table in the
// foreground, the affection hearts, the text box with its name plate and the
// typing line, the auto and skip buttons, the choice menu, the titles, the
// notice, the leave indicator, the tear lines, the flash and the end fade;
// and the date's texts fitted into their boxes with the date's own font.
//
// Positions are in the 1280 x 720 layout unless a name says pixels; a
// layout point p lands on pixel canvas.offset + canvas.scale x p. Every
// random pattern comes from a generator seeded by the clock, so drawing a
// frame twice gives the same list and the date's own generator is left alone.
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <string_view>

#include <glm/gtc/constants.hpp>

#include "core/log.h"
#include "formats/text/ffnt.h"
#include "game/date/date_draw_parts.h"
#include "game/date/date_typing.h"
#include "game/date/nerith_date.h"
#include "game/ui_assets/ui_assets.h"
#include "ui/text/text_layout.h"

namespace hv::game {

namespace {

constexpr glm::vec4 kDarkText{0.3f, 0.16f, 0.22f, 1.0f};
constexpr glm::vec4 kPinkBorder{0.96f, 0.6f, 0.74f, 1.0f};
constexpr glm::vec4 kAccentPink{0.93f, 0.45f, 0.62f, 1.0f};
constexpr glm::vec4 kPaper{0.98f, 0.97f, 0.95f, 1.0f};
constexpr glm::vec4 kPeach{1.0f, 0.86f, 0.74f, 1.0f};
constexpr glm::vec4 kRose{1.0f, 0.78f, 0.86f, 1.0f};
constexpr glm::vec4 kLavender{0.82f, 0.76f, 0.98f, 1.0f};
constexpr glm::vec4 kWhite{1.0f};
constexpr glm::vec4 kSoftText{0.36f, 0.26f, 0.42f, 1.0f};  // the player's and the narrator's lines
constexpr glm::vec2 kNoUv{0.0f};

constexpr float kSceneTitleSeconds = 2.4f;
constexpr float kEndingTitleSeconds = 4.5f;
constexpr float kEndingFade = 0.8f;
constexpr int kHeartSegments = 48;
constexpr float kFontFloor = 9.0f;  // a text shrinks no further

float Smoothstep(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3.0f - 2.0f * x);
}

glm::vec4 WithAlpha(glm::vec4 colour, float alpha) { return {colour.r, colour.g, colour.b, alpha}; }

// A uniform draw in [0, 1), the same kind as the glitch text's.
float Uniform(std::mt19937& random) { return std::generate_canonical<float, 24>(random); }

// A generator seeded by a clock count: truncate(seconds x rate), 0 for a
// time that has no integer.
std::uint32_t ClockSeed(float seconds, float rate) {
  const float ticks = std::trunc(seconds * rate);
  const std::int64_t count = std::isfinite(ticks) && std::fabs(ticks) < 9.0e18f ? static_cast<std::int64_t>(ticks) : 0;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(count));
}

glm::vec2 ToPixels(const ui::UiCanvas& canvas, glm::vec2 p) { return canvas.offset + canvas.scale * p; }

void Fill(ui::UiDrawList& list, glm::vec2 p0, glm::vec2 p1, glm::vec4 colour) {
  list.AddQuad(p0, p1, kNoUv, kNoUv, colour, ui::UiDrawState(0), ui::kUiEffectFill, 0);
}

// A box whose colour runs from `top` at its top edge through lavender at its
// middle height to `bottom` at its bottom edge (pixels).
void DrawDateGradient(ui::UiDrawList& list, glm::vec2 p0, glm::vec2 p1, glm::vec4 top, glm::vec4 bottom, float alpha) {
  const glm::vec4 a = WithAlpha(top, top.a * alpha);
  const glm::vec4 c = WithAlpha(bottom, bottom.a * alpha);
  const glm::vec4 b = WithAlpha(kLavender, (a.a + c.a) * 0.5f);
  const float mid = (p0.y + p1.y) * 0.5f;
  const auto v = [](float x, float y, glm::vec4 colour) { return ui::UiVertex{{x, y}, {0.0f, 0.0f}, colour}; };
  const std::array<ui::UiVertex, 12> vertices = {
      v(p0.x, p0.y, a), v(p1.x, p0.y, a), v(p1.x, mid, b), v(p0.x, p0.y, a), v(p1.x, mid, b), v(p0.x, mid, b),
      v(p0.x, mid, b),  v(p1.x, mid, b),  v(p1.x, p1.y, c), v(p0.x, mid, b), v(p1.x, p1.y, c), v(p0.x, p1.y, c),
  };
  list.AddTriangles(vertices, ui::UiDrawState(0), ui::kUiEffectFill, 0);
}

}  // namespace

// A filled heart of `size` pixels centred on `centre` (pixels): 48 triangles
// from a point below the top notch to the curve.
void DrawDateHeart(ui::UiDrawList& list, glm::vec2 centre, float size, glm::vec4 colour) {
  const float a = size / 34.0f;
  const auto curve = [&](int i) {
    const float t = glm::two_pi<float>() * static_cast<float>(i) / static_cast<float>(kHeartSegments);
    const float s = std::sin(t);
    const float y = std::cos(4.0f * t) - (13.0f * std::cos(t) - 5.0f * std::cos(2.0f * t) - 2.0f * std::cos(3.0f * t)) -
                    2.5f;
    return glm::vec2(centre.x + 16.0f * s * s * s * a, centre.y + y * a);
  };
  std::array<ui::UiVertex, 3 * kHeartSegments> vertices;
  const glm::vec2 hub(centre.x, centre.y - 1.5f * a);
  for (int i = 0; i < kHeartSegments; ++i) {
    vertices[3 * i] = {hub, kNoUv, colour};
    vertices[3 * i + 1] = {curve(i), kNoUv, colour};
    vertices[3 * i + 2] = {curve(i + 1), kNoUv, colour};
  }
  list.AddTriangles(vertices, ui::UiDrawState(0), ui::kUiEffectFill, 0);
}

// A filled box (layout units) and, when the border shows, four bars of
// `width` inside its edges: top and bottom over the full width, left and
// right between them. The fill is one draw, the border another.
void DrawDateFrame(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 topLeft, glm::vec2 bottomRight,
                   glm::vec4 fill, glm::vec4 border, float width) {
  const glm::vec2 p0 = ToPixels(canvas, topLeft);
  const glm::vec2 p1 = ToPixels(canvas, bottomRight);
  Fill(list, p0, p1, fill);
  const float w = width * canvas.scale;
  if (!(border.a > 0.0f) || !(w > 0.0f)) return;
  std::array<ui::UiVertex, 24> vertices;
  std::size_t n = 0;
  const auto bar = [&](glm::vec2 a, glm::vec2 b) {
    for (const glm::vec2 p : {a, glm::vec2(b.x, a.y), b, a, b, glm::vec2(a.x, b.y)}) vertices[n++] = {p, kNoUv, border};
  };
  bar(p0, {p1.x, p0.y + w});
  bar({p0.x, p1.y - w}, p1);
  bar({p0.x, p0.y + w}, {p0.x + w, p1.y - w});
  bar({p1.x - w, p0.y + w}, {p1.x, p1.y - w});
  list.AddTriangles(vertices, ui::UiDrawState(0), ui::kUiEffectFill, 0);
}

namespace {

bool Inside(const glm::vec4& rect, glm::vec2 point) {
  return point.x >= rect.x && point.x <= rect.z && point.y >= rect.y && point.y <= rect.w;
}

}  // namespace

// --- the frame -----------------------------------------------------------------------

void NerithDate::Draw(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize,
                      const ui::UiDrawState& intro) {
  uiOrigin = canvas.offset;
  uiScale = canvas.scale;
  screenSize = windowSize;
  pointerEnabled = true;

  if (trace) {
    LogInfo("nerith date trace: phase {} wait {} block {:.2f} line {} typed {:.0f}/{}", static_cast<int>(phase),
            static_cast<int>(wait), blockTime, lineKey, typed, lineLength);
  }
  if (sceneShown) DrawScene(list, canvas, windowSize);
  if (phase == NerithDatePhase::Intro) DrawIntro(list, canvas, windowSize, intro);
  if (phase == NerithDatePhase::Ending || phase == NerithDatePhase::Finished) {
    float alpha = 0.0f;
    if (phase == NerithDatePhase::Ending) {
      const float t = phaseTime;
      alpha = t < kEndingFade ? Smoothstep(t / kEndingFade) : 1.0f - Smoothstep((t - kEndingFade) / kEndingFade);
    }
    Fill(list, {0.0f, 0.0f}, windowSize, {0.0f, 0.0f, 0.0f, alpha});
  }
}

// --- the intro -------------------------------------------------------------------------

void NerithDate::DrawIntro(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize,
                           const ui::UiDrawState& intro) {
  const float t = phaseTime;
  // 1. Static lines over the game's last picture, new ones 24 times a second;
  // softened, the lines of the first picture hold, each keeping its values
  // while lines come and go with the strength.
  const float k = Smoothstep(t / 0.9f) * (1.0f - Smoothstep((t - 1.4f) / 0.3f));
  if (k > 0.0f && intro.images[0] != 0 && !request.fromMenu) {
    const bool held = softenedFlashes;
    std::mt19937 random((held ? 0u : ClockSeed(t, 24.0f)) * 977u + 5u);
    const float threshold = 0.25f + 0.6f * k;
    const float band = windowSize.y / 18.0f;
    for (int i = 0; i < 18; ++i) {
      if (Uniform(random) > threshold) {
        if (held) random.discard(4);  // the four draws of a shown line
        continue;
      }
      const float offset = (Uniform(random) - 0.5f) * 0.18f * k;
      const float first = Uniform(random);
      const float second = Uniform(random);
      ui::UiDrawState state = intro;
      state.effectParameters[0] = second;
      state.effectParameters[1] = first;
      state.effectParameters[2] = 0.6f * k;
      state.effectParameters[3] = 1.0f;
      const glm::vec4 colour(1.0f, 0.82f + 0.1f * Uniform(random), 0.92f, 1.0f);
      const float v0 = static_cast<float>(i) / 18.0f, v1 = static_cast<float>(i + 1) / 18.0f;
      list.AddQuad({0.0f, band * static_cast<float>(i)}, {windowSize.x, band * static_cast<float>(i + 1)},
                   {offset, v0}, {offset + 1.0f, v1}, colour, state, ui::kUiEffectStaticLines, 0);
    }
  }
  // 2. The heart that swells through the screen, and the pink flash at 1 s.
  if (t > 0.45f && t < 1.6f) {
    const float m = Smoothstep((t - 0.45f) / 0.65f);
    DrawDateHeart(list, windowSize * 0.5f, (2.6f * m * m + 0.15f) * windowSize.y,
                  {1.0f, 0.42f, 0.66f, 0.95f * (1.0f - Smoothstep((t - 1.05f) / 0.4f))});
    Fill(list, {0.0f, 0.0f}, windowSize, {1.0f, 0.9f, 0.95f, 0.9f * std::max(0.0f, 1.0f - 4.0f * std::fabs(t - 1.0f))});
  }
  // 3. The rose backdrop of the title.
  const float a = t < 1.4f ? Smoothstep((t - 0.9f) * 2.0f) : 1.0f - Smoothstep((t - 2.5f) / 0.7f);
  if (a > 0.0f) DrawDateGradient(list, {0.0f, 0.0f}, windowSize, kRose, kPeach, a);
  // 4. The logo, growing from 62 % to 66 % of the layout's height.
  const float b = (1.0f - Smoothstep((t - 2.6f) * 2.0f)) * Smoothstep((t - 1.15f) / 0.4f);
  if (!(b > 0.0f)) return;
  if (logoPicture.image != 0) {
    const float h = (Smoothstep((t - 1.15f) * 0.5f) * 0.04f + 0.62f) * 360.0f;
    const glm::vec2 half(h * logoPicture.aspect, h);
    const glm::vec2 centre(640.0f, 345.6f);
    list.AddQuad(ToPixels(canvas, centre - half), ToPixels(canvas, centre + half), {0.0f, 0.0f}, {1.0f, 1.0f},
                 WithAlpha(kWhite, b), ui::UiDrawState(logoPicture.image), ui::kUiEffectImage, 0);
  } else {
    DrawText(list, canvas, "Coffee with Nerith", {140.0f, 285.6f}, {1140.0f, 405.6f}, 64.0f,
             WithAlpha(kAccentPink, b), 1);
  }
}

// --- the scene -------------------------------------------------------------------------

void NerithDate::DrawScene(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec2 windowSize) {
  const float s = canvas.scale;
  const glm::vec2 origin = canvas.offset;

  // 1. The table in the foreground, across the layout and standing on its
  // bottom edge; side bars beyond a 16:9 layout repeat its edges mirrored.
  if (tablePicture.image != 0 && selfieStage == 0 && tablePicture.aspect > 0.0f) {
    const float width = 1280.0f * s;
    const float bottom = 720.0f * s + origin.y;
    const float top = bottom - width / tablePicture.aspect;
    const glm::vec4 colour(lights[3] * (1.0f - 0.85f * lightLevel), 1.0f);
    const ui::UiDrawState state(tablePicture.image);
    list.AddQuad({origin.x, top}, {origin.x + width, bottom}, {0.0f, 0.0f}, {1.0f, 1.0f}, colour, state,
                 ui::kUiEffectImage, 0);
    if (origin.x > 0.5f && width > 0.0f) {
      const float strip = std::min(origin.x / width, 1.0f);
      list.AddQuad({0.0f, top}, {origin.x, bottom}, {strip, 0.0f}, {0.0f, 1.0f}, colour, state, ui::kUiEffectImage,
                   0);
      list.AddQuad({origin.x + width, top}, {windowSize.x, bottom}, {1.0f, 0.0f}, {1.0f - strip, 1.0f}, colour,
                   state, ui::kUiEffectImage, 0);
    }
  }

  // 2. The photo's caption, over the selfie's viewfinder once a selfie ran.
  if (selfieStage != 0) DrawSelfieView(list, canvas, windowSize);
  if (photo && wait != NerithDateWait::EndingTitle) {
    const std::string caption = texts.Text("name_you") + " + " + texts.Text("name_nerith") + "  <3";
    if (polaroidFrame.image != 0) {
      list.AddQuad(ToPixels(canvas, {350.392f, 4.43256f}), ToPixels(canvas, {926.392f, 580.433f}), {0.0f, 0.0f},
                   {1.0f, 1.0f}, kWhite, ui::UiDrawState(polaroidFrame.image), ui::kUiEffectImage, 0);
      DrawText(list, canvas, caption, {388.392f, 468.538f}, {888.392f, 520.538f}, 30.0f, kDarkText, 1);
    } else {
      DrawDateFrame(list, canvas, {312.0f, 22.0f}, {968.0f, 40.0f}, kPaper, {}, 0.0f);
      DrawDateFrame(list, canvas, {312.0f, 470.0f}, {968.0f, 528.0f}, kPaper, {}, 0.0f);
      DrawDateFrame(list, canvas, {312.0f, 40.0f}, {330.0f, 470.0f}, kPaper, {}, 0.0f);
      DrawDateFrame(list, canvas, {950.0f, 40.0f}, {968.0f, 470.0f}, kPaper, {}, 0.0f);
      DrawText(list, canvas, caption, {330.0f, 478.0f}, {950.0f, 522.0f}, 26.0f, kDarkText, 1);
    }
  }

  // 3. The selfie's pose panel.
  if (selfieStage == 1) DrawSelfiePanel(list, canvas, windowSize);

  // 4. The glitch's shake of the text box, new 20 times a second; its
  // generator also decides the red flicker of a glitched line. Softened
  // flashes keep the box still and the line's colour steady.
  std::mt19937 shake(ClockSeed(static_cast<float>(totalTime), 20.0f));
  glm::vec2 jitter(0.0f);
  if (glitch > 0.0f && !softenedFlashes) {
    const float u1 = Uniform(shake);
    const float u2 = Uniform(shake);
    jitter = {(2.0f * u2 - 1.0f) * 4.0f, (2.0f * u1 - 1.0f) * 2.0f};
  }
  const float jx = jitter.x, jy = jitter.y;

  // 5. The affection hearts.
  const bool titleCard = wait == NerithDateWait::SceneTitle || wait == NerithDateWait::EndingTitle;
  if (!titleCard && selfieStage != 3) {
    const std::int32_t affection = runner != nullptr ? runner->affection : 0;
    const int filled = affection < -5 ? 0 : affection >= 22 ? 5 : std::clamp((affection + 2) / 4, 0, 5);
    DrawText(list, canvas, texts.Text("ui_affection"), {880.0f, 22.0f}, {1060.0f, 50.0f}, 18.0f,
             {1.0f, 1.0f, 1.0f, 0.85f}, 2);
    for (int i = 0; i < 5; ++i) {
      const glm::vec2 centre = ToPixels(canvas, {1082.0f + 34.0f * static_cast<float>(i), 37.0f});
      DrawDateHeart(list, centre, 30.0f * s, {1.0f, 1.0f, 1.0f, 0.7f});
      DrawDateHeart(list, centre, 24.0f * s,
                    i < filled ? glm::vec4(1.0f, 0.38f, 0.6f, 1.0f) : glm::vec4(0.55f, 0.45f, 0.5f, 0.6f));
    }
  }

  // 6. The text box, while a line or a menu shows, or a block holds a line.
  const bool textBox = wait == NerithDateWait::Line || wait == NerithDateWait::Choice ||
                       (wait == NerithDateWait::Blocked && !lineKey.empty());
  if (textBox) {
    DrawDateFrame(list, canvas, {140.0f + jx, 528.0f + jy}, {1140.0f + jx, 694.0f + jy},
                  {1.0f, 0.97f, 0.98f, 0.93f}, kPinkBorder, 4.0f);
    // 6.1 The name plate.
    std::string name;
    if (speaker == "you") name = texts.Text("name_you");
    if (speaker == "nerith") name = texts.Text("name_nerith");
    if (speaker == "glitch") name = GlitchText(texts.Text("name_glitch"), 3.0f);
    if (!name.empty()) {
      if (glitch > 0.0f) name = GlitchText(name, 1.5f);
      DrawDateFrame(list, canvas, {166.0f + jx, 498.0f + jy}, {354.0f + jx, 534.0f + jy}, {1.0f, 0.7f, 0.82f, 1.0f},
                    kWhite, 3.0f);
      DrawText(list, canvas, name, {170.0f + jx, 500.0f + jy}, {350.0f + jx, 532.0f + jy}, 24.0f, kWhite, 1);
    }
    // 6.2 The line as far as it has typed.
    const bool glitchSpeaker = speaker == "glitch";
    const bool glitched = glitch > 0.0f || glitchSpeaker;
    const float amount = glitch > 0.0f ? (glitchSpeaker ? glitch + 1.0f : glitch) : 1.0f;
    const std::string line = glitched ? GlitchText(lineText, amount) : lineText;
    glm::vec4 colour = kDarkText;
    if (speaker == "you" || speaker == "none") {
      colour = kSoftText;
    } else if (glitched && !softenedFlashes && 2.0f * Uniform(shake) - 1.0f > 0.4f) {
      colour = {0.75f, 0.05f, 0.15f, 1.0f};
    }
    const float shown = std::max(typed, 0.0f);
    DrawText(list, canvas, line, {174.0f + jx, 554.0f + jy}, {1106.0f + jx, 664.0f + jy}, 25.0f, colour, 0,
             static_cast<std::uint64_t>(shown));
    // 6.3 The typed-out heart, blinking once a second, and the go-on prompt.
    if (wait == NerithDateWait::Line) {
      if (typed >= static_cast<float>(lineLength) && std::fmod(totalTime, 1.0) < 0.6) {
        DrawDateHeart(list, ToPixels(canvas, {1110.0f + jx, 672.0f + jy}), 16.0f * s, kAccentPink);
      }
      DrawPrompt(list, canvas, 0, {1094.0f + jx, 672.0f + jy}, true, 21.0f, 1.0f);
    }
    // 6.4 The hint bar.
    const float hintEnd =
        DrawPromptHint(list, canvas, 4, texts.Text("ui_hint_menu"), {174.0f + jx, 676.0f + jy}, 0.85f);
    if (prompts.family != 0) {
      DrawPromptHint(list, canvas, 1, texts.Text("ui_leave_hold"), {hintEnd + 22.0f, 676.0f + jy}, 0.85f);
    }
    // 6.5 Auto and skip, kept for the next tick's clicks.
    autoRect = {886.0f + jx, 502.0f + jy, 996.0f + jx, 530.0f + jy};
    skipRect = {1006.0f + jx, 502.0f + jy, 1116.0f + jx, 530.0f + jy};
    const auto button = [&](const glm::vec4& rect, bool on, int pad, std::string_view key) {
      const bool over = pointerInUse && Inside(rect, pointer);
      const glm::vec4 fill = on ? glm::vec4(0.96f, 0.55f, 0.72f, 0.95f) : WithAlpha(kWhite, over ? 0.95f : 0.75f);
      DrawDateFrame(list, canvas, {rect.x, rect.y}, {rect.z, rect.w}, fill, kPinkBorder, 2.0f);
      const float middle = (rect.y + rect.w) * 0.5f;
      const float width = DrawPrompt(list, canvas, pad, {rect.x + 5.0f, middle}, false, 19.0f, 1.0f);
      DrawText(list, canvas, texts.Text(key), {rect.x + 5.0f + width + 7.0f, rect.y}, {rect.z, rect.w}, 17.0f,
               on ? kWhite : kDarkText, 1);
    };
    button(autoRect, autoOn, 3, "ui_auto");
    button(skipRect, skip, 2, "ui_skip");
    // 6.6 The choice menu, centred on y 270; it does not shake.
    const DateChoice* choice = runner != nullptr ? runner->CurrentChoice() : nullptr;
    if (wait == NerithDateWait::Choice && choice != nullptr) {
      const std::size_t n = choice->options.size();
      const float height = 72.0f * static_cast<float>(n) - 16.0f;
      const float y0 = 270.0f - height * 0.5f;
      choiceRects.assign(n, glm::vec4(0.0f));
      for (std::size_t i = 0; i < n; ++i) {
        const bool current = cursor >= 0 && static_cast<std::size_t>(cursor) == i;
        const glm::vec4 r(340.0f, y0 + 72.0f * static_cast<float>(i), 940.0f, y0 + 72.0f * static_cast<float>(i) + 56.0f);
        choiceRects[i] = r;
        DrawDateFrame(list, canvas, {r.x, r.y}, {r.z, r.w},
                      current ? glm::vec4(1.0f, 0.74f, 0.85f, 0.97f) : glm::vec4(1.0f, 0.98f, 0.99f, 0.93f),
                      kPinkBorder, current ? 4.0f : 2.0f);
        std::string text = texts.Text(choice->options[i].key);
        if (glitch > 0.0f) text = GlitchText(text, glitch);
        DrawText(list, canvas, text, {r.x + 16.0f, r.y + 4.0f}, {r.z - (current ? 52.0f : 16.0f), r.w - 4.0f}, 23.0f,
                 kDarkText, 1);
        if (current) DrawPrompt(list, canvas, 0, {r.z - 14.0f, (r.y + r.w) * 0.5f}, true, 22.0f, 1.0f);
      }
      if (n > 1) DrawPrompt(list, canvas, 5, {326.0f, 270.0f}, true, 30.0f, 1.0f);
    }
  }

  // 7. The scene title card.
  if (wait == NerithDateWait::SceneTitle) {
    const float w = waitTime;
    const float a = std::min(w / 0.35f, 1.0f) * std::min((kSceneTitleSeconds - w) / 0.3f, 1.0f);
    if (a > 0.0f) {
      DrawDateGradient(list, {0.0f, 290.0f * s + origin.y}, {windowSize.x, 430.0f * s + origin.y}, kRose, kPeach,
                       0.92f * a);
      DrawText(list, canvas, sceneTitle, {100.0f, 300.0f}, {1180.0f, 420.0f}, 44.0f, WithAlpha(kDarkText, a), 1);
    }
  }

  // 8. The ending title card.
  if (wait == NerithDateWait::EndingTitle) {
    const float a = std::min((kEndingTitleSeconds - waitTime) / 0.6f, 1.0f);
    if (a > 0.0f) {
      std::string title = endingTitle;
      glm::vec4 colour = WithAlpha(kDarkText, a);
      if (endingName == "bad") {
        Fill(list, {0.0f, 0.0f}, windowSize, {0.0f, 0.0f, 0.0f, 0.9f * a});
        colour = {0.85f, 0.1f, 0.12f, a};
      } else if (endingName == "true") {
        DrawDateGradient(list, {0.0f, 0.0f}, windowSize, kRose, kLavender, 0.9f * a);
        title = GlitchText(title, 0.5f);
      } else {
        DrawDateGradient(list, {0.0f, 0.0f}, windowSize, kRose, kPeach, 0.9f * a);
      }
      DrawText(list, canvas, title, {80.0f, 300.0f}, {1200.0f, 420.0f}, 46.0f, colour, 1);
    }
  }

  // 9. The notice.
  if (noticeTimer > 0.0f && !noticeText.empty()) {
    const float a = std::min(2.0f * noticeTimer, 1.0f);
    DrawDateFrame(list, canvas, {24.0f, 16.0f}, {760.0f, 54.0f}, {1.0f, 0.97f, 0.98f, 0.9f * a},
                  WithAlpha(kPinkBorder, a), 2.0f);
    DrawText(list, canvas, noticeText, {36.0f, 22.0f}, {748.0f, 48.0f}, 17.0f, WithAlpha(kDarkText, a), 0);
  }

  // 10. Holding to leave.
  if (leaveHold > 0.15f) {
    const float p = std::min(leaveHold / 2.0f, 1.0f);
    DrawDateFrame(list, canvas, {40.0f, 60.0f}, {340.0f, 104.0f}, {1.0f, 0.97f, 0.98f, 0.9f}, kPinkBorder, 2.0f);
    DrawDateFrame(list, canvas, {44.0f, 96.0f}, {44.0f + 292.0f * p, 100.0f}, kAccentPink, {}, 0.0f);
    const float width = DrawPrompt(list, canvas, 1, {50.0f, 79.0f}, false, 20.0f, 1.0f);
    DrawText(list, canvas, texts.Text("ui_leave_hold"), {50.0f + width + 6.0f, 62.0f}, {330.0f, 94.0f}, 18.0f,
             kDarkText, 1);
  }

  // 11. Tear lines across the window, new 15 times a second; softened, the
  // lines of the tear's first moment hold until it ends.
  const float torn = std::max(tear, glitch);
  if (glitch > 0.0f || tear > 0.0f) {
    std::mt19937 random(ClockSeed(static_cast<float>(softenedFlashes ? glitchStart : totalTime), 15.0f) * 31u);
    for (int i = 0; i < 5; ++i) {
      if (Uniform(random) > 0.45f * torn) continue;
      const float y = Uniform(random) * windowSize.y;
      const float height = (Uniform(random) * 10.0f + 2.0f) * s;
      const glm::vec4 colour =
          Uniform(random) > 0.5f ? glm::vec4(0.2f, 1.0f, 0.9f, 0.35f) : glm::vec4(1.0f, 0.2f, 0.6f, 0.35f);
      list.AddQuad({0.0f, y}, {windowSize.x, y + height}, kNoUv, kNoUv, colour, ui::UiDrawState(0), ui::kUiEffectFill,
                   1);
    }
  }

  // 12. The flash.
  if (flashTimer > 0.0f) {
    Fill(list, {0.0f, 0.0f}, windowSize, glm::vec4(flashColor, std::min(flashTimer / 0.3f, 1.0f)));
  }
}

// --- text and prompts -----------------------------------------------------------------

void LimitGlyphs(ui::TextLayout& layout, std::uint64_t limit) {
  for (ui::TextLine& line : layout.lines) {
    if (line.glyphs.size() > limit) {
      if (layout.rightToLeft) {
        // Visual order: the first glyphs read stand at the right end.
        line.glyphs.erase(line.glyphs.begin(), line.glyphs.end() - static_cast<std::ptrdiff_t>(limit));
      } else {
        line.glyphs.resize(static_cast<std::size_t>(limit));
      }
    }
    limit -= line.glyphs.size();
  }
}

void NerithDate::DrawText(ui::UiDrawList& list, const ui::UiCanvas& canvas, std::string_view text, glm::vec2 topLeft,
                          glm::vec2 bottomRight, float size, glm::vec4 colour, int alignment,
                          std::uint64_t glyphLimit) {
  const int language = std::clamp(request.language, 0, 13);
  // The date's font covers every text it can show; asked for once a date.
  if (font == nullptr && !fontTried) {
    fontTried = true;
    const std::string all = texts.AllText();
    if (coveringFont_) {
      font = coveringFont_(2, language, all);
    } else if (ui_ != nullptr) {
      font = ui_->CoveringFont(2, language, all);
    }
  }
  const ui::BitmapFont* used = font;
  if (used == nullptr) {
    if (plainFont_) {
      used = plainFont_(2, language, {});
    } else if (ui_ != nullptr) {
      used = ui_->Font(2, language);
    }
  }
  if (used == nullptr || text.empty()) return;

  const float wrap = bottomRight.x - topLeft.x;
  ui::TextStyle style;
  style.font = used;
  const auto layOut = [&](float at) {
    style.sizeX = style.sizeY = at;
    style.lineSpacing = 0.25f * at;
    return ui::LayoutText(text, style, wrap);
  };
  ui::TextLayout layout = layOut(size);
  // Shrink to fit: a full text too tall for two lines of its size gives up
  // 10 % a step until it stands on one line.
  if (glyphLimit == kAllGlyphs && 2.2f * size > bottomRight.y - topLeft.y) {
    while (layout.lines.size() > 1 && size > kFontFloor) {
      size *= 0.9f;
      layout = layOut(size);
    }
  }
  layout.Align(topLeft, bottomRight, alignment, alignment, alignment == 1 ? 1 : 0, true);
  if (glyphLimit != kAllGlyphs) LimitGlyphs(layout, glyphLimit);
  list.AddText(canvas, *used, layout, colour, 0, ui::kUiEffectText);
}

}  // namespace hv::game
