/*
 * Turns a parsed entity file into typed records by one pass over its entities, choosing a reader
 * by exact class name. The readers copy properties out with a default for each missing value,
 * follow references to child entities, and store transforms as the data set's world matrices.
 * Records also keep raw pointers to their entities, so the content shares ownership of the data
 * set and the entities must not be moved or removed afterwards. Records keep the order of the
 * entities in the file.
 */
#include "game/stages/stage_content.h"

#include <utility>

#include "core/log.h"

namespace hv::game {
namespace {

using zelk2::DataSetFile;
using zelk2::Entity;

// Element count of a list property: only the static property counts.
std::size_t ListCount(const Entity& entity, std::string_view property) {
  // A missing property counts as an empty list, so the loops that use this count simply do not
  // run.
  const zelk2::Property* p = entity.FindStaticProperty(property);
  return p != nullptr ? p->Count() : 0;
}

// Keeps the file's order and any repeated strings, so an index here is the index in the property.
std::vector<std::string> ReadStringList(const DataSetFile& set, const Entity& entity, std::string_view property) {
  std::vector<std::string> list;
  const std::size_t count = ListCount(entity, property);
  list.reserve(count);
  for (std::size_t i = 0; i < count; ++i) list.push_back(set.GetString(entity, property, i));
  return list;
}

// An empty reference is kept as an entry with an empty class name and a null entity, so positions
// still match the property. For a list of box, null, box the result has three entries, the middle
// one empty.
std::vector<StageContent::EntityRef> ReadEntityRefList(const DataSetFile& set, const Entity& entity,
                                                       std::string_view property) {
  std::vector<StageContent::EntityRef> list;
  const std::size_t count = ListCount(entity, property);
  list.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Entity* target = set.GetEntityRef(entity, property, i);
    list.push_back({target != nullptr ? std::string(target->className) : std::string(), target});
  }
  return list;
}

// The reference is stored as a pointer, so the entity must live in the data set itself and never
// be a temporary copy.
StageContent::TrapCondition ReadTrapCondition(const DataSetFile& set, const Entity& e) {
  StageContent::TrapCondition c;
  c.name = set.GetString(e, "name", 0);
  c.entity = &e;
  c.enable = set.GetBool(e, "enable", 0, true);
  c.isOnce = set.GetBool(e, "isOnce", 0, false);
  c.isAndCheck = set.GetBool(e, "isAndCheck", 0, false);
  c.checkFuncNames = ReadStringList(set, e, "checkFuncNames");
  c.execFuncNames = ReadStringList(set, e, "execFuncNames");
  c.checkCallbackData = ReadEntityRefList(set, e, "checkCallbackDataElements");
  c.execCallbackData = ReadEntityRefList(set, e, "execCallbackDataElements");
  return c;
}

// The collision choice is not read from the file and stays empty, which tells these models from
// the ones a mod adds.
StageContent::Model ReadModel(const DataSetFile& set, const Entity& e) {
  StageContent::Model m;
  m.name = set.GetString(e, "name", 0);
  m.entity = &e;
  m.modelFile = set.GetString(e, "modelFile", 0);
  m.geomFile = set.GetString(e, "geomFile", 0);
  m.transform = set.WorldTransform(e);
  m.color = set.GetVector(e, "color", 0);
  m.isVisibleGeom = set.GetBool(e, "isVisibleGeom", 0, false);
  m.drawRejectionLevel = set.GetInt(e, "drawRejectionLevel", 0, 0);
  return m;
}

// The off, tint and brightness fields keep their neutral values, as they belong to a mod's edits.
// The defaults given here, such as 6500 for the temperature and 1 for the dimmer, repeat the
// initial values in the Light struct; change both together.
StageContent::Light ReadLight(const DataSetFile& set, const Entity& e) {
  StageContent::Light l;
  l.name = set.GetString(e, "name", 0);
  l.entity = &e;
  l.className = std::string(e.className);
  l.transform = set.WorldTransform(e);
  l.enable = set.GetBool(e, "enable", 0, true);
  l.color = set.GetVector(e, "color", 0);
  l.temperature = set.GetFloat(e, "temperature", 0, 6500.0f);
  l.lumen = set.GetFloat(e, "lumen", 0, 0.0f);
  l.innerRange = set.GetFloat(e, "innerRange", 0, 0.0f);
  l.outerRange = set.GetFloat(e, "outerRange", 0, 0.0f);
  l.lightSize = set.GetFloat(e, "lightSize", 0, 0.0f);
  l.dimmer = set.GetFloat(e, "dimmer", 0, 1.0f);
  l.umbraAngle = set.GetFloat(e, "umbraAngle", 0, 0.0f);
  l.penumbraAngle = set.GetFloat(e, "penumbraAngle", 0, 0.0f);
  l.attenuationExponent = set.GetFloat(e, "attenuationExponent", 0, 1.0f);
  l.castShadow = set.GetBool(e, "castShadow", 0, false);
  l.hasSpecular = set.GetBool(e, "hasSpecular", 0, true);
  return l;
}

StageContent::Trap ReadTrap(const DataSetFile& set, const Entity& e) {
  StageContent::Trap t;
  t.name = set.GetString(e, "name", 0);
  t.entity = &e;
  t.enable = set.GetBool(e, "enable", 0, true);
  const std::size_t children = ListCount(e, "children");
  for (std::size_t i = 0; i < children; ++i) {
    const Entity* child = set.GetEntityRef(e, "children", i);
    // Empty references and children of other classes are skipped, so a box's index is not its
    // index in "children". Box, null, box gives two boxes, and a trap can end up with none.
    if (child != nullptr && child->className == "BoxShape") t.boxes.push_back(set.WorldTransform(*child));
  }
  const std::size_t conditions = ListCount(e, "conditionArray");
  for (std::size_t i = 0; i < conditions; ++i) {
    const Entity* element = set.GetEntityRef(e, "conditionArray", i);
    // Empty elements are dropped here, unlike in ReadEntityRefList, so the conditions hold no
    // placeholders but their positions can shift.
    if (element != nullptr) t.conditions.push_back(ReadTrapCondition(set, *element));
  }
  return t;
}

// The flag picks the source of the type name: a game object carries it as a property, while a
// plain locator uses its class name.
StageContent::Locator ReadLocator(const DataSetFile& set, const Entity& e, bool gameObject) {
  StageContent::Locator l;
  l.name = set.GetString(e, "name", 0);
  l.typeName = gameObject ? set.GetString(e, "typeName", 0) : std::string(e.className);
  l.transform = set.WorldTransform(e);
  l.entity = &e;
  return l;
}

// Serves both message script classes; the class name is stored so that they can be told apart
// later. Properties that an entity lacks take the defaults.
StageContent::MessageScript ReadMessageScript(const DataSetFile& set, const Entity& e) {
  StageContent::MessageScript s;
  s.name = set.GetString(e, "name", 0);
  s.className = std::string(e.className);
  s.entity = &e;
  s.enable = set.GetBool(e, "enable", 0, true);
  s.demoId = set.GetString(e, "demoId", 0);
  s.messageName = set.GetString(e, "messageName", 0);
  s.orderFloor = set.GetBool(e, "orderFloor", 0, false);
  s.floorNames = ReadStringList(set, e, "floorNames");
  s.scriptFile = set.GetString(e, "scriptFile", 0);
  return s;
}

StageContent::SoundSource ReadSoundSource(const DataSetFile& set, const Entity& e) {
  StageContent::SoundSource s;
  s.name = set.GetString(e, "name", 0);
  s.entity = &e;
  s.eventName = set.GetString(e, "eventName", 0);
  s.transform = set.WorldTransform(e);
  // A source without a range in the file gets 0.
  s.playRange = set.GetFloat(e, "playRange", 0, 0.0f);
  return s;
}

}  // namespace

// A null data set still yields a content with its name and empty lists, so callers need no null
// check on the result.
std::unique_ptr<StageContent> BuildStageContent(std::shared_ptr<zelk2::DataSetFile> dataSet, std::string name) {
  auto content = std::make_unique<StageContent>();
  content->name = std::move(name);
  // Copied rather than moved, because the parameter is still used below.
  content->dataSet = dataSet;
  if (dataSet == nullptr) return content;
  const DataSetFile& set = *dataSet;
  for (const Entity& e : set.entities) {
    const std::string_view cls = e.className;
    // The comparisons are exact and case-sensitive, and entities of other classes are passed over.
    if (cls == "StaticModel") {
      content->models.push_back(ReadModel(set, e));
    } else if (cls == "SpotLight" || cls == "PointLight") {
      content->lights.push_back(ReadLight(set, e));
    } else if (cls == "GeoTrap") {
      content->traps.push_back(ReadTrap(set, e));
    } else if (cls == "Locator") {
      content->locators.push_back(ReadLocator(set, e, false));
    } else if (cls == "QorvGimmick") {
      // A gimmick without a parameters entity is still recorded, with both names empty, so its
      // place is not lost. The braces fill the struct by position, so their order must follow the
      // member order of Gimmick.
      const Entity* parameters = set.GetEntityRef(e, "parameters", 0);
      content->gimmicks.push_back({parameters != nullptr ? set.GetString(*parameters, "partsType", 0) : std::string(),
                                   parameters != nullptr ? set.GetString(*parameters, "mtarFile", 0) : std::string(),
                                   set.WorldTransform(e), &e});
    } else if (cls == "GameObjectLocator") {
      content->gameObjects.push_back(ReadLocator(set, e, true));
    } else if (cls == "QorvDemoScript" || cls == "QorvGameControllerMessageScript") {
      content->messageScripts.push_back(ReadMessageScript(set, e));
    } else if (cls == "SoundSource") {
      content->soundSources.push_back(ReadSoundSource(set, e));
    } else if (cls == "QorvRelativeStageLocator") {
      // If a file holds more than one of these locators, the last one sets the transform, while
      // their connectors are merged and a repeated key takes the later matrix. The flag tells a
      // real identity transform from a missing locator.
      content->relativeTransform = set.WorldTransform(e);
      content->hasRelativeTransform = true;
      for (const auto& [key, target] : set.GetEntityMap(e, "connectors")) {
        // A connector without a target is left out, so looking it up finds nothing rather than an
        // identity matrix.
        if (target != nullptr) content->connectors[key] = set.WorldTransform(*target);
      }
    }
  }
  return content;
}

// Uses only the content's name and list sizes, not the data set, so it also works for a content
// built from a null data set.
void LogStageContentCounts(const StageContent& c) {
  LogInfo("stage {}: {} models, {} lights, {} traps, {} locators, {} game objects, {} message scripts, {} sound "
          "sources, {} connectors",
          c.name, c.models.size(), c.lights.size(), c.traps.size(), c.locators.size(), c.gameObjects.size(),
          c.messageScripts.size(), c.soundSources.size(), c.connectors.size());
}

}  // namespace hv::game
