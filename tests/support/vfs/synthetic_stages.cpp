/*
 * Builds, in memory, the resident packages, the hallway stages and the small models, textures and
 * scripts that go with them. HallwayStage is the centre: BuildHallMesh gives one set of quads,
 * which HallModel turns into the drawn mesh and HallGeometry into the collision file, so the two
 * agree. Entities refer to one another by numeric address, so a stage is put together from the
 * bottom up: the target is added, its address is read from StageEntities, and then the entity that
 * refers to it is written. The entity file is serialised once, after the last entity, and packed
 * with the scripts in the data package, while models and geometry go in the other one.
 */
#include "support/vfs/synthetic_stages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "formats/entity/zelk2.h"
#include "support/audio/package_writer.h"
#include "support/formats/fmdl_writer.h"
#include "support/formats/ftex_writer.h"
#include "support/formats/geom_writer.h"
#include "support/formats/zelk2_writer.h"
#include "support/vfs/synthetic_effects.h"
#include "support/vfs/synthetic_nerith.h"
#include "support/vfs/synthetic_model.h"

namespace hv::test {

// Holds a single text entry. The resident entities and scripts are in ResidentDataPackage.
Bytes ResidentPackage() {
  FpkWriter fpk;
  fpk.Add("/Assets/qorv/level/common/resident/readme.txt", ToBytes("resident assets"));
  return fpk.Build();
}

// Only the transform and the stage locator are written in every case; the other entities depend on
// their arguments, and an empty argument leaves its entity out. Addresses are handed out by hand
// in ranges that must not meet: 0x10 to 0x14 for the single entities, from 0x100 for message
// scripts and from 0x8000 for cutscenes. Steps of 0x10 leave room for 2032 message scripts before
// the cutscenes' range.
Bytes ResidentDataPackage(const std::vector<StageScript>& scripts, const StringPairs& lookupTextures,
                          std::string_view reflectionTexture, const std::vector<DemoDataDesc>& demos,
                          const std::vector<MessageScriptDesc>& messageScripts) {
  Zelk2Writer w;
  Zelk2Entity& tr = w.AddEntity("TransformEntity", 0x11);
  tr.staticProperties.push_back(w.Vectors("transform_translation", {{0, 0, 0, 0}}));
  tr.staticProperties.push_back(w.Vectors("transform_rotation_quat", {{0, 0, 0, 1}}));
  tr.staticProperties.push_back(w.Vectors("transform_scale", {{1, 1, 1, 0}}));
  // The locator names its transform by address, so the 0x11 in its reference has to stay the
  // address given to the TransformEntity above.
  Zelk2Entity& loc = w.AddEntity("QorvRelativeStageLocator", 0x10);
  loc.staticProperties.push_back(w.Strings("name", {"resident|origin"}));
  loc.staticProperties.push_back(w.Refs("transform", {0x11}));
  // The texture loader and the colour correction entity come as a pair: without lookup textures
  // neither is written.
  if (!lookupTextures.empty()) {
    Zelk2Entity& loader = w.AddEntity("QorvTextureLoader", 0x12);
    loader.staticProperties.push_back(StringMap(w, "textures", lookupTextures));
    Zelk2Entity& grade = w.AddEntity("ColorCorrectionData", 0x13);
    grade.staticProperties.push_back(w.Vectors("colorScale", {{1, 1, 1, 0}}));
    grade.staticProperties.push_back(w.Values<float>("startSlope", zelk2::kF32, {1.0f}));
    grade.staticProperties.push_back(w.Values<float>("endSlope", zelk2::kF32, {1.0f}));
  }
  if (!reflectionTexture.empty()) {
    Zelk2Entity& reflection = w.AddEntity("GrReflectionSetting", 0x14);
    reflection.staticProperties.push_back(w.Strings("reflectionTexturePath", {std::string(reflectionTexture)}));
  }
  std::uint64_t address = 0x100;
  for (const MessageScriptDesc& m : messageScripts) {
    // The demo id picks the class: with an id the entity is a QorvDemoScript and also carries the
    // id, without one it is a QorvGameControllerMessageScript and has no demoId property.
    Zelk2Entity& box =
        w.AddEntity(m.demoId.empty() ? "QorvGameControllerMessageScript" : "QorvDemoScript", address);
    address += 0x10;
    box.staticProperties.push_back(w.Strings("name", {m.name}));
    if (!m.demoId.empty()) box.staticProperties.push_back(w.Strings("demoId", {m.demoId}));
    box.staticProperties.push_back(w.Strings("messageName", {m.messageName}));
    box.staticProperties.push_back(w.Strings("scriptFile", {m.scriptFile}, 12));
  }
  std::uint64_t demoAddress = 0x8000;
  // AddDemoData takes the address to start at and returns one from which the next start is
  // counted, so the cutscenes have to be added in a chain, each 0x10 past what the last call
  // returned.
  for (const DemoDataDesc& demo : demos) demoAddress = AddDemoData(w, demoAddress, demo) + 0x10;
  FpkWriter fpkd("fpd");
  fpkd.Add("/Assets/qorv/level/common/resident/resident.zelk2", w.Write().bytes);
  for (const StageScript& script : scripts) fpkd.Add(script.path, ToBytes(script.text));
  return fpkd.Build();
}

// The stage paths are spliced between raw string pieces into double-quoted Lua strings, so a path
// with a quote or a backslash in it would change the script. The pieces end and begin in the
// middle of a Lua line; a line break added at a seam would land inside the Lua string.
StageScript SyntheticGameScript() {
  std::string text = R"(-- The synthetic game's game script: the game flow calls gameState's
-- functions at its phases; this one loads the two hallway stages.
gameState = {}

function gameState.OnLoadStart()
  QorvGameMainControl.SetNextStageByPath(")";
  text += kHallwayStageA;
  text += R"(")
end

function gameState.OnLoadHallway()
  QorvGameMainControl.LoadStage(")";
  text += kHallwayStageB;
  // "entry" and "door" are the connector keys that HallwayStage writes on its stage locator: the
  // next stage's entry is joined to the current stage's door. Renaming a key there means renaming
  // it here.
  text += R"(", "next", "entry", "current", "door")
end

-- The game starts faded out to black: the screen fades in at once at the
-- start (so even the first frames show the hallway) and again with every
-- logo phase, which follows a reset or the ending's fade to black.
function gameState.OnInit()
  Zelk.Log("gameState.OnInit")
  FadeFunction.CallFadeIn(0.01)
end

function gameState.OnStartLogo()
  Zelk.Log("gameState.OnStartLogo")
  FadeFunction.CallFadeIn(0.1)
end

-- A reset (a loop browser's pick, a confirmed reset): every stage goes, and
-- the game loads its start again.
function gameState.OnResetGameUnloadStage()
  QorvGameMainControl.UnloadStageAll()
end

for _, phase in ipairs({"OnStartOption", "OnPreOpeningDemo", "OnPreGame", "OnResetGameStopGame"}) do
  gameState[phase] = function() Zelk.Log("gameState.", phase) end
end
)";
  // The loop that closes the text gives four phases a function that only logs, OnPreGame among
  // them. FloorTintScriptBlock saves that function and calls it from its own, so its block has to
  // come after this text and OnPreGame has to stay defined here.
  return {"/Assets/qorv/level/common/resident/game_state.lua", std::move(text)};
}

}  // namespace hv::test

namespace hv::test {
namespace {

// Quads index into the one position list. Floor and walls are kept apart because HallGeometry
// gives them different attributes and flags; HallModel draws both with one material.
struct HallMesh {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<std::uint16_t, 4>> floorQuads;
  std::vector<std::array<std::uint16_t, 4>> wallQuads;
};

// The hallway is 4 wide, 10 long and 3 high, with its floor at y 0. It has no ceiling and no wall
// at z 0, so a stage joined there by its entry opens straight into the one before it.
HallMesh BuildHallMesh() {
  HallMesh m;
  // Each quad brings four positions of its own, even where corners coincide, and `first` must be
  // read before they are added. The second quad, for example, starts at 4 and gets the indices 4
  // to 7. Six quads make 24 positions, far within the 16-bit indices.
  const auto quad = [&](std::vector<std::array<std::uint16_t, 4>>& list, std::array<std::array<float, 3>, 4> corners) {
    const auto first = static_cast<std::uint16_t>(m.positions.size());
    for (const auto& c : corners) m.positions.push_back(c);
    list.push_back({first, static_cast<std::uint16_t>(first + 1), static_cast<std::uint16_t>(first + 2),
                    static_cast<std::uint16_t>(first + 3)});
  };
  // The order of the corners decides which side is the front. Here the first two edges are (0, 0,
  // 10) and (4, 0, 0), whose cross product (0, 40, 0) points up into the hallway; a new quad has
  // to point inwards in the same way.
  quad(m.floorQuads, {{{-2, 0, 0}, {-2, 0, 10}, {2, 0, 10}, {2, 0, 0}}});
  quad(m.wallQuads, {{{-2, 0, 0}, {-2, 3, 0}, {-2, 3, 10}, {-2, 0, 10}}});
  quad(m.wallQuads, {{{2, 0, 0}, {2, 0, 10}, {2, 3, 10}, {2, 3, 0}}});
  // The far wall around the doorway (1.5 wide, 2.2 high).
  quad(m.wallQuads, {{{-2, 0, 10}, {-2, 3, 10}, {-0.75f, 3, 10}, {-0.75f, 0, 10}}});
  quad(m.wallQuads, {{{0.75f, 0, 10}, {0.75f, 3, 10}, {2, 3, 10}, {2, 0, 10}}});
  // The piece above the doorway, from 2.2 up to the walls' height of 3. With the two side pieces
  // it leaves the opening that the door trap's box in HallwayStage is sized for.
  quad(m.wallQuads, {{{-0.75f, 2.2f, 10}, {-0.75f, 3, 10}, {0.75f, 3, 10}, {0.75f, 2.2f, 10}}});
  return m;
}

// The folder of the swatch textures, with its trailing slash.
std::string SwatchFolder() {
  const std::string_view prefix = kSwatchTexturePrefix;
  // Adding 1 to the slash's position keeps the slash. A prefix without one gives an empty folder,
  // since npos + 1 wraps to 0.
  return std::string(prefix.substr(0, prefix.rfind('/') + 1));
}

// A quad on the far wall facing the entry (-z), drawn with `material`: its
// lower corner on the +x side at `corner`, `wide` towards -x and `high`
// up, mapped to the texture rectangle `uv` (u0, v0 at its top, u1, v1 at
// its bottom, as half floats). Its vertices: position and a half-float
// texture coordinate.
void AddWallQuad(FmdlWriter& w, std::uint16_t material, const float corner[3], float wide, float high,
                 std::array<std::uint16_t, 4> uv) {
  constexpr std::uint8_t kPosition = 0, kUv0 = 8, kFloat3 = 1, kHalf2 = 7;
  // The vertices are copied byte for byte into the file, so this layout is the file's layout: 12
  // bytes of position, then 4 of texture coordinate. The stream description below repeats it with
  // the offsets 0 and 12 and takes the stride from sizeof, so the fields can't be reordered alone.
  struct WallVertex {
    float position[3];
    std::uint16_t uv[2];
  };
  const float x = corner[0], y = corner[1], z = corner[2];
  const auto [u0, v0, u1, v1] = uv;
  // Seen from the entry, looking along +z with y up, -x is on the right. So u grows from x to x -
  // wide and the picture reads the right way round; v0 goes to the upper corners because v runs
  // downwards.
  const WallVertex quad[4] = {{{x, y, z}, {u0, v1}},
                              {{x, y + high, z}, {u0, v0}},
                              {{x - wide, y + high, z}, {u1, v0}},
                              {{x - wide, y, z}, {u1, v1}}};
  std::vector<std::uint8_t> bytes(sizeof(quad));
  std::memcpy(bytes.data(), quad, sizeof(quad));
  // Every quad gets a region and a stream set of its own, so its vertices are numbered from 0
  // whatever was added to the model before.
  const std::uint16_t region = w.AddRegion(0, {});
  const std::uint32_t offset = w.AppendToRegion(region, bytes);
  const FmdlStreamDesc stream{static_cast<std::uint8_t>(region), sizeof(WallVertex), offset,
                              {{kPosition, kFloat3, 0}, {kUv0, kHalf2, 12}}};
  FmdlMeshDesc mesh;
  mesh.material = material;
  mesh.streamSet = w.AddStreamSet({&stream, 1});
  mesh.vertexCount = 4;
  // Its front faces the entry (-z): clockwise as stored.
  const std::uint16_t indices[] = {0, 1, 2, 0, 2, 3};
  // The indices are shared storage, unlike the vertices: the mesh finds its six through the
  // position that AppendIndices returns.
  mesh.firstIndex = w.AppendIndices(indices);
  mesh.indexCount = 6;
  w.AddMesh(mesh);
}

// The order of the first two AddMaterial calls matters: the hall mesh and the plaque below name
// their materials by the literals 0 and 1. Swatch materials come after them and use the index that
// AddMaterial returns, so new materials are best added there too.
Bytes HallModel(const HallMesh& m) {
  FmdlWriter w;
  w.AddMaterial("hall", 0, {}, {});
  const std::string_view label = kHallwayLabelTexture;
  // The label's path is split after its last slash, because AddTexture takes the file name and the
  // folder apart. The name gets the ending .tga, as the swatches' names do, although
  // SwatchTexturePath writes the files themselves with .ftex.
  const std::size_t slash = label.rfind('/');
  const std::uint16_t labelTexture =
      w.AddTexture(std::string(label.substr(slash + 1)) + ".tga", label.substr(0, slash + 1));
  const std::vector<std::pair<std::string, std::uint16_t>> labelSlots = {{"Base_Tex_SRGB", labelTexture}};
  w.AddMaterial("label", 0, labelSlots, {});
  // The file stores a triangle clockwise seen from its front (the reader
  // turns it round); the quads are counter-clockwise seen from the inside.
  std::vector<std::uint16_t> triangles;
  // Each quad is cut along its first and third corner and both halves are reversed: the floor's 0,
  // 1, 2, 3 becomes 0, 2, 1 and 0, 3, 2. HallGeometry takes the same quads without reversing them.
  for (const auto* list : {&m.floorQuads, &m.wallQuads}) {
    for (const auto& q : *list) triangles.insert(triangles.end(), {q[0], q[2], q[1], q[0], q[3], q[2]});
  }
  w.AddSimpleMesh(m.positions, triangles, 0);
  // The plaque: a quad on the far wall beside the doorway, facing the entry,
  // drawn with the label material and mapped to the label's prompt region,
  // so the button prompt the label texture carries shows in the hallway.
  // The prompt region of the label's level 0 (of 1024 x 1024) as half floats.
  {
    // A half float has 5 exponent bits with a bias of 15 and 10 fraction bits. 0x3852, for
    // example, has exponent 14 and fraction 82, which gives 2^-1 x (1 + 82/1024) = 0.540; 0x3400
    // has exponent 13 and fraction 0, which gives 2^-2 = 0.25.
    constexpr std::uint16_t kU0 = 0x2A66, kU1 = 0x3852, kV0 = 0x3400, kV1 = 0x38A4;  // 0.05 0.54 0.25 0.58
    AddWallQuad(w, 1, kPlaqueAt, kPlaqueSize[0], kPlaqueSize[1], {kU0, kV0, kU1, kV1});
  }
  // The swatch wall: a quad a tile, each with its own material and texture.
  for (int i = 0; i < kSwatchCount; ++i) {
    // The number is padded to two digits as in SwatchTexturePath. The two have to match, and
    // kSwatchTexturePrefix has to end in this name's "swatch_", for the material to find its
    // texture.
    const std::string name = fmt::format("swatch_{:02}", i);
    const std::uint16_t texture = w.AddTexture(name + ".tga", SwatchFolder());
    const std::vector<std::pair<std::string, std::uint16_t>> slots = {{"Base_Tex_SRGB", texture}};
    const std::uint16_t material = w.AddMaterial(name, 0, slots, {});
    // Tiles fill a row towards -x, rightwards as seen from the entry, and rows go upwards: tile 0
    // is at kSwatchAt itself and tile kSwatchColumns stands one pitch above it.
    const float corner[3] = {kSwatchAt[0] - kSwatchPitch * static_cast<float>(i % kSwatchColumns),
                             kSwatchAt[1] + kSwatchPitch * static_cast<float>(i / kSwatchColumns), kSwatchAt[2]};
    // 0x3C00 is 1.0 as a half float, so each tile shows its whole texture.
    AddWallQuad(w, material, corner, kSwatchSize, kSwatchSize, {0x0000, 0x0000, 0x3C00, 0x3C00});
  }
  // The greater corner comes first, then the lesser, as in IntercomLitModel. The numbers are
  // BuildHallMesh's extents written out by hand, so a change of the hallway's size has to be made
  // here as well.
  w.SetBounds({2, 3, 10}, {-2, 0, 0});
  return w.Write().bytes;
}

// A root node with two leaves, floor and walls, so that each can have its own face attribute and
// node flags.
Bytes HallGeometry(const HallMesh& m) {
  const auto leaf = [&](const std::vector<std::array<std::uint16_t, 4>>& quads, std::uint16_t attribute,
                        std::uint64_t flags) {
    GeomNodeSpec node;
    // Both leaves carry the full list of positions, including those the other one uses, because
    // the quads' indices count through the whole list. Leaving some out would mean renumbering the
    // faces.
    for (const auto& p : m.positions) node.vertices.push_back({p[0], p[1], p[2]});
    for (const auto& q : quads) node.faces.push_back({q[0], q[1], q[2], q[3], attribute});
    node.flags = flags;
    return node;
  };
  GeomNodeSpec root;
  root.inner = true;
  root.children.push_back(leaf(m.floorQuads, GeomMaterialAttribute(0), 0));
  root.children.push_back(leaf(m.wallQuads, 1, 0x100));
  GeomFileLayout layout;
  layout.records.push_back({{root}, {0x51}});
  return WriteGeomFile(layout).bytes;
}

// Wraps the writer and hands out entity addresses from 0x1000 in steps of 0x10. HallwayStage's
// cutscenes start at 0x8000, so a stage that has cutscenes has room for 1792 entities made here.
class StageEntities {
 public:
  // An entity with a name and a transform entity.
  Zelk2Entity& Placed(std::string_view cls, std::string_view name, std::array<float, 4> at,
                      std::array<float, 4> rotation = {0, 0, 0, 1}, std::array<float, 4> scale = {1, 1, 1, 0}) {
    const std::uint64_t address = next_;
    next_ += 0x10;
    // The transform takes the address one past its entity's, inside the same step of 0x10, so the
    // two never meet the next entity. It is filled in before the entity itself is added, and only
    // the reference to the latter is returned.
    Zelk2Entity& tr = w.AddEntity("TransformEntity", address + 1);
    tr.staticProperties.push_back(w.Vectors("transform_translation", {at}));
    tr.staticProperties.push_back(w.Vectors("transform_rotation_quat", {rotation}));
    tr.staticProperties.push_back(w.Vectors("transform_scale", {scale}));
    Zelk2Entity& e = w.AddEntity(cls, address);
    e.staticProperties.push_back(w.Strings("name", {name}));
    e.staticProperties.push_back(w.Refs("transform", {address + 1}));
    return e;
  }
  Zelk2Entity& Plain(std::string_view cls, std::string_view name) {
    const std::uint64_t address = next_;
    next_ += 0x10;
    Zelk2Entity& e = w.AddEntity(cls, address);
    e.staticProperties.push_back(w.Strings("name", {name}));
    return e;
  }
  // Gives the address of the entity that Placed or Plain made last, not that of its transform. It
  // has to be read before the next such call, and means nothing before the first.
  std::uint64_t LastAddress() const { return next_ - 0x10; }

  Zelk2Writer w;

 private:
  std::uint64_t next_ = 0x1000;
};

// The text between the last slash and the last dot: "/Assets/qorv/level/hallway/hall_end.fpk"
// gives "hall_end". The path needs a dot after its last slash.
std::string StageName(const std::string& stagePath) {
  const std::size_t slash = stagePath.rfind('/');
  const std::size_t dot = stagePath.rfind('.');
  return stagePath.substr(slash + 1, dot - slash - 1);
}

}  // namespace

// The six hues repeat, so tile 6 has the colour of tile 0. They are in the order red, green, blue;
// SwatchTexture does the swap to the stored order.
std::array<std::uint8_t, 3> SwatchColour(int i) {
  static constexpr std::array<std::uint8_t, 3> kHues[6] = {{230, 30, 30},  {30, 230, 30},  {30, 30, 230},
                                                           {230, 230, 30}, {30, 230, 230}, {230, 30, 230}};
  return kHues[static_cast<std::size_t>(i) % 6];
}

std::string SwatchTexturePath(int i) { return fmt::format("{}{:02}.ftex", kSwatchTexturePrefix, i); }

Bytes SwatchTexture(std::array<std::uint8_t, 3> colour) {
  const auto [r, g, b] = colour;
  FtexDesc d;
  d.format = 0;  // stored blue, green, red, alpha
  d.width = 2;
  d.height = 2;
  d.mipCount = 1;
  std::vector<std::uint8_t> texels;
  // All four texels are the same and opaque: the colour {230, 30, 30} is stored as 30, 30, 230,
  // 255.
  for (int t = 0; t < 4; ++t) texels.insert(texels.end(), {b, g, r, 255});
  d.mips.push_back({std::move(texels)});
  return WriteFtex(d).main;
}

std::vector<std::pair<std::string, Bytes>> SwatchTextureFiles() {
  std::vector<std::pair<std::string, Bytes>> files;
  for (int i = 0; i < kSwatchCount; ++i) files.emplace_back(SwatchTexturePath(i), SwatchTexture(SwatchColour(i)));
  return files;
}

// Each script's table is named after its file. The trap script's path has to stay the stage's
// folder plus its name plus "_trap.lua", since HallwayStage compares against exactly that to
// decide whether the doorway runs a script.
std::vector<StageScript> HallwayScripts(const std::string& stagePath) {
  const std::string folder = stagePath.substr(0, stagePath.rfind('.')) + "/";
  const std::string trap = StageName(stagePath) + "_trap";
  const std::string note = StageName(stagePath) + "_note";
  return {
      {folder + trap + ".lua", trap + " = {}\n\nfunction " + trap + ".Exec(args)\n  Zelk.Log(\"" + trap +
                                   ": \", args.trapFlagString)\n  return 1\nend\n"},
      {folder + note + ".lua", note + " = {}\n\nfunction " + note +
                                   ".OnMessage(box, body, sender, message)\n  Zelk.Log(\"" + note +
                                   ": \", sender, \" \", message)\n  return 1\nend\n"},
  };
}

// Addresses count within one file, so this one and OchoParts can both start at 0x100. The effect
// is tied to the model by the name "arm" and not by an address.
Bytes CeilLampParts() {
  Zelk2Writer w;
  Zelk2Entity& model = w.AddEntity("ModelDescription", 0x100);
  model.staticProperties.push_back(w.Strings("modelFile", {kSyntheticModelPath}, 12));
  Zelk2Entity& glass = w.AddEntity("EffectDescription", 0x110);
  glass.staticProperties.push_back(w.Strings("partName", {"CeilLampGlass"}));
  glass.staticProperties.push_back(w.Strings("effectFileFromFilePtr", {kWhiteSpriteEffectPath}, 12));
  glass.staticProperties.push_back(w.Strings("connectDestinationSkelNames", {"arm"}));
  return w.Write().bytes;
}

Bytes OchoParts() {
  Zelk2Writer w;
  Zelk2Entity& model = w.AddEntity("ModelDescription", 0x100);
  model.staticProperties.push_back(w.Strings("modelFile", {kSyntheticGhostPath}, 12));
  return w.Write().bytes;
}

std::string GimmickSetUpScriptText() {
  std::string text =
      std::string("-- The synthetic game's gimmicks: the ghost's parts and motions.\nGimmick.AddPartsPath({partName = 'Ocho', path = '") +
      kOchoPartsPath + "'})\n";
  // Doubled braces are fmt's way of writing one brace: key a and path b give
  // Gimmick.AddMotionPath({key = 'a', path = 'b'}). Keys and paths stand in single quotes, so they
  // can't contain one.
  for (const GhostMotion& motion : kGhostMotions)
    text += fmt::format("Gimmick.AddMotionPath({{key = '{}', path = '{}'}})\n", motion.key, motion.path);
  return text;
}

std::vector<std::uint8_t> IntercomLitModel() {
  FmdlWriter w;
  const std::uint16_t shader = w.AddShader("test_monitor", "default");
  w.AddMaterial("monitor", shader, {}, {});
  // Each plate's quad in both windings, so that it shows from either side.
  const std::vector<std::uint16_t> bothSides = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
  // Returns the mesh's index, which the group assignments below need, so the plates are built
  // before they are assigned.
  const auto plate = [&](float x0, float y0, float x1, float y1, float z) {
    const std::array<std::array<float, 3>, 4> corners{{{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}};
    return w.AddSimpleMesh(corners, bothSides, 0);
  };
  const std::uint16_t frameGroup = w.AddMeshGroup("frame", 0xFFFF);
  // The screen's group takes the frame's as its parent, so the frame's has to exist first.
  const std::uint16_t screenGroup = w.AddMeshGroup("screen", frameGroup);
  const std::uint16_t frame = plate(1.25f, 1.35f, 1.75f, 1.85f, -13.2f);
  // The screen is 0.36 by 0.27 and stands 0.08 off the frame's 0.5 by 0.5 plate, so the two don't
  // fight over the same depth. Both are centred on x 1.5.
  const std::uint16_t screen = plate(1.32f, 1.47f, 1.68f, 1.74f, -13.12f);
  w.AddGroupAssignment(frameGroup, 1, frame);
  w.AddGroupAssignment(screenGroup, 1, screen);
  w.SetBounds({1.75f, 1.85f, -13.12f}, {1.25f, 1.35f, -13.2f});
  return w.Write().bytes;
}

// An empty `nextStage` marks a stage without a successor: it gets no floor link, and also none of
// the sounds, effects, lamp or monitor. `scripts` are packed at their own paths, and one of them
// may change how the doorway trap is wired.
StagePackages HallwayStage(const std::string& stagePath, const std::string& nextStage,
                           const std::vector<StageScript>& scripts, const std::vector<DemoDataDesc>& demos,
                           std::uint32_t crowdTraps, const std::vector<PlacedModel>& models,
                           const std::vector<StageModelFiles>& ownModels,
                           const std::vector<PlacedLocator>& locators, const std::string& doorDemo,
                           bool pointLightCastsShadow) {
  const std::string name = StageName(stagePath);
  const std::string folder = stagePath.substr(0, stagePath.rfind('.')) + "/";
  const std::string modelPath = folder + "hall.fmdl";
  const std::string geomPath = folder + "hall.geom";
  const HallMesh mesh = BuildHallMesh();

  StageEntities s;
  Zelk2Writer& w = s.w;
  s.Placed("Locator", name + "|entry", {0, 0, 0, 0}, {0, 1, 0, 0});  // half a turn about y: faces back
  const std::uint64_t entry = s.LastAddress();
  s.Placed("Locator", name + "|door", {0, 0, 10, 0});
  const std::uint64_t door = s.LastAddress();
  Zelk2Entity& locator = s.Placed("QorvRelativeStageLocator", name + "|origin", {0, 0, 0, 0});
  const std::vector<std::string> keys = {"entry", "door"};
  // The values behind the keys are two 8-byte addresses in one buffer, in the order of `keys`: the
  // entry's at byte 0 and the door's at byte 8. Another connector needs a key, 8 more bytes and
  // its own copy.
  std::vector<std::uint8_t> targets(16);
  std::memcpy(&targets[0], &entry, 8);
  std::memcpy(&targets[8], &door, 8);
  locator.staticProperties.push_back(w.Keyed("connectors", 13, keys, targets, 8));

  Zelk2Entity& model = s.Placed("StaticModel", name + "|hall", {0, 0, 0, 0});
  model.staticProperties.push_back(w.Strings("modelFile", {modelPath}, 12));
  model.staticProperties.push_back(w.Strings("geomFile", {geomPath}, 12));
  model.staticProperties.push_back(w.Values<std::uint8_t>("isVisibleGeom", 10, {1}));

  // These models are named by path only: their files are not packed here, and they get no geometry
  // file. `ownModels` below have both, and are packed under the stage's folder.
  for (std::size_t i = 0; i < models.size(); ++i) {
    Zelk2Entity& extra = s.Placed("StaticModel", name + "|model" + std::to_string(i), models[i].at, models[i].rotation);
    extra.staticProperties.push_back(w.Strings("modelFile", {models[i].path}, 12));
  }

  for (const StageModelFiles& own : ownModels) {
    // Placed at the origin without a turn, so their vertices have to be in the stage's own
    // coordinates already.
    Zelk2Entity& extra = s.Placed("StaticModel", name + "|" + own.name, {0, 0, 0, 0});
    extra.staticProperties.push_back(w.Strings("modelFile", {folder + own.name + ".fmdl"}, 12));
    extra.staticProperties.push_back(w.Strings("geomFile", {folder + own.name + ".geom"}, 12));
    extra.staticProperties.push_back(w.Values<std::uint8_t>("isVisibleGeom", 10, {1}));
  }

  for (const PlacedLocator& l : locators) s.Placed("Locator", name + "|" + l.name, l.at, l.rotation);

  s.Placed("QorvPlayer", "QorvPlayer", {0, 0, 2, 0});
  // The lights are bright enough for the game's exposure range: at their
  // settled exposure the hallway shows (a dimmer one stays below the
  // brightest exposure and renders near black).
  Zelk2Entity& spot = s.Placed("SpotLight", name + "|spot",
                               {kHallwaySpotAt[0], kHallwaySpotAt[1], kHallwaySpotAt[2], 0},
                               {-0.7071068f, 0, 0, 0.7071068f});
  spot.staticProperties.push_back(w.Vectors("color", {{1, 0.9f, 0.8f, 1}}, 24));
  spot.staticProperties.push_back(w.Values<float>("lumen", 8, {20000.0f}));
  spot.staticProperties.push_back(w.Values<float>("outerRange", 8, {kHallwaySpotRange}));
  // Its cone (without angles a spot lights nothing).
  spot.staticProperties.push_back(w.Values<float>("umbraAngle", 8, {60.0f}));
  spot.staticProperties.push_back(w.Values<float>("penumbraAngle", 8, {90.0f}));
  Zelk2Entity& point =
      s.Placed("PointLight", name + "|point", {kHallwayPointAt[0], kHallwayPointAt[1], kHallwayPointAt[2], 0});
  point.staticProperties.push_back(w.Vectors("color", {{0.8f, 0.8f, 1, 1}}, 24));
  point.staticProperties.push_back(w.Values<float>("lumen", 8, {6000.0f}));
  point.staticProperties.push_back(w.Values<float>("outerRange", 8, {kHallwayPointRange}));
  if (pointLightCastsShadow) point.staticProperties.push_back(w.Values<std::uint8_t>("castShadow", 10, {1}));

  // One element serves the doorway and every crowd trap, so a door demo given here applies to all
  // of them.
  Zelk2Entity& data = s.Plain("QorvTrapExecRelativeStageDemoPlayCallbackDataElement", name + "|door_demo");
  data.staticProperties.push_back(w.Values<std::uint8_t>("nextFloorDemo", 10, {1}));
  if (!doorDemo.empty()) data.staticProperties.push_back(w.Strings("demoId", {doorDemo}));
  const std::uint64_t dataAddress = s.LastAddress();
  // A stage with scripts runs its trap script's Exec in the doorway first.
  const std::string trapScript = folder + name + "_trap.lua";
  const bool doorScript = std::any_of(scripts.begin(), scripts.end(),
                                      [&](const StageScript& script) { return script.path == trapScript; });
  std::uint64_t scriptAddress = 0;
  // The element exists only when the script does; otherwise scriptAddress stays 0 and the branch
  // below that has no script doesn't use it.
  if (doorScript) {
    Zelk2Entity& element = s.Plain("GeoTrapScriptCallbackDataElement", name + "|door_script");
    element.staticProperties.push_back(w.Strings("scriptFile", {trapScript}, 12));
    scriptAddress = s.LastAddress();
  }
  Zelk2Entity& condition = s.Plain("GeoTrapCondition", name + "|door_condition");
  condition.staticProperties.push_back(w.Strings("checkFuncNames", {"CheckIsPlayer"}));
  if (doorScript) {
    // The two lists run in parallel: the first function goes with the first element, the second
    // with the second. Changing the order of one means changing the other, and the script has to
    // stay first.
    condition.staticProperties.push_back(w.Strings("execFuncNames", {"ExecScript", "ExecRelativeStageDemoPlay"}));
    condition.staticProperties.push_back(w.Refs("execCallbackDataElements", {scriptAddress, dataAddress}));
  } else {
    condition.staticProperties.push_back(w.Strings("execFuncNames", {"ExecRelativeStageDemoPlay"}));
    condition.staticProperties.push_back(w.Refs("execCallbackDataElements", {dataAddress}));
  }
  const std::uint64_t conditionAddress = s.LastAddress();
  // The scale is the doorway's 1.5 by 2.2 with a depth of 0.5, and the centre is at half the
  // height, 1.1, in the plane of the far wall.
  s.Placed("BoxShape", name + "|door_box", {0, 1.1f, 10, 0}, {0, 0, 0, 1}, {1.5f, 2.2f, 0.5f, 0});
  const std::uint64_t box = s.LastAddress();
  // The trap stands at the origin; its place comes from the box it refers to as its child.
  Zelk2Entity& trap = s.Placed("GeoTrap", name + "|door_trap", {0, 0, 0, 0});
  trap.staticProperties.push_back(w.Refs("children", {box}));
  trap.staticProperties.push_back(w.Refs("conditionArray", {conditionAddress}));

  // The crowd: small traps along the walls, out of the player's way, each
  // with its box, its condition, a point light and a locator beside it.
  for (std::uint32_t k = 0; k < crowdTraps; ++k) {
    const std::string id = name + "|crowd" + std::to_string(k);
    // The traps alternate between the left and right wall and spread from z 0.5 to below 9.5. With
    // three of them they stand at (-1.7, 0.5), (1.7, 3.5) and (-1.7, 6.5). Each one uses up five
    // entity addresses.
    const float x = k % 2 == 0 ? -1.7f : 1.7f;
    const float z = 0.5f + 9.0f * static_cast<float>(k) / static_cast<float>(std::max<std::uint32_t>(crowdTraps, 1));
    Zelk2Entity& crowdCondition = s.Plain("GeoTrapCondition", id + "_condition");
    crowdCondition.staticProperties.push_back(w.Strings("checkFuncNames", {"CheckIsPlayer"}));
    crowdCondition.staticProperties.push_back(w.Strings("execFuncNames", {"ExecRelativeStageDemoPlay"}));
    // Crowd traps play the demo element directly, even in a stage whose doorway runs a script
    // first.
    crowdCondition.staticProperties.push_back(w.Refs("execCallbackDataElements", {dataAddress}));
    const std::uint64_t crowdConditionAddress = s.LastAddress();
    s.Placed("BoxShape", id + "_box", {x, 1.0f, z, 0}, {0, 0, 0, 1}, {0.2f, 0.4f, 0.2f, 0});
    const std::uint64_t crowdBox = s.LastAddress();
    Zelk2Entity& crowdTrap = s.Placed("GeoTrap", id + "_trap", {0, 0, 0, 0});
    crowdTrap.staticProperties.push_back(w.Refs("children", {crowdBox}));
    crowdTrap.staticProperties.push_back(w.Refs("conditionArray", {crowdConditionAddress}));
    Zelk2Entity& crowdLight = s.Placed("PointLight", id + "_light", {x, 2.4f, z, 0});
    crowdLight.staticProperties.push_back(w.Vectors("color", {{1, 0.8f, 0.6f, 1}}, 24));
    crowdLight.staticProperties.push_back(w.Values<float>("lumen", 8, {50.0f}));
    crowdLight.staticProperties.push_back(w.Values<float>("outerRange", 8, {1.5f}));
    s.Placed("Locator", id + "_mark", {x, 0, z, 0});
  }

  if (!nextStage.empty()) {
    Zelk2Entity& next = s.Plain("QorvMazeFloorLink", name + "|next");
    next.dynamicProperties.push_back(w.Strings("nextMazeFloor", {kHallwayFloor}));
    next.dynamicProperties.push_back(w.Strings("targetMazeFpk", {nextStage}, 12));
  }

  // The first stage's sounds: the looping hallway tone (the synthetic sine)
  // as a source of 10 m range near the player's start, and an effect locator whose effect file is not
  // in the game (it stays silent).
  if (!nextStage.empty()) {
    Zelk2Entity& source = s.Placed("SoundSource", name + "|hum", {0, 1.5f, 4, 0});
    source.staticProperties.push_back(w.Strings("eventName", {audio::kHallToneEventName}));
    source.staticProperties.push_back(w.Values<float>("playRange", 8, {10.0f}));
    Zelk2Entity& effect = s.Placed("FxLocatorData", name + "|hum_fx", {0, 2, 6, 0});
    effect.staticProperties.push_back(w.Strings("vfxFile", {kMissingSoundEffectPath}, 12));
    // A visible effect over the hallway.
    Zelk2Entity& glow = s.Placed("FxLocatorData", name + "|glow_fx", {0, 2.2f, 5, 0});
    glow.staticProperties.push_back(w.Strings("vfxFile", {kHallwayEffectPath}, 12));
    // The ceiling lamp gimmick.
    Zelk2Entity& lampParameters = s.Plain("QorvGimmickParameter", name + "|ceil_lamp_parameters");
    lampParameters.staticProperties.push_back(w.Strings("partsType", {"CeilLamp"}));
    const std::uint64_t lampParametersAddress = s.LastAddress();
    Zelk2Entity& lamp =
        s.Placed("QorvGimmick", name + "|ceil_lamp", {kCeilLampAt[0], kCeilLampAt[1], kCeilLampAt[2], 0});
    lamp.staticProperties.push_back(w.Refs("parameters", {lampParametersAddress}));
    // The Game+ intercom's monitor, hidden by its flags until Game+ tier 2
    // shows it, turned half about y so that its screen (kIntercomScreenAt)
    // faces the far wall left of the doorway and its light falls on that
    // wall; its light area is the box in front of it up to that wall (the
    // screen's light reaches what stands in the area).
    Zelk2Entity& monitor = s.Placed("Locator", name + "|qorvsb_mntr001_0000",
                                    {kIntercomScreenAt[0] + 1.5f, 0, kIntercomScreenAt[2] - 13.127f, 0}, {0, 1, 0, 0});
    // The half turn above takes a point (x, y, z) to (-x, y, -z), so the locator's + 1.5 and -
    // 13.127 bring the monitor's point at x 1.5, z -13.127 to kIntercomScreenAt.
    // IntercomLitModel's plates are centred on that same x.
    monitor.staticProperties.push_back(w.Values<std::uint32_t>("flags", 5, {6}));
    s.Placed("Locator", name + "|LA_SL_monitor", {kIntercomAreaAt[0], kIntercomAreaAt[1], kIntercomAreaAt[2], 0},
             {0, 0, 0, 1}, {2, 2, 2.4f, 0});
  }

  std::uint64_t demoAddress = 0x8000;
  for (const DemoDataDesc& demo : demos) demoAddress = AddDemoData(w, demoAddress, demo) + 0x10;

  // The paths here are the ones the StaticModel entities name in modelFile and geomFile, built
  // from the same folder and names; the two places have to change together.
  FpkWriter fpk;
  fpk.Add(modelPath, HallModel(mesh));
  fpk.Add(geomPath, HallGeometry(mesh));
  for (const StageModelFiles& own : ownModels) {
    fpk.Add(folder + own.name + ".fmdl", own.model);
    fpk.Add(folder + own.name + ".geom", own.geometry);
  }
  FpkWriter fpkd("fpd");
  fpkd.Add(folder + name + ".zelk2", w.Write().bytes);
  for (const StageScript& script : scripts) fpkd.Add(script.path, ToBytes(script.text));
  return {fpk.Build(), fpkd.Build()};
}

PlacedLocator WeddingPortraitLocator() {
  // A quarter turn about y: the entity's z axis becomes +x, and its offset
  // (x, y, z) becomes (z, y, -x) in the stage.
  const float* o = kWeddingPortraitOffset;
  const float* p = kWeddingPortraitAt;
  // The position is the wanted point less the turned offset. With the offset (1, 2, 3) and the
  // point (0, 0, 0) the entity goes to (-3, -2, 1); the offset turns into (3, 2, -1), and the sum
  // is (0, 0, 0) again.
  return {kWeddingPortraitName, {p[0] - o[2], p[1] - o[1], p[2] + o[0], 0}, {0, 0.70710678f, 0, 0.70710678f}};
}

}  // namespace hv::test
