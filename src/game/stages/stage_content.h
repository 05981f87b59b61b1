// What the game acts on in one entity file of a stage: static models, lights,
// traps with their boxes and conditions, locators, game-object locators,
// message scripts, sound sources, and the stage's placement locator with its
// named connectors. Built once per parsed entity file, on whichever thread
// parses the stage; read only afterwards (but for a mod's level edits). Every
// record points at its source entity, which the content keeps alive through
// its shared data set.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "formats/entity/zelk2.h"

namespace hv::game {

struct StageContent {
  struct EntityRef {
    std::string className;  // empty for an empty reference
    const zelk2::Entity* entity = nullptr;
  };

  struct Model {
    std::string name;
    const zelk2::Entity* entity = nullptr;
    std::string modelFile;
    std::string geomFile;  // the model's stage geometry file
    glm::mat4 transform{1.0f};
    glm::vec4 color{0.0f};
    bool isVisibleGeom = false;
    std::int32_t drawRejectionLevel = 0;
    std::string collision;  // "mesh", "box" or "none" for a model a mod adds; else empty
  };

  struct Light {
    std::string name;
    bool off = false;           // a mod's edit switched it off
    glm::vec3 tint{1.0f};       // a mod's edit multiplies red, green and blue
    float brightness = 1.0f;    // a mod's edit multiplies the colour
    const zelk2::Entity* entity = nullptr;
    std::string className;      // "SpotLight" or "PointLight"
    glm::mat4 transform{1.0f};
    bool enable = true;
    glm::vec4 color{0.0f};
    float temperature = 6500.0f;
    float lumen = 0.0f;
    float innerRange = 0.0f;
    float outerRange = 0.0f;
    float lightSize = 0.0f;
    float dimmer = 1.0f;
    float umbraAngle = 0.0f;
    float penumbraAngle = 0.0f;
    float attenuationExponent = 1.0f;
    bool castShadow = false;
    bool hasSpecular = true;
  };

  struct TrapCondition {
    std::string name;
    const zelk2::Entity* entity = nullptr;
    bool enable = true;
    bool isOnce = false;
    bool isAndCheck = false;
    std::vector<std::string> checkFuncNames;
    std::vector<std::string> execFuncNames;
    std::vector<EntityRef> checkCallbackData;
    std::vector<EntityRef> execCallbackData;
  };

  struct Trap {
    std::string name;
    const zelk2::Entity* entity = nullptr;
    bool enable = true;
    std::vector<glm::mat4> boxes;  // "BoxShape" children, in children order
    std::vector<TrapCondition> conditions;
  };

  struct Locator {
    std::string name;
    std::string typeName;  // a game object's "typeName"; "Locator" for a plain one
    glm::mat4 transform{1.0f};
    const zelk2::Entity* entity = nullptr;
  };

  // A "QorvGimmick": where the game-object record its parameters name stands.
  struct Gimmick {
    std::string partsType;  // the "parameters" entity's "partsType"
    std::string mtarFile;   // its "mtarFile": the gimmick motion archive it names, or empty
    glm::mat4 transform{1.0f};
    const zelk2::Entity* entity = nullptr;
  };

  struct MessageScript {
    std::string name;
    std::string className;  // "QorvDemoScript" or "QorvGameControllerMessageScript"
    const zelk2::Entity* entity = nullptr;
    bool enable = true;
    std::string demoId;
    std::string messageName;
    bool orderFloor = false;
    std::vector<std::string> floorNames;
    std::string scriptFile;
  };

  // A "SoundSource": where a stage sound plays and how far it carries.
  struct SoundSource {
    std::string name;
    const zelk2::Entity* entity = nullptr;
    std::string eventName;
    glm::mat4 transform{1.0f};
    float playRange = 0.0f;
  };

  std::string name;
  std::shared_ptr<zelk2::DataSetFile> dataSet;
  glm::mat4 relativeTransform{1.0f};
  bool hasRelativeTransform = false;
  std::map<std::string, glm::mat4> connectors;
  std::vector<Model> models;
  std::vector<Light> lights;
  std::vector<Trap> traps;
  std::vector<Locator> locators;
  std::vector<Locator> gameObjects;
  std::vector<Gimmick> gimmicks;
  std::vector<MessageScript> messageScripts;
  std::vector<SoundSource> soundSources;
};

// The content of one loaded data set, named `name` (the stage's package path).
// Never fails; a data set without any of the classes read gives an empty one.
std::unique_ptr<StageContent> BuildStageContent(std::shared_ptr<zelk2::DataSetFile> dataSet, std::string name);

// One info line of the content's counts.
void LogStageContentCounts(const StageContent& content);

}  // namespace hv::game
