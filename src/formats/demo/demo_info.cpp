/*
 * Copies a cutscene entity, and the entities it refers to, into one DemoInfo record, and answers
 * questions about the characters in it. The id is read first and decides whether anything else is;
 * plain values, referenced entities, string maps and clips follow. Characters, clips, part names
 * and locator types are added to what the record already holds, so reading should start from a
 * fresh one.
 */
#include "formats/demo/demo_info.h"

#include <algorithm>

namespace hv {

namespace {

glm::vec3 Vec3(const zelk2::DataSetFile& d, const zelk2::Entity& e, std::string_view name) {
  return glm::vec3(d.GetVector(e, name, 0));
}

// Four floats as x, y, z, w; all zero when the property is missing.
glm::quat Quat(const zelk2::DataSetFile& d, const zelk2::Entity& e, std::string_view name) {
  const glm::vec4 v = d.GetVector(e, name, 0);
  // The glm::quat constructor takes w first, so stored (0, 0, 0, 1) becomes quat(1, 0, 0, 0), the
  // identity.
  return glm::quat(v.w, v.x, v.y, v.z);
}

}  // namespace

// The result points into `controlCharacters` and is valid only until that vector changes or the
// record goes away.
const game::DemoControlCharacter* game::DemoInfo::FindControlCharacter(std::string_view name) const {
  for (const DemoControlCharacter& c : controlCharacters)
    if (c.key == name) return &c;
  return nullptr;
}

// Tests the character id, not the map key that FindControlCharacter compares.
bool game::DemoInfo::ControlsPlayer() const {
  return std::any_of(controlCharacters.begin(), controlCharacters.end(),
                     [](const DemoControlCharacter& c) { return c.characterId == "Player"; });
}

std::map<std::string, std::string> ReadStringMap(const zelk2::DataSetFile& data, const zelk2::Entity& entity,
                                                 std::string_view name) {
  std::map<std::string, std::string> out;
  const zelk2::Property* p = data.FindProperty(entity, name);
  if (!p) return out;
  const std::size_t n = p->Count();
  for (std::size_t i = 0; i < n; ++i) out[data.MapKey(*p, i)] = data.StringElement(*p, i);
  return out;
}

bool ReadDemoInfo(const zelk2::DataSetFile& d, const zelk2::Entity& e, game::DemoInfo& info) {
  info.demoId = d.GetString(e, "demoId", 0);
  if (info.demoId.empty()) return false;

  info.streamPath = d.GetString(e, "demoStreamPath", 0);
  info.motionPath = d.GetString(e, "motionPath", 0);
  info.audioPath = d.GetString(e, "audioPath", 0);
  // The fallbacks passed from here on repeat the member defaults in DemoInfo; keep both in step
  // when changing one.
  info.length = d.GetInt(e, "demoLength", 0, 0);
  info.onMemory = d.GetBool(e, "onMemory", 0, true);
  info.cameraInterpType = d.GetInt(e, "cameraInterpType", 0, 0);
  info.cameraInterpFrames = d.GetInt(e, "cameraInterpFrame", 0, 0);
  info.cameraInterpCurveRate = d.GetFloat(e, "cameraInterpCurveRate", 0, 1.0f);
  info.cameraInterpScurveCenter = d.GetFloat(e, "cameraInterpScurveCenter", 0, 0.5f);
  info.cameraStartTranslation = Vec3(d, e, "cameraStartTranslation");
  info.cameraStartRotation = Quat(d, e, "cameraStartRotation");
  info.cameraStartParam = d.GetFloat(e, "cameraStartParam", 0, 13.0f);
  info.cameraTranslation = Vec3(d, e, "cameraTranslation");
  info.cameraRotation = Quat(d, e, "cameraRotation");
  info.cameraParam = d.GetFloat(e, "cameraParam", 0, 13.0f);

  if (const zelk2::Entity* t = d.GetEntityRef(e, "transform", 0)) {
    info.transformRotation = Quat(d, *t, "transform_rotation_quat");
    info.transformTranslation = Vec3(d, *t, "transform_translation");
  }

  for (const auto& [key, c] : d.GetEntityMap(e, "controlCharacters")) {
    // Entries without an entity are skipped, so the list can be shorter than the map.
    if (!c) continue;
    game::DemoControlCharacter cc;
    cc.key = key;
    cc.characterId = d.GetString(*c, "characterId", 0);
    cc.translation = Vec3(d, *c, "translation");
    cc.rotation = Quat(d, *c, "rotation");
    cc.startTranslation = Vec3(d, *c, "startTranslation");
    cc.startRotation = Quat(d, *c, "startRotation");
    cc.controlledAtStart = d.GetBool(*c, "controlledAtStart", 0, true);
    info.controlCharacters.push_back(std::move(cc));
  }

  for (const auto& [key, params] : d.GetEntityMap(e, "entityParams")) {
    if (!params) continue;
    // Part names of all entries merge into one map and the outer key is dropped: if two entries
    // both name "head", the one read later wins. Moving the value is fine because the map being
    // walked is a temporary.
    for (auto& [part, value] : ReadStringMap(d, *params, "partNames")) info.partNames[part] = std::move(value);
  }

  if (const zelk2::Entity* sa = d.GetEntityRef(e, "streamAnimation", 0)) {
    if (const zelk2::Property* p = d.FindProperty(*sa, "locatorTypes")) {
      const std::size_t n = p->Count();
      // Pairs key i with integer i of the same property, as ReadStringMap does for strings.
      for (std::size_t i = 0; i < n; ++i) info.locatorTypes[d.MapKey(*p, i)] = d.GetInt(*sa, "locatorTypes", i, 0);
    }
    // Unlike the locator types, these four maps are replaced whole, so a missing property empties
    // its map, while a missing "streamAnimation" entity leaves them all untouched.
    info.modelFiles = ReadStringMap(d, *sa, "modelFiles");
    info.helpBoneFiles = ReadStringMap(d, *sa, "helpBoneFiles");
    info.partsFiles = ReadStringMap(d, *sa, "partsFiles");
    info.modelPartsDictionary = ReadStringMap(d, *sa, "modelPartsDictionary");
  }

  info.setupLights = ReadStringMap(d, e, "setupLights");
  info.fileParams = ReadStringMap(d, e, "fileParams");

  if (const zelk2::Property* clips = d.FindProperty(e, "clipDatas")) {
    const std::size_t n = clips->Count();
    for (std::size_t i = 0; i < n; ++i) {
      const zelk2::Entity* c = d.ResolveEntityRef(*clips, i);
      // An unresolved reference leaves no gap, so clip positions can differ from property
      // positions: if the second of three fails, the third becomes clips[1] in a fresh record.
      if (!c) continue;
      game::DemoClip clip;
      clip.name = d.GetString(*c, "name", 0);
      clip.cameraName = d.GetString(*c, "cameraName", 0);
      clip.startFrame = d.GetInt(*c, "startFrame", 0, 0);
      clip.endFrame = d.GetInt(*c, "endFrame", 0, 0);
      clip.offsetFrame = d.GetInt(*c, "offsetFrame", 0, 0);
      info.clips.push_back(std::move(clip));
    }
  }
  // Success only means that an id was found; absent maps, characters or clips are not reported.
  return true;
}

}  // namespace hv
