// A texture table for the material and texture tests: it answers Find from
// the names it holds, records every Create (with a copy of each level's
// bytes and the pointer it was handed) and every AddMaterial, and can be told
// to fail either.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/survival/models/generated_textures.h"
#include "gpu/types.h"
#include "render/textures/texture_manager.h"

namespace hv::game::test {

struct RecordedLevel {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const void* data = nullptr;
  std::vector<std::uint8_t> bytes;
};

struct RecordedTexture {
  std::string name;
  gpu::Format format = gpu::Format::UNDEFINED;
  std::vector<RecordedLevel> levels;
  std::uint32_t index = 0;  // what Create answered
};

class RecordingTable final : public survival_materials::TextureTable {
 public:
  std::uint32_t Find(std::string_view name) override {
    finds.emplace_back(name);
    const auto it = held.find(std::string(name));
    return it != held.end() ? it->second : missing;
  }
  std::uint32_t Create(std::string_view name, gpu::Format format, std::span<const TextureLevel> levels) override {
    RecordedTexture& t = created.emplace_back();
    t.name = std::string(name);
    t.format = format;
    for (const TextureLevel& l : levels) {
      const auto* bytes = static_cast<const std::uint8_t*>(l.data);
      t.levels.push_back({l.width, l.height, l.data, std::vector<std::uint8_t>(bytes, bytes + l.size)});
    }
    if (failCreate) return 0;
    t.index = nextTexture++;
    held[t.name] = t.index;
    return t.index;
  }
  std::uint32_t AddMaterial(const MaterialRecord& record) override {
    if (materialRoom == 0) return 0;
    --materialRoom;
    materials.push_back(record);
    return firstMaterial + static_cast<std::uint32_t>(materials.size() - 1);
  }

  // The texture created under `name`; null when none was.
  const RecordedTexture* Created(std::string_view name) const {
    for (const RecordedTexture& t : created) {
      if (t.name == name) return &t;
    }
    return nullptr;
  }

  std::map<std::string, std::uint32_t> held;  // name -> index that Find answers
  std::uint32_t missing = 0;                  // Find's answer for a name not held
  std::uint32_t nextTexture = 7;              // after the manager's built-ins
  bool failCreate = false;
  std::uint32_t firstMaterial = 1;  // after the default material
  std::uint32_t materialRoom = 0xFFFFFFFFu;
  std::vector<std::string> finds;
  std::vector<RecordedTexture> created;
  std::vector<MaterialRecord> materials;
};

}  // namespace hv::game::test
