// The armory page's drawing: the left panel and the bars, the weapon tabs and
// the credits, the view tabs and filter chips, the skin list with its scroll
// bar, the reload and torch rows, the action buttons, the selection summary,
// the reload preview text and the prompt line. The view record is read once
// per frame; every text is a text key looked up in the page's language, or a
// skin's own name.
#include <algorithm>
#include <cmath>
#include <string>

#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/armory/skin_glow.h"
#include "game/ui/armory_page.h"
#include "game/ui/armory_page_layout.h"
#include "game/ui_assets/ui_assets.h"
#include "text/localize.h"

namespace hv::game {
namespace {

using View = PcSettingsSource::ArmoryView;
namespace layout = armory_layout;

// The panel and both bars share one colour and differ only in alpha. DrawFrame also uses this
// colour for the panel's faded edge.
constexpr glm::vec4 kPanel{0.01f, 0.012f, 0.016f, 0.78f};
constexpr glm::vec4 kTopBar{0.01f, 0.012f, 0.016f, 0.72f};
constexpr glm::vec4 kBottomBar{0.01f, 0.012f, 0.016f, 0.76f};
constexpr glm::vec4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr float kBarEdge = 0.22f;  // the share of a highlight bar that fades in

glm::vec4 Grey(float a) { return {0.76f, 0.78f, 0.8f, a}; }
glm::vec4 White(float a) { return {1.0f, 1.0f, 1.0f, a}; }
glm::vec4 Rgb(glm::vec3 c, float a) { return {c.r, c.g, c.b, a}; }
// Rectangles hold left, top, right, bottom, so a positive d grows all four sides and a negative
// one shrinks them, as DrawButtons does with -2.
glm::vec4 Widened(glm::vec4 r, float d) { return {r.x - d, r.y - d, r.z + d, r.w + d}; }

std::string Money(std::int32_t credits) { return "$" + std::to_string(credits); }

// The tier and reload style names of the catalogue's numbers.
std::string_view TierName(int tier) {
  switch (tier) {
    case 1: return "pc_skin_rarity_tactical";
    case 2: return "pc_skin_rarity_artisan";
    case 3: return "pc_skin_rarity_horror";
    case 4: return "pc_skin_rarity_mythic";
    default: return "pc_skin_rarity_factory";
  }
}
// Styles are numbered one below the reload entries: style 1 is tactical, which is entry 2 in the
// Animations view. Unknown numbers read as standard.
std::string_view StyleName(int style) {
  switch (style) {
    case 1: return "pc_reload_tactical";
    case 2: return "pc_reload_gunslinger";
    case 3: return "pc_reload_telekinetic";
    default: return "pc_reload_standard";
  }
}

// Binds the page's language once and returns an owned string, so that lookups can be joined with +
// into longer lines.
class Texts {
 public:
  explicit Texts(int language) : language_(language) {}
  std::string operator()(std::string_view key) const { return std::string(Localize(key, language_)); }

 private:
  int language_;
};

// A tab-like label: a highlight bar while shown or hovered and the label's
// colour by its state.
void TabLabel(PcScreenPainter& paint, std::string_view text, float size, glm::vec4 bar, glm::vec4 textBox,
              bool current, bool hovered, float currentBar, float hoveredBar, float hoveredAlpha, float otherAlpha) {
  // Current takes precedence over hovered, so pointing at the open tab does not dim its bar to the
  // hover strength.
  if (current) paint.Bar(bar, currentBar, kBarEdge);
  if (!current && hovered) paint.Bar(bar, hoveredBar, kBarEdge);
  const glm::vec4 colour = current ? kWhite : Grey(hovered ? hoveredAlpha : otherAlpha);
  paint.Text(text, size, textBox, 1, colour);
}

// The right-aligned status of a reload or torch row: equipped (with its
// dot), owned, or the price in the warning colour while the credits are short.
void EntryStatus(PcScreenPainter& paint, const Texts& text, const View& view, bool equipped, bool owned,
                 std::int32_t price, glm::vec4 box, glm::vec4 dot, float size) {
  // Equipped is tested before owned, since an equipped entry is normally owned as well. Its text
  // ends 18 pixels short of the box instead of 8, which leaves room for the dot.
  if (equipped) {
    paint.Text(text("pc_armory_equipped"), size, {box.x, box.y, box.z - 18.0f, box.w}, 2, White(0.98f));
    paint.Fill(dot, White(0.92f));
  } else if (owned) {
    paint.Text(text("pc_armory_status_owned"), size, {box.x, box.y, box.z - 8.0f, box.w}, 2,
               {0.8f, 0.82f, 0.85f, 0.74f});
  } else {
    // The warning colour needs credits strictly below the price: 300 credits against 400 warns,
    // 400 against 400 does not.
    const glm::vec4 colour =
        view.credits < price ? glm::vec4{0.76f, 0.44f, 0.44f, 0.78f} : glm::vec4{0.95f, 0.95f, 0.97f, 0.9f};
    paint.Text(Money(price), size, {box.x, box.y, box.z - 8.0f, box.w}, 2, colour);
  }
}

}  // namespace

// The first matching case decides, in the same order as ArmoryMainAction. The two have to agree,
// or a row and the main button would describe the same skin differently.
ArmoryStatus ArmorySkinStatus(const survival_armory::WeaponSkin& skin, const View& view, int language) {
  const Texts text(language);
  if (skin.id == view.equippedSkin) return {text("pc_armory_equipped"), White(0.98f), true};
  if (skin.id == 0 || ((view.ownedSkins >> skin.id) & 1u) != 0)
    return {text("pc_armory_status_owned"), {0.8f, 0.82f, 0.86f, 0.72f}, false};
  // A price hides any wave or day condition, so the unlock texts below appear only for skins that
  // cannot be bought.
  if (skin.price > 0) {
    const bool shortOfCredits = view.credits < skin.price;
    return {Money(skin.price), shortOfCredits ? glm::vec4{0.76f, 0.44f, 0.44f, 0.76f} : glm::vec4{0.96f, 0.96f, 0.98f, 0.92f},
            false};
  }
  constexpr glm::vec4 kNeeds{0.72f, 0.74f, 0.78f, 0.68f};
  // Shows the requirement and not what is left of it: 2 days cleared of 5 gives "5d". Days come
  // before the wave, so a skin short of both shows its days first.
  if (view.daysCleared < skin.unlock_daily_wins) return {std::to_string(skin.unlock_daily_wins) + "d", kNeeds, false};
  if (view.bestWave < skin.unlock_wave) return {"W" + std::to_string(skin.unlock_wave), kNeeds, false};
  // Reached when an unowned, unpriced skin has both conditions met; the row then has an empty
  // status.
  return {};
}

// Draws from back to front: the frame first, then the rows of the open view, then the buttons and
// the footer. One copy of the view serves them all, so the parts of a frame agree with each other.
void ArmoryPage::Record(ui::UiDrawList& list, const ui::UiCanvas& canvas, const PcScreenContext& context) {
  if (context.resources == nullptr || context.source == nullptr) return;
  const ui::BitmapFont* font = context.resources->Font(2, context.language);
  // Returning here leaves revealSelection set, so the scroll to the selection still happens on the
  // first frame that draws the skin list.
  if (font == nullptr) return;
  const View view = context.source->ArmoryState();
  PcScreenPainter paint(list, canvas, font, context.language, 8.0f);
  DrawFrame(paint, view);
  // The flashlight is tested first because reloadTab has a meaning only on the gun tabs, the same
  // rule OnGunTab gives the input.
  if (view.weapon >= layout::kFlashlightTab) {
    DrawTorches(paint, view);
  } else if (view.reloadTab) {
    DrawReloads(paint, view);
  } else {
    DrawSkins(paint, view);
  }
  paint.Rule(584.0f, 42.0f, 496.0f, 0.18f);
  DrawButtons(paint, view);
  DrawFooter(paint, view, context);
}

void ArmoryPage::DrawFrame(PcScreenPainter& paint, const View& view) {
  const Texts text(paint.Language());
  paint.Fill({0.0f, 0.0f, 508.0f, 720.0f}, kPanel);
  // Fades to the same colour at zero alpha, so the panel ends softly at x 606 without a change of
  // tint.
  paint.FillAcross({508.0f, 0.0f, 606.0f, 720.0f}, kPanel, {kPanel.r, kPanel.g, kPanel.b, 0.0f});
  paint.Fill({0.0f, 0.0f, 1280.0f, 74.0f}, kTopBar);
  paint.Rule(74.0f, 42.0f, 1238.0f, 0.24f);
  paint.Fill({0.0f, 654.0f, 1280.0f, 720.0f}, kBottomBar);
  paint.Rule(654.0f, 42.0f, 1238.0f, 0.2f);
  paint.Text(text("pc_armory_title"), 22.0f, {42.0f, 24.0f, 264.0f, 68.0f}, 0, {0.96f, 0.96f, 0.98f, 0.96f});

  for (int i = 0; i < 6; ++i) {
    const glm::vec4 tab = layout::WeaponTab(i);
    // The bar reaches 4 pixels beyond the tab and the text stays 4 inside it. The hit test uses
    // the plain WeaponTab rectangle, and weapon counts from 1 while i counts from 0.
    TabLabel(paint, text(ArmoryTabName(i)), 15.0f, Widened(tab, 4.0f), {tab.x + 4.0f, tab.y, tab.z - 4.0f, tab.w},
             view.weapon == i + 1, hoveredTab == i, 0.24f, 0.11f, 0.92f, 0.56f);
  }
  paint.Text(text("pc_armory_credits"), 13.5f, {1068.0f, 32.0f, 1166.0f, 62.0f}, 2, {0.72f, 0.74f, 0.78f, 0.68f});
  paint.Text(Money(view.credits), 18.0f, {1170.0f, 30.0f, 1238.0f, 62.0f}, 2, {0.98f, 0.98f, 1.0f, 0.96f});

  // The flashlight has no Skins and Animations views, so the view tabs and the rule under them are
  // left out.
  if (view.weapon >= layout::kFlashlightTab) return;
  for (int k = 0; k < 2; ++k) {
    // The input tests ViewTab and not this rectangle, so moving the drawn tabs means checking
    // both.
    const glm::vec4 tab = layout::ViewTabDrawn(k);
    TabLabel(paint, text(k == 0 ? "pc_armory_tab_skins" : "pc_armory_tab_animations"), 15.5f, tab,
             {tab.x + 6.0f, tab.y, tab.z - 6.0f, tab.w}, view.reloadTab == (k == 1), hoveredView == k, 0.22f, 0.1f,
             0.9f, 0.54f);
  }
  paint.Rule(130.0f, 42.0f, 496.0f, 0.18f);
}

void ArmoryPage::DrawSkins(PcScreenPainter& paint, const View& view) {
  const Texts text(paint.Language());
  for (int k = 0; k < 7; ++k) {
    const glm::vec4 chip = layout::FilterChip(k);
    const bool current = view.filter == k;
    TabLabel(paint, text(ArmoryFilterName(k)), 13.0f, chip, {chip.x + 4.0f, chip.y, chip.z - 4.0f, chip.w}, current,
             hoveredFilter == k, 0.2f, 0.1f, 0.88f, 0.54f);
    // The open filter gets an underline on its chip's last pixel row, inset by 8 on both sides.
    if (current) paint.RuleRect({chip.x + 8.0f, chip.w - 1.0f, chip.z - 8.0f, chip.w}, 0.55f, 0.15f);
  }
  paint.Rule(198.0f, 42.0f, 496.0f, 0.16f);

  const int n = static_cast<int>(view.skins.size());
  const auto listed = std::find(view.skins.begin(), view.skins.end(), view.selectedSkin);
  // Only a new list (the page opened, a tab or a filter changed) brings the
  // selection into view; otherwise the rows stay where the wheel or the
  // selection moves put them, kept within the list.
  if (revealSelection) {
    // A selection the filter hides counts as position 0, which puts a new list at its top.
    KeepRowVisible(n, listed == view.skins.end() ? 0 : static_cast<int>(listed - view.skins.begin()));
    revealSelection = false;
  } else {
    KeepRowVisible(n, -1);
  }
  // Both limits are needed: the window is kShownSkins rows high, but a short list ends sooner.
  for (int j = 0; j < layout::kShownSkins && firstRow + j < n; ++j) {
    const int position = firstRow + j;
    // The list holds skin ids, not catalogue positions, so each row looks its skin up.
    const survival_armory::WeaponSkin& skin = survival_armory::SkinById(view.skins[static_cast<std::size_t>(position)]);
    const bool selected = skin.id == view.selectedSkin;
    const float y0 = layout::SkinRowTop(j), y1 = y0 + 58.0f, mid = (y0 + y1) * 0.5f;
    // hoveredRow is an index into the whole list: with firstRow 5 and hoveredRow 7, the third
    // shown row lights up.
    if (selected || hoveredRow == position) paint.Bar({38.0f, y0 + 2.0f, 484.0f, y1 - 2.0f}, selected ? 0.24f : 0.11f, kBarEdge);
    paint.Rule(y1 + 1.5f, 42.0f, 482.0f, 0.08f);

    const glm::vec4 swatch{50.0f, y0 + 12.0f, 80.0f, y1 - 12.0f};
    // Mythic skins take one colour that follows the page clock, so the swatch animates. The others
    // show their two metal colours, one above the other.
    if (skin.rarity == survival_armory::SkinRarity::Mythic) {
      paint.Fill(swatch, Rgb(survival_armory::SkinGlowAt(skin.id, clock), 1.0f));
    } else {
      const float half = (swatch.y + swatch.w) * 0.5f;
      paint.Fill({swatch.x, swatch.y, swatch.z, half}, Rgb(skin.metal_a, 1.0f));
      paint.Fill({swatch.x, half, swatch.z, swatch.w}, Rgb(skin.metal_b, 1.0f));
    }
    paint.Outline(swatch, 1.0f, White(selected ? 0.55f : 0.22f));
    paint.Text(skin.name, 15.5f, {92.0f, y0 + 6.0f, 378.0f, y0 + 29.0f}, 0, White(selected ? 1.0f : 0.8f));
    paint.Text(text(TierName(skin.rarity)) + "  /  " + text(StyleName(skin.reload_style)), 11.5f,
               {92.0f, y0 + 30.0f, 378.0f, y1 - 6.0f}, 0, {0.76f, 0.78f, 0.82f, selected ? 0.84f : 0.52f});

    const ArmoryStatus status = ArmorySkinStatus(skin, view, paint.Language());
    // An equipped row's text ends at x 468 instead of 478, clear of the dot drawn from 474 to 478.
    paint.Text(status.text, 13.5f, {380.0f, y0, 482.0f - (status.equipped ? 14.0f : 4.0f), y1}, 2, status.colour);
    if (status.equipped) paint.Fill({474.0f, mid - 2.0f, 478.0f, mid + 2.0f}, White(0.92f));
  }
  // A list that fits gets no scroll bar. The test also keeps n - 6 above zero as long as
  // kShownSkins is at least 6.
  if (n > layout::kShownSkins) {
    paint.Fill({490.0f, 206.0f, 494.0f, 570.0f}, White(0.1f));
    // The thumb's share of the 364 pixel track is 6 / n: 12 skins give 182. At 100 skins it would
    // be about 22, so the minimum of 24 applies.
    const float height = std::max(24.0f, 6.0f / static_cast<float>(n) * 364.0f);
    // The thumb travels only the track left over by its own height. With 12 skins, firstRow 0 puts
    // it at 206 and firstRow 6 at 388, where it ends exactly on the track's end at 570.
    const float top = 206.0f + (364.0f - height) * static_cast<float>(firstRow) / static_cast<float>(n - 6);
    paint.Fill({490.0f, top, 494.0f, top + height}, White(0.58f));
  }
}

// All five entries fit, so there is no scrolling, and the row number is also the entry number that
// selection, hover and price use.
void ArmoryPage::DrawReloads(PcScreenPainter& paint, const View& view) {
  const Texts text(paint.Language());
  for (int j = 0; j < 5; ++j) {
    const float y0 = layout::ReloadRowTop(j), y1 = y0 + 78.0f;
    const bool selected = view.selectedReload == j;
    if (selected || hoveredRow == j) paint.Bar({38.0f, y0 + 2.0f, 500.0f, y1 - 2.0f}, selected ? 0.24f : 0.11f, kBarEdge);
    paint.Rule(y1 + 2.0f, 42.0f, 496.0f, 0.1f);
    paint.Text(text(ArmoryReloadEntryName(j)), 16.5f, {54.0f, y0 + 8.0f, 374.0f, y0 + 36.0f}, 0,
               White(selected ? 1.0f : 0.8f));
    paint.Text(text(ArmoryReloadEntryNote(j)), 12.5f, {54.0f, y0 + 38.0f, 484.0f, y1 - 8.0f}, 0,
               {0.76f, 0.78f, 0.82f, selected ? 0.86f : 0.56f});
    // The same ownership rule as in ArmoryMainAction: entry 0 is free, and entry j uses bit j - 1.
    const bool owned = j == 0 || ((view.ownedReloadStyles >> (j - 1)) & 1u) != 0;
    EntryStatus(paint, text, view, view.equippedReload == j, owned, layout::ReloadEntryPrice(j),
                {378.0f, y0 + 8.0f, 496.0f, y0 + 36.0f}, {486.0f, y0 + 20.0f, 491.0f, y0 + 25.0f}, 14.0f);
  }
}

// Row numbers are torch ids here, and ownership uses bit i directly, without the offset of the
// reload entries.
void ArmoryPage::DrawTorches(PcScreenPainter& paint, const View& view) {
  const Texts text(paint.Language());
  for (int i = 0; i < 5; ++i) {
    const survival_armory::TorchColour& torch = survival_armory::TorchById(i);
    const float y0 = layout::TorchRowTop(i), y1 = y0 + 80.0f, mid = (y0 + y1) * 0.5f;
    const bool selected = view.selectedTorch == i;
    if (selected || hoveredRow == i) paint.Bar({38.0f, y0 + 2.0f, 500.0f, y1 - 2.0f}, selected ? 0.24f : 0.11f, kBarEdge);
    paint.Rule(y1 + 3.0f, 42.0f, 496.0f, 0.1f);
    const glm::vec4 swatch{54.0f, y0 + 22.0f, 90.0f, y1 - 22.0f};
    // Dividing by the strongest channel shows the tint at full brightness whatever the light's
    // strength: (2, 1, 0.5) becomes (1, 0.5, 0.25). The tiny lower limit avoids a division by zero
    // for a black light.
    const float peak = std::max({torch.light.r, torch.light.g, torch.light.b, 1e-6f});
    paint.Fill(swatch, Rgb(torch.light / peak, 0.95f));
    paint.Outline(swatch, 1.0f, White(selected ? 0.65f : 0.28f));
    paint.Text(text(torch.name_key), 17.5f, {104.0f, y0, 374.0f, y1}, 0, White(selected ? 1.0f : 0.78f));
    const bool owned = i == 0 || ((view.ownedTorches >> i) & 1u) != 0;
    EntryStatus(paint, text, view, view.equippedTorch == i, owned, torch.price, {378.0f, y0, 496.0f, y1},
                {486.0f, mid - 2.5f, 491.0f, mid + 2.5f}, 14.0f);
  }
}

// Takes the button count and rectangles by the same rule as PointerOnButtons, so hoveredButton
// means the same button in both.
void ArmoryPage::DrawButtons(PcScreenPainter& paint, const View& view) {
  const Texts text(paint.Language());
  const bool gunTab = view.weapon < layout::kFlashlightTab;
  const ArmoryAction main = ArmoryMainAction(view, paint.Language());
  for (int b = 0; b < (gunTab ? 3 : 1); ++b) {
    const glm::vec4 rect = layout::Button(b, gunTab);
    // Only the main button can be disabled; the other two are drawn as enabled whatever the
    // selection.
    const bool enabled = b != 0 || main.enabled;
    const bool hovered = hoveredButton == b;
    paint.Fill(rect, White(!enabled ? 0.015f : hovered ? 0.12f : 0.04f));
    // The main button keeps a faint bar even without the pointer, which marks it as the primary
    // one. The bar is inset by 2 to stay inside the outline.
    if (enabled && (hovered || b == 0)) paint.Bar(Widened(rect, -2.0f), hovered ? 0.28f : 0.14f, kBarEdge);
    // Read from left to right: disabled is the faintest, hover the strongest, and at rest the main
    // button is outlined more clearly than the others.
    const float outline = !enabled ? 0.1f : hovered ? 0.78f : b == 0 ? 0.42f : 0.22f;
    paint.Outline(rect, enabled && hovered ? 1.5f : 1.0f, White(outline));
    const std::string label = b == 0 ? main.label : text(b == 1 ? "pc_armory_apply_all" : "pc_armory_preview_reload");
    paint.Text(label, 13.5f, {rect.x + 6.0f, rect.y, rect.z - 6.0f, rect.w}, 1,
               enabled ? White(hovered ? 1.0f : 0.9f) : glm::vec4{0.62f, 0.64f, 0.68f, 0.46f});
  }
}

void ArmoryPage::DrawFooter(PcScreenPainter& paint, const View& view, const PcScreenContext& context) {
  const Texts text(paint.Language());
  const bool gunTab = view.weapon < layout::kFlashlightTab;
  std::string summary;
  if (!gunTab) {
    summary = text("pc_armory_torch") + "  /  " + text(survival_armory::TorchById(view.selectedTorch).name_key);
  } else if (view.reloadTab) {
    // weapon counts from 1 and the name table from 0, hence the - 1.
    summary = text(ArmoryTabName(view.weapon - 1)) + "  /  " + text(ArmoryReloadEntryName(view.selectedReload));
  } else {
    const survival_armory::WeaponSkin& skin = survival_armory::SkinById(view.selectedSkin);
    // The skin's name is used as it stands, while the weapon and the reload style are looked up as
    // text keys.
    summary = text(ArmoryTabName(view.weapon - 1)) + "  /  " + skin.name + "  /  " + text(StyleName(skin.reload_style));
  }
  paint.Text(summary, 15.0f, {526.0f, 608.0f, 1238.0f, 638.0f}, 2, {0.94f, 0.95f, 0.97f, 0.84f});
  if (gunTab && view.previewPlaying) {
    // The sine term runs from 0.1 to 1, so the alpha swings between about 0.09 and 0.86 and the
    // text never vanishes fully. One pulse takes about 1.05 units of the page clock.
    const float pulse = (std::sin(clock * 6.0f) * 0.45f + 0.55f) * 0.86f;
    // styleShown is a style number, not a reload entry. Clamping turns anything above 3 into
    // telekinetic, where StyleName alone would fall back to standard.
    paint.Text(text(StyleName(std::clamp(view.styleShown, 0, 3))) + "...", 13.5f, {526.0f, 582.0f, 1238.0f, 606.0f}, 2,
               White(pulse));
  }
  // Only the prompt line needs this style, so it is checked last and the summary and preview text
  // are drawn without it.
  if (context.promptStyle == nullptr) return;
  // The names in braces are left in the string for Prompt to handle; only the words between them
  // are localised here. The flashlight's line omits the view, reload and apply-all prompts, which
  // Update accepts on gun tabs only.
  const std::string prompt =
      gunTab ? "{tabprev} {tabnext} " + text("pc_armory_weapon") + "    {armorytab} " + text("pc_armory_tab_animations") +
                   "    {reload} " + text("pc_armory_preview_reload") + "    {armoryall} " + text("pc_armory_apply_all") +
                   "    {armoryorbit} " + text("pc_armory_rotate") + "    {back} " + text("pc_back")
             : "{tabprev} {tabnext} " + text("pc_armory_weapon") + "    {armoryorbit} " + text("pc_armory_rotate") +
                   "    {back} " + text("pc_back");
  // resources can be dereferenced here because Record has already returned when it is null; a new
  // caller of DrawFooter would have to keep that rule.
  paint.Prompt(*context.resources, *context.promptStyle, prompt, 15.0f, {20.0f, 660.0f, 1260.0f, 710.0f},
               {0.9f, 0.92f, 0.95f, 0.88f});
}

}  // namespace hv::game
