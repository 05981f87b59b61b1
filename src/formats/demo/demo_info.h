// Cutscene declarations: the "DemoData" entities of the entity data sets.
//
// One entity names a cutscene's id, the paths of its stream, motion and audio
// files, its camera hand-over settings, the characters it takes control of,
// its models, parts, help bones and lights, and its clips. Read from the
// entity (and the entities it refers to) into DemoInfo; missing keys and
// missing referenced entities leave the defaults below. The reader keeps no
// state and only reads the data set.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "formats/entity/zelk2.h"

namespace hv {

class DemoStream;

namespace game {

// A character the cutscene takes control of ("controlCharacters").
struct DemoControlCharacter {
  std::string key;          // the element's map key
  std::string characterId;  // "characterId"
  glm::vec3 translation{0.0f};
  glm::quat rotation{0.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 startTranslation{0.0f};
  glm::quat startRotation{0.0f, 0.0f, 0.0f, 0.0f};
  bool controlledAtStart = true;
};

// One of the cutscene's clips ("clipDatas").
struct DemoClip {
  std::string name;
  std::string cameraName;
  std::int32_t startFrame = 0;
  std::int32_t endFrame = 0;
  std::int32_t offsetFrame = 0;
};

struct DemoInfo {
  std::string demoId;
  std::string streamPath;
  std::string motionPath;
  std::string audioPath;
  std::int32_t length = 0;
  bool onMemory = true;
  std::int32_t ownerValue = 0;  // set by the cutscene player
  std::int32_t cameraInterpType = 0;
  std::int32_t cameraInterpFrames = 0;
  float cameraInterpCurveRate = 1.0f;
  float cameraInterpScurveCenter = 0.5f;
  glm::vec3 cameraStartTranslation{0.0f};
  glm::quat cameraStartRotation{0.0f, 0.0f, 0.0f, 0.0f};
  float cameraStartParam = 13.0f;
  glm::vec3 cameraTranslation{0.0f};
  glm::quat cameraRotation{0.0f, 0.0f, 0.0f, 0.0f};
  float cameraParam = 13.0f;
  glm::quat transformRotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 transformTranslation{0.0f};
  std::vector<DemoControlCharacter> controlCharacters;
  std::map<std::string, std::string> partNames;
  std::map<std::string, std::int32_t> locatorTypes;
  std::map<std::string, std::string> modelFiles;
  std::map<std::string, std::string> helpBoneFiles;
  std::map<std::string, std::string> partsFiles;
  std::map<std::string, std::string> modelPartsDictionary;
  std::map<std::string, std::string> setupLights;
  std::map<std::string, std::string> fileParams;
  std::vector<DemoClip> clips;
  // Set by the cutscene player's stream loader: the stream, read once and
  // shared with every running demo of this record; `streamFailed` when it was
  // missing or malformed, so that it is not read again.
  std::shared_ptr<DemoStream> stream;
  bool streamFailed = false;

  // The first control character whose key is `name`, or null.
  const DemoControlCharacter* FindControlCharacter(std::string_view name) const;
  // True when some control character's id is "Player".
  bool ControlsPlayer() const;
};

}  // namespace game

// Fills `info` from a "DemoData" entity. False, with only the demo id read,
// when the entity has no (or an empty) "demoId".
bool ReadDemoInfo(const zelk2::DataSetFile& data, const zelk2::Entity& entity, game::DemoInfo& info);

// The string map property `name` of `entity`: map key -> string element, a
// later equal key replacing the earlier value; empty when missing.
std::map<std::string, std::string> ReadStringMap(const zelk2::DataSetFile& data, const zelk2::Entity& entity,
                                                 std::string_view name);

}  // namespace hv
