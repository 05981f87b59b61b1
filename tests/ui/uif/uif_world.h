// What the UIF instance tests run over: UI resources served from memory
// (fonts and covering fonts by id and language, font styles, texture indices and flag words by
// path, with a log of the paths asked) and a small builder of UI models
// through the test writer, where node k has id k and the name "n{k}".
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/name_hash.h"
#include "formats/text/ffnt.h"
#include "formats/ui/uif.h"
#include "support/ui/synthetic_fonts.h"
#include "support/ui/ui_writers.h"
#include "text/localize.h"
#include "ui/uif/uif_instance.h"

namespace hv::ui::test_uif {

// The synthetic game folder's small Latin font (em 10, padding 1, 5 x 7
// glyphs) with an atlas laid out; its texture index is `atlasTexture`.
inline std::unique_ptr<BitmapFont> MakeFont(int file = 0, std::uint32_t atlasTexture = 900) {
  auto font = std::make_unique<BitmapFont>();
  const auto bytes = test::ui::WriteFfnt(test::ui::SyntheticFontSpec(file)).bytes;
  EXPECT_TRUE(font->Load(ByteSpan(bytes)));
  std::vector<AtlasImage> levels;
  EXPECT_TRUE(font->BuildAtlas(levels, 1, false));
  font->atlasTexture = atlasTexture;
  font->ready = true;
  return font;
}

class TestResources : public UifResources {
 public:
  const BitmapFont* Font(int id, int language) override {
    fontAsks.emplace_back(id, language);
    const auto it = fonts.find({id, language});
    return it == fonts.end() ? nullptr : it->second;
  }
  const BitmapFont* CoveringFont(int id, int language, std::string_view text) override {
    coveringAsks.emplace_back(id, language, std::string(text));
    const auto it = coveringFonts.find({id, language});
    return it == coveringFonts.end() ? nullptr : it->second;
  }
  const UiFontStyle* FindFontStyleByHash(std::uint64_t code, int language) const override {
    const std::string_view lang = language >= 0 && language < kLanguageCount ? kLanguageCodes[language] : "";
    for (const UiFontStyle& s : styles) {
      if (HashName48(s.fontName) == code && !lang.empty() && s.language == lang) return &s;
    }
    for (const UiFontStyle& s : styles) {
      if (HashName48(s.fontName) == code && s.language.empty()) return &s;
    }
    return nullptr;
  }
  int Texture(std::string_view path) override {
    texturesAsked.emplace_back(path);
    const auto it = textures.find(std::string(path));
    return it == textures.end() ? 0 : it->second;
  }
  std::uint32_t TextureFlags(std::uint32_t index) const override {
    const auto it = flags.find(index);
    return it == flags.end() ? 0 : it->second;
  }

  // Every (id, language) of fonts 0, 1 and 2 served by one font.
  void ServeEverywhere(const BitmapFont* font) {
    for (int id = 0; id < 3; ++id) {
      for (int lang = 0; lang < kLanguageCount; ++lang) fonts[{id, lang}] = font;
    }
  }

  std::map<std::pair<int, int>, const BitmapFont*> fonts;
  std::map<std::pair<int, int>, const BitmapFont*> coveringFonts;  // null when absent
  std::vector<UiFontStyle> styles;
  std::map<std::string, int> textures;
  std::map<std::uint32_t, std::uint32_t> flags;
  std::vector<std::pair<int, int>> fontAsks;
  std::vector<std::tuple<int, int, std::string>> coveringAsks;
  std::vector<std::string> texturesAsked;
};

// Node k of the builder has id k; extra names (texture slots, styles) come
// after the node names.
class ModelBuilder {
 public:
  // A node of `kind` under `parent` (-1: none) at `position`; its index.
  std::uint16_t Add(std::uint16_t kind, int parent = -1, glm::vec2 position = glm::vec2(0.0f), float depth = 0.0f) {
    test::ui::UifNodeSpec node;
    node.id = static_cast<std::uint16_t>(nodes.size());
    node.kind = kind;
    node.parentId = parent < 0 ? 0xFFFF : static_cast<std::uint16_t>(parent);
    node.translation = glm::vec4(position, depth, 0.0f);
    nodes.push_back(node);
    return node.id;
  }
  // A square mesh node (two triangles, corners at +-half) with uvs 0..1.
  std::uint16_t AddQuadMesh(int parent, glm::vec2 position, float depth, float half = 1.0f) {
    const std::uint16_t id = Add(kUifKindMesh, parent, position, depth);
    auto& n = nodes.back();
    n.positions = {{-half, half}, {half, half}, {half, -half}, {-half, -half}};
    n.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    n.indices = {0, 1, 2, 0, 2, 3};
    return id;
  }
  // A text node whose box runs from `first` to `second` (model units) with
  // the style named `style` (no style when empty).
  std::uint16_t AddText(int parent, glm::vec2 position, glm::vec2 first, glm::vec2 second,
                        const std::string& style = "") {
    const std::uint16_t id = Add(kUifKindText, parent, position);
    auto& n = nodes.back();
    n.textBoxFirst = glm::vec4(first, 0.0f, 0.0f);
    n.textBoxSecond = glm::vec4(second, 0.0f, 0.0f);
    if (!style.empty()) n.textNameIndex = Extra(style);
    return id;
  }
  // Binds a texture path to an image slot ("Base_Texture" ...) of a mesh node.
  void Bind(std::uint16_t node, const std::string& slotName, const std::string& path) {
    std::uint16_t pathIndex = 0;
    const auto it = std::find(texturePaths.begin(), texturePaths.end(), path);
    if (it == texturePaths.end()) {
      texturePaths.push_back(path);
      pathIndex = static_cast<std::uint16_t>(texturePaths.size() - 1);
    } else {
      pathIndex = static_cast<std::uint16_t>(it - texturePaths.begin());
    }
    nodes[node].bindings.push_back({Extra(slotName), pathIndex});
  }
  std::uint16_t TexturePath(const std::string& path) {
    texturePaths.push_back(path);
    return static_cast<std::uint16_t>(texturePaths.size() - 1);
  }

  UifModel Build() const {
    test::ui::UifContent fixture;
    for (std::size_t k = 0; k < nodes.size(); ++k) fixture.names.push_back(HashName48("n" + std::to_string(k)));
    // The extras sit after every node name, whatever order they were asked in.
    const std::size_t base = fixture.names.size();
    std::vector<std::uint64_t> extraCodes(extras.size());
    for (const auto& [name, index] : extras) extraCodes[index] = HashName48(name);
    fixture.names.insert(fixture.names.end(), extraCodes.begin(), extraCodes.end());
    fixture.texturePaths = texturePaths;
    fixture.nodes = nodes;
    for (auto& n : fixture.nodes) {
      for (auto& b : n.bindings) b[0] = static_cast<std::uint16_t>(b[0] + base);
      if (n.textNameIndex != test::ui::kNoIndex) n.textNameIndex = static_cast<std::uint16_t>(n.textNameIndex + base);
    }
    UifModel model;
    std::string error;
    EXPECT_TRUE(model.Load(ByteSpan(test::ui::WriteUif(fixture).bytes), &error)) << error;
    return model;
  }

  std::vector<test::ui::UifNodeSpec> nodes;
  std::vector<std::string> texturePaths;

 private:
  // Index of an extra name among the extras.
  std::uint16_t Extra(const std::string& name) {
    const auto it = extras.find(name);
    if (it != extras.end()) return it->second;
    const auto index = static_cast<std::uint16_t>(extras.size());
    extras.emplace(name, index);
    return index;
  }
  std::map<std::string, std::uint16_t> extras;
};

}  // namespace hv::ui::test_uif
