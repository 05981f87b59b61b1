// What the option menu writes into its node states on each change and every
// frame: texts and fonts, page and row visibility, the language rows and
// their bar, the button art of the player's device and the row highlights.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/log.h"
#include "game/ui/option_menu.h"
#include "game/ui_assets/ui_assets.h"
#include "input/pads/gamepad_manager.h"
#include "text/localize.h"
#include "ui/pc_settings_source/pc_settings_source.h"
#include "ui/prompt_text/prompt_text.h"
#include "ui/uif/uif_node_fields.h"

namespace hv::game {

namespace {

using Node = OptionMenu::ConsoleNode;

constexpr glm::vec4 White(float alpha) { return {1.0f, 1.0f, 1.0f, alpha}; }

// The console's own nine subtitle rows, kept hidden.
constexpr std::uint32_t kConsoleLanguageRows[9] = {120, 122, 124, 126, 128, 130, 132, 134, 136};

// Whether the source wants the layout's prompt legend hidden: its HDR
// preview and its armory page cover it.
bool LegendMustHide(PcSettingsSource& source) { return source.HdrOverlayActive() || source.IsArmoryPage(); }

}  // namespace

// A negative id stands for a node the layout does not have. The setters below all test the result,
// so callers may pass such ids without checking them first.
ui::UifNodeState* OptionMenu::StateOf(std::int32_t id) {
  if (id < 0 || model == nullptr) return nullptr;
  return instance.StateAt(model->NodeIndex(static_cast<std::uint32_t>(id)));
}

void OptionMenu::SetVisible(std::int32_t id, bool visible) {
  if (ui::UifNodeState* s = StateOf(id)) s->SetVisible(visible);
}

void OptionMenu::SetColour(std::int32_t id, glm::vec4 colour) {
  if (ui::UifNodeState* s = StateOf(id)) {
    s->colourReplacement = colour;
    s->colourReplacementSet = true;
  }
}

void OptionMenu::SetAlpha(std::int32_t id, float alpha) {
  if (ui::UifNodeState* s = StateOf(id)) s->colourMultiplier.w = alpha;
}

void OptionMenu::SetFont(std::int32_t id, std::int32_t font) {
  if (ui::UifNodeState* s = StateOf(id)) {
    s->font = font;
    s->fontSet = true;
  }
}

// The textSet mark matters beyond this write: UpdatePrompts, ApplyLanguageRows and
// ApplyRowHighlights look at a node's text only when it is set.
void OptionMenu::SetText(std::int32_t id, std::string text) {
  if (ui::UifNodeState* s = StateOf(id)) {
    s->text = std::move(text);
    s->textSet = true;
  }
}

std::int32_t OptionMenu::TextureSlot(std::string_view name) {
  return static_cast<std::int32_t>(ownModel.AddTexturePath(name));
}

// Looks in the translated texts first and falls back to the game's own option table for the menu
// language. If neither has the key, the node gets an empty text, not the layout's original one.
void OptionMenu::SetNodeTextKey(std::int32_t node, std::string_view key) {
  std::string text(TranslatedText(key, menuLanguage));
  if (text.empty() && resources != nullptr) {
    if (const LangTable* table = resources->OptionsTable(menuLanguage)) {
      if (const std::string* found = table->Find(key)) text = *found;
    }
  }
  SetText(node, std::move(text));
}

// Has a side effect: it writes the translation into the row's node and reads it back from there.
// RefreshTexts then stores the returned text again, which is how a built-in name reaches the node.
// The row must be a valid index into both lists, as neither is checked here.
std::string OptionMenu::LanguageText(int row) {
  const LanguageName& name = LanguageNames()[static_cast<std::size_t>(row)];
  SetNodeTextKey(languageTexts[static_cast<std::size_t>(row)], name.key);
  const ui::UifNodeState* s = StateOf(languageTexts[static_cast<std::size_t>(row)]);
  std::string text = s != nullptr ? s->text : std::string();
  // The console game has no names for the languages the port added.
  if (row >= 8 && (text.empty() || text == name.key)) text = std::string(name.builtIn);
  return text;
}

// Rewrites the menu's fixed texts in menuLanguage, so it has to run after each change of that
// language. The colours it sets are only starting values; ApplyRowHighlights sets those of the
// quit, street, crosshair and play texts anew on each update.
void OptionMenu::RefreshTexts() {
  if (model == nullptr) return;
  SetNodeTextKey(Node::kOptionsTitle, "op_options");
  SetNodeTextKey(Node::kBack, "op_back");

  SetFont(quitText, 2);
  SetText(quitText, std::string(Localize("pc_quit", menuLanguage)));
  SetColour(quitText, White(quitConfirmOpen ? 1.0f : 0.65f));

  SetFont(streetText, 2);
  SetText(streetText, std::string(Localize(dateRunning ? "pc_nerith_date_leave" : "pc_street_return", menuLanguage)));
  SetColour(streetText, White(streetConfirmOpen ? 1.0f : 0.65f));

  SetFont(crosshairText, 2);
  SetText(crosshairText, std::string(Localize("pc_crosshair", menuLanguage)));
  SetColour(crosshairText, White(0.65f));

  SetFont(promoTitle, 2);
  std::string title(Localize("pc_survival_promo_tag", menuLanguage));
  title += ": ";
  title += Localize("pc_survival", menuLanguage);
  SetText(promoTitle, std::move(title));
  SetColour(promoTitle, White(0.95f));

  SetFont(promoAction, 2);
  SetText(promoAction, std::string(Localize("pc_survival_promo_play", menuLanguage)));
  SetColour(promoAction, White(0.85f));

  SetNodeTextKey(Node::kBrightnessTitle, "op_brightness_setting");
  SetNodeTextKey(Node::kBrightnessTip, "op_britness_tip");
  if (ui::UifNodeState* tip = StateOf(Node::kBrightnessTip)) tip->mirror = true;
  // A refresh in the middle of a frame (a new device family) must not bring
  // the console's brightness texts back while HDR disables the row.
  WriteHdrNotes();
  SetNodeTextKey(Node::kSubtitlesTitle, "op_subtitles_setting");

  // Bounded by the nodes that exist as well as by the row count, so a list with fewer nodes is
  // filled only as far as it goes.
  for (int row = 0; row < kLanguageRows && static_cast<std::size_t>(row) < languageTexts.size(); ++row) {
    SetText(languageTexts[static_cast<std::size_t>(row)], LanguageText(row));
  }

  SetNodeTextKey(78, "op_camera_setting");
  SetNodeTextKey(93, "op_camera_y_axis");
  SetNodeTextKey(88, "op_camera_normal");
  SetNodeTextKey(86, "op_camera_reversed");
  SetNodeTextKey(108, "op_camera_x_axis");
  SetNodeTextKey(103, "op_camera_normal");
  SetNodeTextKey(101, "op_camera_reversed");
}

// Replaces the title and tip of the brightness row while HDR is on. It never restores them; the
// ordinary texts come back through the RefreshTexts call in SetHdrActive.
void OptionMenu::WriteHdrNotes() {
  if (!hdrActive) return;
  SetText(Node::kBrightnessTitle, std::string(Localize("pc_hdr_sdr_brightness_disabled", menuLanguage)));
  SetText(Node::kBrightnessTip, std::string(Localize("pc_note_hdr_sdr_brightness_disabled", menuLanguage)));
}

void OptionMenu::SetHdrActive(bool on) {
  if (on == hdrActive) return;
  // Set before RefreshTexts, which reads it through WriteHdrNotes to decide which brightness texts
  // remain.
  hdrActive = on;
  SetAlpha(Node::kBrightnessGauge, on ? 0.45f : 1.0f);
  RefreshTexts();
}

// Tells ApplyPageState when to take the prompt legend away so that the picture behind the PC page
// stays in view. It is false during the opening, a page switch and a first boot, and while a
// question waits, because the player then needs the legend.
bool OptionMenu::PcPageHasFocus() const {
  if (state != 2 || firstBoot || page != 1 || pageTimer >= 0.0f) return false;
  if (pcMenu.ConfirmationOpen() || pcMenu.HasQuestionList()) return false;
  if (source != nullptr && source->HdrOverlayActive()) return true;
  // A row that shows the game behind the page keeps the legend away.
  const PcMenu::Item* row = pcMenu.FocusedRow();
  return row != nullptr && row->showsGameBehind;
}

// Derives both pages' opacity and visibility from the page and the switch timer, then fills in
// what depends on them. Nothing here moves the timer on, so Open, Update and Advance can all call
// it.
void OptionMenu::ApplyPageState() {
  if (model == nullptr) return;
  float consoleFactor = page == 0 ? 1.0f : 0.0f;
  float pcFactor = page == 1 ? 1.0f : 0.0f;
  if (pageTimer >= 0.0f) {
    // The old page fades out along the closing curve for nine frames, then the new one fades in
    // along the opening curve. Going to the PC page, timer 4 still finds page 0 and samples the
    // closing at 4; at 10 Update has swapped the pages, so the PC page takes the opening at 1.
    const float f = pageTimer < 9.0f ? SampleColour("UI_sys_opt_setout", pageTimer).x
                                     : SampleColour("UI_sys_opt_setin", pageTimer - 9.0f).x;
    if (page == 0) {
      consoleFactor = f;
    } else {
      pcFactor = f;
      consoleFactor = 0.0f;
    }
  }

  SetVisible(Node::kPage, consoleFactor > 0.0f);
  SetAlpha(Node::kPage, consoleFactor);

  const bool covered = source != nullptr && (source->HdrOverlayActive() || source->IsArmoryPage() ||
                                             source->IsSurvivalPage());
  const std::int32_t pcRoot = PcNode(pcMenu.Nodes().root);
  SetVisible(pcRoot, pcFactor > 0.0f && !pcMenu.HasQuestionList() && !covered);
  SetAlpha(pcRoot, pcFactor);

  // This case works through the legend's alpha, the focus case further down through its
  // visibility, so the two don't undo each other. legendHidden makes the alpha return to 1 once,
  // when the cover goes, and leaves it alone after that.
  if (page == 1 && source != nullptr && LegendMustHide(*source)) {
    for (std::uint32_t id : Node::kLegend) SetAlpha(static_cast<std::int32_t>(id), 0.0f);
    legendHidden = true;
  } else if (legendHidden) {
    for (std::uint32_t id : Node::kLegend) SetAlpha(static_cast<std::int32_t>(id), 1.0f);
    legendHidden = false;
  }

  SetVisible(pcEntryRow, source != nullptr);
  for (std::int32_t id : {streetText, streetIcon, streetGlow}) SetVisible(id, streetShown);
  for (std::int32_t id : {crosshairText, crosshairIcon, crosshairGlow}) SetVisible(id, crosshairShown);
  // The promotion is a box of its own; the layout's copies of it never show.
  for (std::int32_t id : {promoTitle, promoLine, promoAction, promoIcon, promoGlow}) SetVisible(id, false);

  SetText(pcEntryLabel, std::string(Localize("pc_entry", menuLanguage)));

  // Also runs while the menu is still fading towards the PC page, so its rows are filled before
  // they are first seen.
  if (page == 1 || (pageTimer >= 0.0f && targetPage == 1)) {
    pcMenu.SetTextContext(&instance, menuLanguage);
    pcMenu.UpdateNodes(instance, menuLanguage);
  }

  const bool focus = PcPageHasFocus();
  // Visibility is written while the page has the focus and once more in the frame after it lost
  // it. That last pass brings the legend back; in the other frames it is left untouched.
  if (focus || pcPageHadFocus) {
    for (std::uint32_t id : Node::kLegend) SetVisible(static_cast<std::int32_t>(id), !focus);
  }
  pcPageHadFocus = focus;

  WriteHdrNotes();

  // Comes after UpdateNodes, so that prompt markup in texts the page has just written is expanded
  // in the same pass.
  UpdatePrompts();
}

// Shows the button art of the player's device on a prompt node. The new shape is worked out from
// the model's node and kept in the state, so repeated calls start from the layout's own quad and
// don't stretch it further each time.
void OptionMenu::ApplyGlyph(std::int32_t id, const PromptGlyph& glyph, bool glow) {
  ui::UifNodeState* s = StateOf(id);
  if (s == nullptr) return;
  const ui::UifNode* node = NodeOf(id);
  const std::string& texture = glow ? glyph.glowTexture : glyph.texture;
  // Clearing the three marks undoes an earlier glyph, which is needed when the player goes from
  // another device back to one that uses the layout's art.
  if (node == nullptr || glyph.consoleArt || texture.empty() || node->positions.empty()) {
    // The layout's own art and shape show.
    s->baseImageSet = false;
    s->positionsSet = false;
    s->uvsSet = false;
    return;
  }
  float minX = node->positions.front().x, maxX = minX, top = node->positions.front().y;
  for (const glm::vec2 p : node->positions) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    top = std::max(top, p.y);
  }
  const float mid = (minX + maxX) * 0.5f;
  // The quad keeps its right edge and takes the art's proportions.
  const float left = maxX - (maxX - minX) * glyph.aspect;
  s->positions.resize(node->positions.size());
  s->uvs.resize(node->positions.size());
  for (std::size_t i = 0; i < node->positions.size(); ++i) {
    const glm::vec2 p = node->positions[i];
    // The corners left of the middle move to the new edge and the right ones stay. For a quad from
    // 2 to 6 and an aspect of 1.5 the left edge becomes 6 - 4 * 1.5 = 0.
    const bool onLeft = p.x < mid;
    s->positions[i] = {onLeft ? left : p.x, p.y};
    // The highest corners take the upper texture coordinate and the rest the lower one. The tiny
    // tolerance keeps corners of equal height together in spite of rounding.
    s->uvs[i] = {onLeft ? glyph.uv.x : glyph.uv.z, p.y >= top - 0.000001f ? glyph.uv.y : glyph.uv.w};
  }
  s->positionsSet = true;
  s->uvsSet = true;
  s->baseImage = TextureSlot(texture);
  s->baseImageSet = true;
}

// Brings all button prompts in line with the current device: first the icon nodes, then the icons
// inside the PC page's texts. It needs the resources for the glyphs and does nothing without them.
void OptionMenu::UpdatePrompts() {
  if (model == nullptr || resources == nullptr) return;
  for (const PromptIcon& entry : promptIcons) {
    if (entry.icon < 0 && entry.glow < 0) continue;
    const PromptGlyph glyph = resources->PromptGlyphFor(entry.binding, promptStyle);
    ApplyGlyph(entry.icon, glyph, false);
    ApplyGlyph(entry.glow, glyph, true);
  }

  const bool keyboard = promptStyle.family == PromptFamily::kKeyboardMouse;
  for (const std::int32_t id : pcMenu.PromptTextNodes()) {
    ui::UifNodeState* s = StateOf(id);
    if (s == nullptr) continue;
    // Emptied before the markup test, so a text that no longer holds a prompt also loses its old
    // icons.
    s->inlineIcons.clear();
    if (!s->textSet || !ui::HasPromptMarkup(s->text)) continue;
    ui::PromptText expanded = ui::ExpandPromptTokens(s->text, keyboard);
    s->text = std::move(expanded.text);
    // The icons are added in the order of the bindings that the expansion returned. An image of -1
    // stands for a missing texture; the entry is still added, so the later icons keep their
    // places.
    for (const PromptBinding binding : expanded.bindings) {
      const PromptGlyph glyph = resources->PromptGlyphFor(binding, promptStyle);
      ui::UifInlineIcon icon;
      icon.image = glyph.texture.empty() ? -1 : TextureSlot(glyph.texture);
      icon.glow = glyph.glowTexture.empty() ? -1 : TextureSlot(glyph.glowTexture);
      icon.uv0 = {glyph.uv.x, glyph.uv.y};
      icon.uv1 = {glyph.uv.z, glyph.uv.w};
      icon.width = glyph.aspect;
      icon.advance = glyph.width;
      icon.referenceHeight = glyph.height;
      s->inlineIcons.push_back(icon);
    }
  }

  // Texts are refreshed when the kind of device changes, and on the first pass, when no family is
  // known yet. The new family is recorded first, so the refresh happens once per change and not on
  // each frame.
  if (!lastFamilyValid || promptStyle.family != lastPromptFamily) {
    lastPromptFamily = promptStyle.family;
    lastFamilyValid = true;
    RefreshTexts();
    if (state != 0) LogInfo("ui: option menu prompts show {} buttons", PromptFamilyName(promptStyle.family));
  }
}

void OptionMenu::ApplyLanguageRows() {
  if (model == nullptr) return;
  for (std::uint32_t id : kConsoleLanguageRows) SetVisible(static_cast<std::int32_t>(id), false);
  // Row 0 is the off row, so language 3, held as selector 8, is row 4.
  const int selected = selector - kSelectorOff;
  for (std::size_t i = 0; i < languageRows.size(); ++i) {
    SetColour(languageRows[i], White(static_cast<int>(i) == selected ? 1.0f : 0.55f));
    if (i < languageTexts.size()) SetFont(languageTexts[i], 2);
    // Row i names language i - 1 in its own script, which the menu
    // language's font may lack (Chinese in a French menu): such a name is
    // drawn with the font of the language it names. That font is asked for
    // here, before the frame records, so that a new atlas never shows as
    // boxes for a frame.
    if (i > 0 && i < languageTexts.size()) {
      if (ui::UifNodeState* s = StateOf(languageTexts[i])) {
        s->coveringLanguage = static_cast<std::int32_t>(i) - 1;
        s->coveringLanguageSet = true;
        if (s->textSet && !s->text.empty()) {
          (void)instance.TextFont(model->NodeIndex(static_cast<std::uint32_t>(languageTexts[i])), menuLanguage);
        }
      }
    }
  }
  // A selection without a row of its own leaves the bar where it was.
  if (selected < 0 || static_cast<std::size_t>(selected) >= languageRows.size()) return;
  const ui::UifNode* row = NodeOf(languageRows[static_cast<std::size_t>(selected)]);
  const ui::UifNode* bar = NodeOf(languageBar);
  ui::UifNodeState* barState = StateOf(languageBar);
  if (row == nullptr || bar == nullptr || barState == nullptr) return;
  // Rows and bar share node 120's parent: their model positions compare.
  barState->positionOffset = ui::UifNodePosition(*row) - ui::UifNodePosition(*bar);
  SetColour(languageBar, White(1.0f));
}

// Brings the three selection displays to the values read at opening. The mapping matches
// StepSubtitle: off plays 1, selectors 5 to 11 play 2 to 8, and the higher ones stay at 8.
void OptionMenu::PlaySelectionAnimations() {
  const int k = selector < 5 ? 1 : selector <= 11 ? selector - 3 : 8;
  PlayAnimation("UI_sys_opt_subttl_sel_" + std::to_string(k), false);
  PlayAnimation(invertY ? "UI_sys_opt_camera_a_sel_2" : "UI_sys_opt_camera_a_sel_1", false);
  PlayAnimation(invertX ? "UI_sys_opt_camera_b_sel_2" : "UI_sys_opt_camera_b_sel_1", false);
}

void OptionMenu::ApplyBrightnessScale() {
  const Animation* gauge = FindAnimation("UI_sys_option_bgrh_scle");
  if (gauge == nullptr || gauge->first == nullptr) return;
  // The animation serves as a scale and is held still at a tenth of its length per brightness
  // step: with 60 frames, brightness 7 holds frame 42.
  player.Hold(gauge->first, static_cast<float>(gauge->first->frameCount) * static_cast<float>(brightness) * 0.1f);
}

// Lights the bar of the hovered row and fits it to the text. A bar shows only while the page is
// interactive, its row is offered and the pointer is on it; the promotion's entry is disabled, so
// its bar stays hidden.
void OptionMenu::ApplyRowHighlights(bool interactive) {
  if (model == nullptr) return;
  const float s = std::clamp(hoverTimer / 6.0f, 0.0f, 1.0f);
  // A smooth rise over six hover units, a tenth of a second: at hoverTimer 3 it is halfway, and
  // from 6 on it stays at 1.
  const float rise = s * s * (3.0f - 2.0f * s);
  const float pulse = SelectionPulse(hoverTimer);
  struct Row {
    bool enabled;
    int kind;
    std::int32_t label;
    std::int32_t bar;
  };
  const Row rows[] = {
      {source != nullptr, 1, pcEntryLabel, entryBar}, {true, 2, static_cast<std::int32_t>(Node::kBack), backBar},
      {true, 3, quitText, quitBar},                   {streetShown, 4, streetText, streetBar},
      {crosshairShown, 5, crosshairText, crosshairBar}, {false, 6, promoAction, promoBar},
  };
  for (const Row& row : rows) {
    const bool lit = interactive && row.enabled && hoveredItem == row.kind;
    SetVisible(row.bar, lit);
    SetColour(row.bar, White(std::max(rise, pulse)));
    const ui::UifNode* label = NodeOf(row.label);
    const ui::UifNode* bar = NodeOf(row.bar);
    ui::UifNodeState* barState = StateOf(row.bar);
    if (!lit || label == nullptr || bar == nullptr || barState == nullptr) continue;

    std::optional<glm::vec2> extent = instance.TextExtent(static_cast<std::uint32_t>(row.label));
    // Where the node has no extent yet, its text is measured directly and the width divided by ten
    // to get layout units.
    if (!extent) {
      const ui::UifNodeState* labelState = StateOf(row.label);
      if (labelState != nullptr && labelState->textSet && !labelState->text.empty()) {
        const int font = labelState->fontSet ? labelState->font : 2;
        if (const auto metrics = instance.MeasureNodeText(static_cast<std::uint32_t>(row.label), labelState->text,
                                                          menuLanguage, font, 1.0f)) {
          const float w = metrics->width / 10.0f;
          // The PC entry's text grows to the left of its origin.
          extent = row.kind == 1 ? glm::vec2(-w, 0.0f) : glm::vec2(0.0f, w);
        }
      }
    }
    if (!extent) continue;  // without a measure the bar keeps its size
    const float lx = ui::UifNodePosition(*label).x;
    const float right = lx + extent->y;
    const float left = lx + extent->x - (row.kind == 1 ? 3.0f : 3.2f);
    barState->positionOffset = {(left + right) * 0.5f - ui::UifNodePosition(*bar).x, 0.0f};
    // With a label at 10 and a text 8 wide, left is 6.8 and right 18, so the bar is centred on
    // 12.4 with a half width of 5.6 + 5.5 = 11.1. It never shrinks below 85 percent of its own
    // width, and barHalfWidth must not be zero.
    barState->scaleMultiplier = {std::max((right - left) * 0.5f + 5.5f, 0.85f * barHalfWidth) / barHalfWidth, 1.0f};
  }

  const auto rowAlpha = [&](int kind, float idle) { return interactive && hoveredItem == kind ? 1.0f : idle; };
  // An open confirmation keeps its own row bright, although interactive is false by then and the
  // other rows fall back to their idle alpha.
  SetColour(quitText, White(quitConfirmOpen ? 1.0f : rowAlpha(3, 0.65f)));
  SetColour(streetText, White(streetConfirmOpen ? 1.0f : rowAlpha(4, 0.65f)));
  SetColour(crosshairText, White(rowAlpha(5, 0.65f)));
  SetColour(promoAction, White(rowAlpha(6, 0.88f)));
}

}  // namespace hv::game
