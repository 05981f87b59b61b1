// Fixture writers for the UI formats: UI models (uif), layouts (uilb),
// graphs (uigb) and animations (uia), written from plain descriptions in the
// layouts the readers expect. Each writer also reports where it put the
// parts a test may want to damage.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace hv::test::ui {

inline constexpr std::uint16_t kNoIndex = 0xFFFF;

// ---- UI model (uif) -------------------------------------------------------

struct UifGroupSpec {
  std::uint16_t nameIndex = 0;
  std::uint8_t listType = 1;
  bool noList = false;  // list offset 0xFFFFFFFF
  std::vector<std::uint16_t> list;
  glm::vec2 reference{0.0f};
};

struct UifNodeSpec {
  std::uint16_t id = 0;
  std::uint16_t kind = 1;
  std::uint16_t parentId = 0xFFFF;
  std::uint16_t flags = 0;  // 0x100: the rotation is the quaternion
  std::uint16_t flags2 = 0;
  glm::vec2 size{1.0f};
  glm::vec2 scale{1.0f};
  glm::vec4 quaternion{0.0f, 0.0f, 0.0f, 1.0f};
  float angle = 0.0f;
  glm::vec4 translation{0.0f};
  float auxValue = 0.0f;
  glm::vec4 colour{1.0f};
  // Mesh (kind 2).
  std::vector<glm::vec2> positions;
  std::vector<glm::vec2> uvs;  // as many as positions (zeros when shorter)
  std::vector<std::uint16_t> vertexMap;  // as many as positions (identity when empty)
  std::vector<std::uint16_t> indices;    // three per triangle
  std::vector<UifGroupSpec> groups;
  std::uint16_t meshNameIndex = kNoIndex;
  std::vector<std::array<std::uint16_t, 2>> bindings;  // name index, path index
  std::vector<std::pair<std::uint16_t, float>> params;  // name index, value
  // Text (kind 3).
  glm::vec4 textBoxFirst{0.0f};
  glm::vec4 textBoxSecond{0.0f};
  std::uint16_t textNameIndex = kNoIndex;
  std::uint16_t textKeyIndex = kNoIndex;
};

struct UifContent {
  std::vector<std::uint64_t> names;  // name codes as stored (u64)
  std::vector<std::string> texturePaths;
  std::vector<UifNodeSpec> nodes;
};

struct UifWritten {
  std::vector<std::uint8_t> bytes;
  std::uint64_t nodeTable = 0;
  std::vector<std::uint64_t> records;  // per node
  std::uint64_t dataBase = 0;
  std::uint64_t pathTable = 0;
};

UifWritten WriteUif(const UifContent& fixture);

// ---- UI layout (uilb) -----------------------------------------------------

struct UilbElementSpec {
  std::uint16_t modelPathIndex = kNoIndex;
  glm::vec3 position{0.0f};
  std::vector<std::uint16_t> animationNameIndices;
};

struct UilbAnimationSpec {
  std::uint16_t nameIndex = 0;
  std::uint16_t firstPathIndex = kNoIndex;
  std::uint16_t secondPathIndex = kNoIndex;
  float speed = 1.0f;
};

struct UilbSpec {
  std::vector<std::uint64_t> names;
  std::vector<std::string> strings;
  std::vector<UilbElementSpec> elements;
  std::vector<UilbAnimationSpec> animations;
  std::optional<float> extraValue;  // no extra block when empty
};

struct UilbWritten {
  std::vector<std::uint8_t> bytes;
  std::uint64_t elementTable = 0;
  std::uint64_t stringTable = 0;
  std::uint64_t dataBase = 0;
  std::uint64_t nameTable = 0;  // from the data base
};

UilbWritten WriteUilb(const UilbSpec& fixture);

// ---- UI graph (uigb) ------------------------------------------------------

struct UigbNodeSpec {
  std::uint16_t classIndex = 0;
  std::uint16_t id = 0;
  std::uint8_t size = 24;  // 8, 12, 16, 20 or 24 and more
  std::vector<std::uint16_t> links;  // target ids
  std::optional<std::uint16_t> firstName;   // reference block with this name index
  std::optional<std::uint16_t> secondName;  // second name index (needs firstName)
  // Parameter block.
  std::optional<std::uint64_t> paramCode;  // a block is written when set
  std::uint8_t paramSize = 24;
  std::uint32_t param8 = 0;
  float param12 = 1.0f;
  std::uint32_t param20 = 0;
};

struct UigbSpec {
  std::vector<std::uint64_t> names;
  std::vector<std::string> strings;
  std::vector<UigbNodeSpec> nodes;
};

struct UigbWritten {
  std::vector<std::uint8_t> bytes;
  std::uint64_t firstNode = 0;
  std::vector<std::uint64_t> nodes;  // offset of each node
  std::uint64_t dataBase = 0;
};

UigbWritten WriteUigb(const UigbSpec& fixture);

// Node shapes of a graph: a start event, a keyed event, a play action and a
// show action. `names` must hold the four class codes at these indices.
inline constexpr std::uint16_t kStartClass = 0;
inline constexpr std::uint16_t kKeyedClass = 1;
inline constexpr std::uint16_t kPlayClass = 2;
inline constexpr std::uint16_t kShowClass = 3;
// The four class codes in that order, to begin a graph's name list.
std::vector<std::uint64_t> UigbClassNames();
UigbNodeSpec StartEvent(std::uint16_t id);
UigbNodeSpec KeyedEvent(std::uint16_t id, std::uint64_t key);
UigbNodeSpec PlayAction(std::uint16_t id, std::uint16_t animationName, std::vector<std::uint16_t> events,
                        float speed = 1.0f, bool loop = false);
UigbNodeSpec ShowAction(std::uint16_t id, std::optional<std::uint16_t> layoutName, std::uint64_t target, bool visible,
                        std::vector<std::uint16_t> events);

// ---- UI animation (uia) ---------------------------------------------------

struct UiaKeySpec {
  std::uint8_t delta = 0;  // frames after the previous key; ignored for the first
  glm::vec4 value{0.0f};
};

struct UiaTrackSpec {
  std::uint8_t typeByte = 4;  // low nibble: component count code
  std::uint8_t width = 32;
  bool unused = false;        // data offset 0
  std::vector<UiaKeySpec> keys;
  bool endWithZeroDelta = true;
};

struct UiaUnitSpec {
  std::uint32_t key = 0;
  std::uint8_t flags = 0;  // 4: constant
  std::vector<UiaTrackSpec> tracks;
};

struct UiaBlockSpec {
  std::uint32_t frameCount = 0;
  std::vector<UiaUnitSpec> units;
  std::optional<std::uint32_t> unitCount;  // written in place of units.size()
};

struct UiaNodeSpec {
  std::uint32_t key = 0;
  std::optional<UiaBlockSpec> block;
  std::vector<UiaNodeSpec> children;
};

struct UiaWritten {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint64_t> nodes;  // offsets of the tree nodes in writing order
};

// `roots` are siblings at the top of the tree.
UiaWritten WriteUia(const std::vector<UiaNodeSpec>& roots);

// The UIA 16-bit component of `value` (value / 128 as this format's half
// float; finite normal values only).
std::uint16_t UiaHalfBits(float value);

}  // namespace hv::test::ui
