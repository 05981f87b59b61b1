/*
 * Builds the two-dimensional layer anew on each Whole or Lower call: Record fits the canvas to the
 * target, AppendSteps tests the UI's state and collects one callable for each piece that applies,
 * and a sort by value decides which piece lies on top. Running the callables fills the shared draw
 * list, and only after that does the list go into the command list. An Upper call builds nothing
 * and replays the tail its Lower call left, so the two must run in that order with the draw list
 * and the pending flag untouched between them.
 */
#include "game/ui/game_ui.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "game/audio_interface/game_audio.h"
#include "game/date/nerith_date.h"
#include "game/ui_assets/ui_assets.h"
#include "text/localize.h"
#include "ui/graphs/ui_graph_store.h"
#include "ui/text/text_layout.h"

namespace hv::game {

namespace {

constexpr glm::vec4 kBlack{0.0f, 0.0f, 0.0f, 1.0f};
constexpr glm::vec2 kNoUv{0.0f};

// Takes window pixels, not canvas units, so callers convert canvas places first. The fill effect
// gets no image and zero texture coordinates.
void Fill(ui::UiDrawList& list, glm::vec2 p0, glm::vec2 p1, glm::vec4 colour) {
  list.AddQuad(p0, p1, kNoUv, kNoUv, colour, ui::UiDrawState(0), ui::kUiEffectFill, 0);
}

glm::vec2 CanvasPoint(const ui::UiCanvas& canvas, glm::vec2 p) { return canvas.offset + canvas.scale * p; }

glm::vec2 CanvasFar(const ui::UiCanvas& canvas) {
  return CanvasPoint(canvas, glm::vec2(ui::kUiCanvasWidth, ui::kUiCanvasHeight));
}

}  // namespace

// Holds pointers to Record's own locals. The step callables keep a pointer to this record, so it
// must stay in place until the last of them has run.
struct GameUi::StepContext {
  ui::UiDrawList* list = nullptr;
  const ui::UiCanvas* canvas = nullptr;
  glm::vec2 window{0.0f};
};

// The ratio and height tests come before w / h, so a height of 0 is never divided by. A 1280 x
// 1024 window with ratio 16/9 shows a picture 720 high, and floor((1024 - 720) / 2) gives bars of
// 152.
float LetterboxHeight(float w, float h, float ratio) {
  if (ratio <= 0.0f || h <= 0.0f || w / h >= ratio) return 0.0f;
  return std::floor((h - w / ratio) / 2.0f);
}

// Only the side strips are filled, over the full window height; space above or below the canvas is
// left as it was.
void DrawBackdropSides(ui::UiDrawList& list, const ui::UiCanvas& canvas, glm::vec4 colour) {
  if (colour.a <= 0.0f) return;
  const glm::vec2 window = canvas.size;
  if (canvas.offset.x > 0.5f) Fill(list, {0.0f, 0.0f}, {canvas.offset.x, window.y}, colour);
  const float right = CanvasFar(canvas).x;
  if (window.x - right > 0.5f) Fill(list, {right, 0.0f}, window, colour);
}

// The callable keeps the bare pointer, so a non-null audio front end must outlive it.
std::function<bool(std::uint32_t)> GameUi::IsPlayingCallback(GameAudio* audio) {
  return [audio](std::uint32_t playing) { return audio != nullptr && audio->IsPlaying(playing); };
}

void GameUi::RecordLetterbox(ui::UiDrawList& list, glm::vec2 windowSize, float ratio) {
  const float bar = LetterboxHeight(windowSize.x, windowSize.y, ratio);
  if (bar <= 0.0f) return;
  Fill(list, {0.0f, 0.0f}, {windowSize.x, bar}, kBlack);
  Fill(list, {0.0f, windowSize.y - bar}, windowSize, kBlack);
}

void GameUi::RecordOverlayPicture(ui::UiDrawList& list, const ui::UiCanvas& c) {
  const glm::vec2 near = c.offset;
  const glm::vec2 far = CanvasFar(c);
  list.AddQuad(near, far, {0.0f, 0.0f}, {1.0f, 1.0f}, glm::vec4(1.0f), ui::UiDrawState(overlayImage),
               ui::kUiEffectImage, 0);
  // The window outside the canvas goes black: the sides first, then the
  // strips above and below the canvas between them.
  const glm::vec2 window = c.size;
  if (c.offset.x > 0.0f && window.y > 0.0f) Fill(list, {0.0f, 0.0f}, {c.offset.x, window.y}, kBlack);
  if (far.x < window.x && window.y > 0.0f) Fill(list, {far.x, 0.0f}, window, kBlack);
  // The side fills already reach the full window height, so these strips span only the canvas
  // width and do not overlap them. A canvas without width gets no strips.
  if (near.x < far.x) {
    if (c.offset.y > 0.0f) Fill(list, {near.x, 0.0f}, {far.x, c.offset.y}, kBlack);
    if (far.y < window.y) Fill(list, {near.x, far.y}, {far.x, window.y}, kBlack);
  }
}

// Only the strength is clamped to 0..1; the colour itself passes through unchanged.
void GameUi::RecordFade(ui::UiDrawList& list, glm::vec2 windowSize) {
  Fill(list, {0.0f, 0.0f}, windowSize, glm::vec4(glm::vec3(fadeColor), std::clamp(fadeColor.a, 0.0f, 1.0f)));
}

void GameUi::RecordMenuSupportButton(ui::UiDrawList& list, const ui::UiCanvas& c) {
  const std::string label(Localize("pc_support_patreon", language));
  if (RecordSupportLine(list, c, label, {1198.0f, 670.0f}, 2, glm::vec3(1.0f), glm::vec3(0.0f),
                        optionMenu.OpenProgress().x, false)) {
    // Set only when the line was really drawn. Record puts it back to 0 at the start of each new
    // recording, so a button that was hidden or had no font counts as not shown.
    supportShownAt = 1;
  }
}

void GameUi::RecordDemoGraphs(ui::UiDrawList& list, const ui::UiCanvas& c) {
  if (demoUi == nullptr) return;
  // The sides go down before the graphs, so a graph reaching past the canvas is drawn over them.
  DrawBackdropSides(list, c, demoUi->BugScreenColour());
  demoUi->Draw(list, c, language);
}

void GameUi::RecordTitlePicture(ui::UiDrawList& list, const ui::UiCanvas& c) {
  // titleTime is the time left, not the time passed: 3 s clamps to full alpha, 0.3 s gives 0.3 /
  // 0.6 = 0.5.
  const float alpha = std::clamp(titleTime / 0.6f, 0.0f, 1.0f);
  list.AddQuad(c.offset, CanvasFar(c), {0.0f, 0.0f}, {1.0f, 1.0f}, glm::vec4(1.0f, 1.0f, 1.0f, alpha),
               ui::UiDrawState(titleImage), ui::kUiEffectImage, 0);
}

void GameUi::RecordBootMessage(ui::UiDrawList& list, const ui::UiCanvas& c) {
  // The black goes down even when no font can write the message.
  Fill(list, {0.0f, 0.0f}, c.size, kBlack);
  if (assets == nullptr) return;
  const ui::BitmapFont* font = assets->Font(2, language);
  if (font == nullptr) return;
  const std::string text = LocalizeFormatted(bootMessage, language);
  if (text.empty()) return;
  ui::TextStyle style;
  style.font = font;
  style.sizeX = 18.0f;
  style.sizeY = 18.0f;
  // The wrap width is that of the box below, 1088 - 192 = 896; change them together or the lines
  // no longer fit the box.
  ui::TextLayout layout = ui::LayoutText(text, style, 896.0f);
  layout.Align({192.0f, 347.0f}, {1088.0f, 373.0f}, 1, 1, 0, true);
  list.AddText(c, *font, layout, glm::vec4(1.0f, 1.0f, 1.0f, 0.75f), 0, ui::kUiEffectText);
}

void GameUi::RecordDateUi(ui::UiDrawList& list, const ui::UiCanvas& c, glm::vec2 windowSize) {
  if (date == nullptr) return;
  ui::UiDrawState state(noiseImage);
  state.images[1] = noiseNormalImage;
  // The window's aspect relative to 16:9, so 2560 x 1080 gives about 1.33 and a 16:9 window 1. A
  // height of 0 gives 1 instead of a division by zero.
  const float ratio = windowSize.y == 0.0f ? 1.0f : (windowSize.x / windowSize.y) / 1.7777778f;
  state.effectParameters[4] = 1.0f;
  state.effectParameters[5] = 1.0f;
  state.effectParameters[6] = ratio;
  state.effectParameters[7] = 0.0f;
  date->softenedFlashes = reducedFlashing != 0;
  date->Draw(list, c, windowSize, state);
}

// The conditions are tested here, before anything draws, so a piece that changes state while
// drawing cannot add or remove a later step of the same call. Each callable holds just the UI and
// the context pointer. Rows with equal sort values run in the order they are added, so moving a
// row can change what covers what.
void GameUi::AppendSteps(std::vector<RecordStep>& steps, const StepContext& x) {
  const StepContext* ctx = &x;
  const bool notVr = !vrView;
  const bool menuClosed = optionMenu.state == 0;
  const auto add = [&steps](std::int32_t sortValue, int step, auto draw) {
    steps.push_back(RecordStep{sortValue, step, std::function<void()>(std::move(draw))});
  };
  // The table: each row's condition, sort value and piece.
  if (!overlayName.empty()) add(100, 1, [this, ctx] { RecordOverlayPicture(*ctx->list, *ctx->canvas); });
  // A shown night that is dead or suppressed takes away both the flash picture and its noise.
  if (!(survivalHud.shown && (survivalHud.dead || survivalHud.suppressed))) {
    add(128, 2, [this, ctx] { RecordFlashPicture(*ctx->list); });
    add(129, 3, [this, ctx] { RecordFlashNoise(*ctx->list, ctx->window); });
  }
  // 210 puts subtitles in the upper part, past the split at 200, while 151 keeps them in the
  // lower. Captions share the value and are added second because they stack above the line top
  // that the subtitle step leaves.
  const std::int32_t subtitleSort = subtitlesOnTop ? 210 : 151;
  add(subtitleSort, 4, [this, ctx] { RecordSubtitle(*ctx->list, *ctx->canvas); });
  if (!captions.empty() && notVr) {
    add(subtitleSort, 5, [this, ctx] { RecordCaptions(*ctx->list, *ctx->canvas, ctx->window); });
  }
  if (dateHintEdges > 0.0f && notVr) {
    add(150, 6, [this, ctx] { DrawHintVignette(*ctx->list, ctx->window, dateHintEdges); });
  }
  if (LetterboxHeight(x.window.x, x.window.y, letterboxAspect) > 0.0f && notVr) {
    add(170, 7, [this, ctx] { RecordLetterbox(*ctx->list, ctx->window, letterboxAspect); });
  }
  // The sort value is set by the tick, so this row moves: at 160 the fade covers subtitles at 151,
  // at 200 it lies under those at 210.
  if (fadeColor.a > 0.0f && notVr) add(fadeSort, 8, [this, ctx] { RecordFade(*ctx->list, ctx->window); });
  if (!menuClosed && !menuHold) {
    add(171, 9, [this, ctx] { optionMenu.Record(*ctx->list, *ctx->canvas); });
    // Nested in the menu's condition and added after it with the same value, so the button lies
    // over the menu and goes away with it.
    if (supportPlace == 1 && notVr) {
      add(171, 10, [this, ctx] { RecordMenuSupportButton(*ctx->list, *ctx->canvas); });
    }
  }
  if (!theaterTitle.empty() || !theaterHint.empty()) {
    add(208, 11, [this, ctx] { RecordTheaterLines(*ctx->list, *ctx->canvas); });
  }
  if (demoUi != nullptr && !demoUi->DemoGraphs().empty()) {
    add(181, 12, [this, ctx] { RecordDemoGraphs(*ctx->list, *ctx->canvas); });
  }
  if (titleImage != 0 && titleTime > 0.0f) add(207, 13, [this, ctx] { RecordTitlePicture(*ctx->list, *ctx->canvas); });
  // The largest sort value in the table, because this piece blackens the whole window and must
  // cover everything else.
  if (!bootMessage.empty() && x.canvas->scale > 0.0f) {
    add(1000000, 14, [this, ctx] { RecordBootMessage(*ctx->list, *ctx->canvas); });
  }
  if (saveIcon.Phase() != 0) add(209, 15, [this, ctx] { saveIcon.Draw(*ctx->list, *ctx->canvas); });
  if (!saveDialogText.empty()) add(20000, 16, [this, ctx] { RecordSaveDialog(*ctx->list, *ctx->canvas); });
  if (creditsTime >= 0.0f && menuClosed) {
    add(18000, 17, [this, ctx] { RecordCredits(*ctx->list, *ctx->canvas, ctx->window); });
  }
  if (endingSkipVisibility > 0.0f && notVr) {
    add(17000, 18, [this, ctx] { RecordEndingSkip(*ctx->list, *ctx->canvas); });
  }
  if (speedrunShown && menuClosed) {
    add(19000, 19, [this, ctx] { RecordSpeedrunPanel(*ctx->list, *ctx->canvas, ctx->window); });
  }
  if (frameRateShown && menuClosed && notVr) {
    add(19000, 20, [this, ctx] { DrawFrameRate(*ctx->list, *ctx->canvas, ctx->window); });
  }
  if (survivalHud.shown && !survivalHud.suppressed && menuClosed) {
    // Both draws share one step so that the omen flash always follows the HUD and lies over it.
    add(173, 21, [this, ctx] {
      DrawSurvivalHud(*ctx->list, *ctx->canvas, ctx->window);
      RecordOmenFlash(*ctx->list, *ctx->canvas, ctx->window);
    });
  }
  if (notices.shown() && notVr) {
    add(172, 22, [this, ctx] { DrawSupportNotice(*ctx->list, *ctx->canvas, ctx->window); });
  }
  if (date != nullptr) add(169, 23, [this, ctx] { RecordDateUi(*ctx->list, *ctx->canvas, ctx->window); });
}

void GameUi::Record(gpu::CommandList& list, gpu::ImageViewHandle, gpu::Extent2D extent, Part part) {
  if (trace != nullptr) trace->parts.push_back(part);
  if (!ready || drawList == nullptr) {
    // Without this, a later Upper call could replay a list from before the UI stopped being ready.
    upperPending = false;
    return;
  }
  ui::UiDrawList& draws = *drawList;
  if (part == Part::Upper) {
    if (upperPending) draws.RecordRest(list, extent);
    return;
  }

  draws.BeginFrame(extent);
  // The support button takes clicks only where this recording draws it.
  supportShownAt = 0;
  draws.layerMode = vrView ? 1 : 0;
  // Must come before AppendSteps, which reads the canvas scale. It is kept in the object, so code
  // outside the recording can use the last placement.
  canvas = FitUiCanvas(extent.width, extent.height);
  canvasValid = true;
  draws.canvasOffset = canvas.offset;
  // The floor of 1 keeps a canvas of scale 0 from dividing by zero.
  draws.inverseCanvasHeight = 1.0f / std::max(1.0f, canvas.scale * ui::kUiCanvasHeight);

  StepContext context;
  context.list = &draws;
  context.canvas = &canvas;
  context.window = glm::vec2(static_cast<float>(extent.width), static_cast<float>(extent.height));

  std::vector<RecordStep> steps;
  steps.reserve(kStepCount);
  AppendSteps(steps, context);
  // The run order: a stable insertion sort of the step indices by sort
  // value (at most 23 of them, no scratch buffer, the steps never move).
  std::uint8_t order[kStepCount];
  // The order array has room for kStepCount entries and nothing checks it here, so a new row in
  // the table needs that constant raised with it.
  const std::size_t n = steps.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t j = i;
    const std::int32_t value = steps[i].sortValue;
    // The strict comparison keeps equal values in table order. Values 151, 150, 170 give the order
    // 1, 0, 2: the second step moves ahead of the first and the third stays.
    for (; j > 0 && steps[order[j - 1]].sortValue > value; --j) order[j] = order[j - 1];
    order[j] = static_cast<std::uint8_t>(i);
  }

  const bool lower = part == Part::Lower;
  for (std::size_t k = 0; k < n; ++k) {
    const RecordStep& step = steps[order[k]];
    if (lower && step.sortValue >= kSplitSortValue) {
      // The command count only grows, so the smallest value is that of the first step at 200 or
      // above: with 40 commands before it and 55 before the next, the split stays at 40. This
      // relies on the steps running in sorted order.
      draws.splitIndex = std::min(draws.splitIndex, static_cast<std::uint32_t>(draws.Commands().size()));
    }
    if (trace != nullptr) trace->steps.emplace_back(step.sortValue, step.step);
    step.draw();
  }

  const auto count = static_cast<std::uint32_t>(draws.Commands().size());
  drewContent = count > 0;
  if (lower) {
    // With 55 commands and a split at 40, 15 wait for the Upper call. When nothing lies past the
    // split, that call draws nothing.
    upperPending = count > draws.splitIndex;
    draws.RecordFirst(list, extent);
  } else {
    draws.RecordAll(list, extent);
  }
}

}  // namespace hv::game
