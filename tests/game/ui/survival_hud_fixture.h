// The survival HUD's CPU fixture: a game UI over the synthetic fonts and a
// fake device's texture manager, with the HUD's texts recorded, and helpers
// that read its draws back (bounds, colours, effects, the images they use).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/ui/game_ui.h"
#include "game/ui/hud_draw.h"
#include "game/ui_assets/ui_assets.h"
#include "render/textures/texture_manager.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "support/ui/synthetic_fonts.h"
#include "ui/canvas/ui_canvas.h"
#include "ui/draw/ui_draw_list.h"
#include "vfs/vfs.h"

namespace hv::game::test_survival_hud {

// The pixel bounds (min x, min y, max x, max y) of draw i.
inline glm::vec4 Bounds(const ui::UiDrawList& list, std::size_t i) {
  const ui::UiDrawCommand& command = list.Commands()[i];
  glm::vec4 r(1e9f, 1e9f, -1e9f, -1e9f);
  for (std::uint32_t k = 0; k < command.vertexCount; ++k) {
    const glm::vec2 p = list.Vertices()[command.firstVertex + k].position;
    r = {std::min(r.x, p.x), std::min(r.y, p.y), std::max(r.z, p.x), std::max(r.w, p.y)};
  }
  return r;
}

// Vertex k of draw i.
inline const ui::UiVertex& VertexOf(const ui::UiDrawList& list, std::size_t i, std::size_t k) {
  return list.Vertices()[list.Commands()[i].firstVertex + k];
}

inline float EffectOf(const ui::UiDrawList& list, std::size_t i) {
  return list.States()[list.Commands()[i].drawIndex].effect;
}

inline std::uint32_t ImageOf(const ui::UiDrawList& list, std::size_t i) {
  return list.States()[list.Commands()[i].drawIndex].images[0];
}

// The vertices of draw i; none when there is no draw i.
inline std::vector<ui::UiVertex> VerticesOf(const ui::UiDrawList& list, std::size_t i) {
  if (i >= list.Commands().size()) return {};
  const ui::UiDrawCommand& command = list.Commands()[i];
  return {list.Vertices().begin() + command.firstVertex,
          list.Vertices().begin() + command.firstVertex + command.vertexCount};
}

inline bool SameVertices(const std::vector<ui::UiVertex>& a, const std::vector<ui::UiVertex>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].position != b[i].position || a[i].texcoord != b[i].texcoord || a[i].colour != b[i].colour) return false;
  }
  return true;
}

class SurvivalHudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    files = std::make_shared<test::MemoryOverrides>();
    for (auto& [path, bytes] : test::ui::SyntheticFontFiles()) files->Put(path, std::move(bytes));
    vfs.SetOverrides(files);
    textures.SetOverrides(files);
    ui.pipelineSetup = [](ui::UiDrawList&, Renderer*, TextureManager*) { return true; };
    ui.resourceLoad = [](UiAssets& assets, Vfs* vfs, TextureManager* textures) {
      (void)assets.Init(vfs, textures);
      return true;
    };
    ASSERT_TRUE(ui.Init(nullptr, &textures, &vfs));
    ASSERT_NE(ui.assets->Font(1, 0), nullptr);
    ui.hudTexts = &texts;
    ui.survivalHud.shown = true;
  }
  void TearDown() override { ui.Shutdown(); }

  // One DrawSurvivalHud in a window of w x h, the list and texts fresh.
  void Draw(std::uint32_t w = 1280, std::uint32_t h = 720) {
    list.BeginFrame({w, h});
    canvas = FitUiCanvas(w, h);
    texts.clear();
    ui.DrawSurvivalHud(list, canvas, {static_cast<float>(w), static_cast<float>(h)});
  }

  // The first recorded text that is exactly `text`; null when none.
  const HudTextRecord* Text(std::string_view text) const {
    for (const HudTextRecord& record : texts) {
      if (record.text == text) return &record;
    }
    return nullptr;
  }
  // The first recorded text that begins with `prefix`; null when none.
  const HudTextRecord* TextStarting(std::string_view prefix) const {
    for (const HudTextRecord& record : texts) {
      if (record.text.starts_with(prefix)) return &record;
    }
    return nullptr;
  }

  // Draws of `vertices` vertices, in order.
  std::vector<std::size_t> DrawsOf(std::uint32_t vertices) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < list.Commands().size(); ++i) {
      if (list.Commands()[i].vertexCount == vertices) out.push_back(i);
    }
    return out;
  }

  test::FakeDevice device;
  TextureManager textures;
  std::shared_ptr<test::MemoryOverrides> files;
  Vfs vfs;
  GameUi ui;
  ui::UiDrawList list;
  ui::UiCanvas canvas;
  std::vector<HudTextRecord> texts;
};

}  // namespace hv::game::test_survival_hud
