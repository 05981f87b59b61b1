/*
 * Turns a FlareDesc into the bytes of a lens-flare entity file, and pairs such a file with a small
 * effect that refers to it by name. Entities point at each other by address, so the shapes'
 * addresses are settled first, listed in the root, and used again when each shape and its material
 * are added. The effect half is built separately with VfxWriter.
 */
#include "support/effect/lens_flare_writer.h"

#include <cstring>

#include "support/effect/vfx_writer.h"
#include "support/formats/zelk2_writer.h"

namespace hv::test {

namespace {

// Type tags for Zelk2Writer::Values; each goes with one C++ type below: uint32_t, float and a
// one-byte bool.
constexpr std::uint8_t kUInt32 = 5;
constexpr std::uint8_t kFloat = 8;
constexpr std::uint8_t kBool = 10;

Zelk2Property LinkList(Zelk2Writer& w, const char* name, const std::vector<std::uint64_t>& addresses) {
  std::vector<std::uint8_t> bytes;
  for (const std::uint64_t address : addresses) {
    // A link takes 32 bytes, three zero words and then the address, so two links fill 64 bytes
    // with their addresses at offsets 24 and 56.
    const std::uint64_t words[4] = {0, 0, 0, address};
    const std::size_t at = bytes.size();
    bytes.resize(at + sizeof words);
    std::memcpy(bytes.data() + at, words, sizeof words);
  }
  // The number of links travels beside the bytes in 16 bits, which limits a list to 65,535. An
  // empty list gives no bytes and a count of 0.
  return w.Plain(name, 22, bytes, static_cast<std::uint16_t>(addresses.size()));
}

}  // namespace

std::vector<std::uint8_t> WriteLensFlareFile(const FlareDesc& desc) {
  Zelk2Writer w;
  std::vector<std::uint64_t> shapeAddresses;
  // Shapes sit at 0x1000, 0x1020, 0x1040 and so on. Each material takes its shape's address plus
  // 1, such as 0x1021, and the root is at 0x100, so no two entities share an address.
  for (std::size_t i = 0; i < desc.shapes.size(); ++i) shapeAddresses.push_back(0x1000 + 0x20 * i);
  {
    std::vector<Zelk2Property> props = {
        w.Values<std::uint32_t>("flags", kUInt32, {1u}),
        w.Values<float>("exposureBlend", kFloat, {desc.exposureBlend}),
        w.Values<std::uint8_t>("needCollisionCheck", kBool, {static_cast<std::uint8_t>(desc.needCollisionCheck)}),
        LinkList(w, "shapes", shapeAddresses)};
    w.AddEntity("QuonLensFlareRoot", 0x100).staticProperties = std::move(props);
  }
  for (std::size_t i = 0; i < desc.shapes.size(); ++i) {
    const FlareShapeDesc& s = desc.shapes[i];
    const std::uint64_t address = shapeAddresses[i];
    {
      std::vector<Zelk2Property> props = {w.Strings("texture", {s.texture}, 12)};
      w.AddEntity("QuonLensFlareMaterial", address + 1).staticProperties = std::move(props);
    }
    std::vector<Zelk2Property> props = {
        w.Values<std::uint32_t>("flags", kUInt32, {1u}),
        LinkList(w, "material", {address + 1}),
        w.Values<float>("width", kFloat, {s.width}),
        w.Values<float>("height", kFloat, {s.height}),
        w.Vectors("baseColor", {s.baseColor}),
        w.Values<std::uint32_t>("offsetType", kUInt32, {s.offsetType}),
        w.Values<float>("offsetScale", kFloat, {s.offsetScale}),
        w.Values<float>("baseOffsetX", kFloat, {s.baseOffsetX}),
        w.Values<float>("baseOffsetY", kFloat, {s.baseOffsetY}),
        w.Values<std::uint32_t>("rotateType", kUInt32, {s.rotateType}),
        w.Values<float>("baseRotate", kFloat, {s.baseRotate}),
        w.Values<float>("shieldFadeOutTime", kFloat, {s.fadeOutTime}),
        w.Values<float>("shieldFadeInTime", kFloat, {s.fadeInTime}),
        w.Values<std::uint32_t>("distanceScaling", kUInt32, {s.distanceScaling}),
        w.Values<float>("limitDistance", kFloat, {s.limitDistance})};
    w.AddEntity("QuonLensFlareShape", address).staticProperties = std::move(props);
  }
  return w.Write().bytes;
}

std::vector<SyntheticFlareFile> SyntheticFlareFiles(const std::string& texture) {
  VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  w.Int(graph, "allFrame", 600).Int(graph, "playMode", 1);
  const auto flare = w.AddNode("QuonLensFlareProgramEffectNode");
  w.String(flare, "lensFlareName", kSyntheticFlareName).Vector(flare, "offsets", {0.0f, 0.0f, -10.0f, 0.0f});
  w.Connect(flare, graph, 0);
  FlareDesc desc;
  // Index 0 exists because a FlareDesc starts with one default shape.
  desc.shapes[0].texture = texture;
  desc.shapes[0].width = desc.shapes[0].height = 0.5f;
  return {{kSyntheticFlareEffect, w.Build()}, {kSyntheticFlareFile, WriteLensFlareFile(desc)}};
}

}  // namespace hv::test
