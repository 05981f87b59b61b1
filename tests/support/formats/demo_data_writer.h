// Writes the entity data of cutscenes for tests and the synthetic game: a
// "DemoData" entity with the entities it refers to, and the parts files of
// demo models ("ModelDescription").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/formats/zelk2_writer.h"

namespace hv::test {

using StringPairs = std::vector<std::pair<std::string, std::string>>;

struct DemoDataDesc {
  std::string className = "DemoData";
  std::string entityName;  // "name", none when empty
  std::string demoId;      // none when empty
  std::string streamPath;
  std::optional<std::int32_t> length;
  // Map key -> "characterId" of "controlCharacters".
  StringPairs controlCharacters;
  // Under the child "streamAnimation" (written only when one is not empty).
  StringPairs modelFiles;
  StringPairs helpBoneFiles;
  StringPairs partsFiles;
  StringPairs modelPartsDictionary;
  // On the entity itself.
  StringPairs setupLights;
  StringPairs fileParams;
};

// A keyed container of strings (type 11).
Zelk2Property StringMap(Zelk2Writer& w, std::string_view name, const StringPairs& entries);

// Adds the entity at `address` and the entities it refers to at the
// addresses after it; returns the next free address.
std::uint64_t AddDemoData(Zelk2Writer& w, std::uint64_t address, const DemoDataDesc& desc);

struct PartsDesc {
  std::string modelFile;
  std::string helpBoneFile;
  std::vector<std::string> invisibleMeshNames;
  std::vector<std::string> otherStrings;  // e.g. a ".sim" file, as "simFiles"
};

// A parts file: one "ModelDescription" entity.
std::vector<std::uint8_t> WritePartsFile(const PartsDesc& desc);

}  // namespace hv::test
