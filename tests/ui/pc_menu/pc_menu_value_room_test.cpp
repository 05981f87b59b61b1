// Every value the PC menu shows, drawn by the option menu's UI instance
// over the synthetic option-menu model (the console game's template shapes)
// with the synthetic font: on a wide page, a two-column page and a picture
// page, each shown row's drawn value lies inside its room, the value pixel
// x plus or minus 125, 105 or 150, never under its arrows and never off the
// canvas, whether the value is short or far longer than its room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc_menu_fixture.h"
#include "support/ui/option_menu_files.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui/text_writers.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"

namespace hv::game {
namespace {

using namespace test_pc_menu;

class FontResources : public ui::UifResources {
 public:
  const ui::BitmapFont* Font(int, int) override { return font; }
  const ui::UiFontStyle* FindFontStyleByHash(std::uint64_t, int) const override { return nullptr; }
  int Texture(std::string_view) override { return 0; }
  std::uint32_t TextureFlags(std::uint32_t) const override { return 0; }
  const ui::BitmapFont* font = nullptr;
};

float PixelX(float x) { return (x - 7.5f) * 10.0f + 640.0f; }

const std::vector<std::string> kValues = {
    "On",
    "Original XPS4)",
    "Borderless window on the primary display",
    "A value far longer than any room a row of this menu could ever give it, in one line",
};

Page ValuePage(std::int32_t firstId, std::int32_t column, const std::string& title) {
  Page page;
  page.title = title;
  page.column = column;
  for (std::size_t k = 0; k < kValues.size(); ++k) {
    Item item = MakeItem(firstId + static_cast<std::int32_t>(k), 3);
    item.choices = {kValues[k], "Off", kValues[(k + 1) % kValues.size()]};
    item.wraps = true;
    page.items.push_back(item);
  }
  Item list = MakeItem(firstId + 10, 3);
  list.listPicker = true;
  list.choices = {kValues.back(), "Off", "On"};
  page.items.push_back(list);
  return page;
}

struct RoomCase {
  const char* name;
  std::vector<Page> pages;
  bool picture;
  float room;  // pixels either side of the value's column
};

TEST(PcMenuValueRoom, EveryShownValueStaysInsideItsRoomOnEachPage) {
  ui::BitmapFont font;
  ASSERT_TRUE(font.Load(ByteSpan(test::ui::WriteFfnt(test::ui::SyntheticFontSpec(2)).bytes)));
  std::vector<ui::AtlasImage> levels;
  ASSERT_TRUE(font.BuildAtlas(levels, 1, false));
  font.atlasTexture = 900;
  font.ready = true;
  FontResources resources;
  resources.font = &font;

  const RoomCase cases[] = {
      {"wide", {ValuePage(0, 0, "Display")}, false, 125.0f},
      {"two columns", {ValuePage(0, 0, "Display"), ValuePage(100, 1, "Sound")}, false, 105.0f},
      {"picture", {ValuePage(0, 0, "Crosshair")}, true, 150.0f},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    ui::UifModel model;
    ASSERT_TRUE(model.Load(ByteSpan(test::ui::OptionMenuModel())));
    PcMenu menu;
    menu.BuildElements(model, -1, -1);
    ui::UifInstance instance(model, &resources);
    TableSource source;
    source.pages = c.pages;
    source.picturePage = c.picture;
    menu.Attach(&source);
    menu.SetTextContext(&instance, 0);

    // Every choice of every row in turn, so each text is shown once.
    for (std::int32_t shown = 0; shown < 3; ++shown) {
      for (Page& page : source.pages)
        for (Item& item : page.items) item.value = shown;
      menu.Reload(true);
      menu.SetFocus(1);
      menu.UpdateNodes(instance, 0);
      ui::UiDrawList list;
      list.BeginFrame({1280, 720});
      instance.Draw(list, FitUiCanvas(1280, 720), 0, 1.0f, {});

      ASSERT_GT(menu.RowCount(), 0);
      int measured = 0;
      for (std::int32_t row = 0; row < menu.RowCount() && row < 40; ++row) {
        const PcMenu::RowSlot& slot = menu.Nodes().rows[static_cast<std::size_t>(row)];
        const std::optional<glm::vec4> value = instance.NodeBounds(slot.value);
        ASSERT_TRUE(value.has_value()) << "row " << row << " shows its value";
        ++measured;
        const float column = PixelX(menu.Rows()[static_cast<std::size_t>(row)].valueX);
        EXPECT_GE(value->x, column - c.room - 0.5f) << "row " << row << " choice " << shown;
        EXPECT_LE(value->z, column + c.room + 0.5f) << "row " << row << " choice " << shown;
        EXPECT_LE(value->z, 1280.0f) << "row " << row;
        // A short value sits on its column, not beside it.
        if (value->z - value->x < 2.0f * c.room - 20.0f) {
          EXPECT_NEAR((value->x + value->z) * 0.5f, column, 6.0f) << "row " << row << " choice " << shown;
        }
        // The arrows stay clear of the value.
        if (const std::optional<glm::vec4> dec = instance.NodeBounds(slot.decrease)) {
          EXPECT_LE(dec->z, value->x) << "row " << row << " choice " << shown;
        }
        if (const std::optional<glm::vec4> inc = instance.NodeBounds(slot.increase)) {
          EXPECT_GE(inc->x, value->z) << "row " << row << " choice " << shown;
          EXPECT_LE(inc->z, 1280.0f) << "row " << row;
        }
      }
      EXPECT_EQ(measured, menu.RowCount());
    }
  }
}

}  // namespace
}  // namespace hv::game
