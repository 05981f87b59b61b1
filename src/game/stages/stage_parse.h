// Parsing a stage package into an unplaced stage: both packages, the Lua
// scripts, one content per entity file, the main content and the origin; and,
// when run ahead of time with a snapshot of what is loaded already, the models
// and geometry files (with their material-surface and line-check lists) the
// stage will need. Runs on the main thread or on a worker: it touches only
// the result it fills, the Vfs and the snapshot, and logs nothing of its own
// (its messages go into the result, for the main thread to log).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "formats/geom/geom_file.h"
#include "game/stages/stage.h"

namespace hv {
class Vfs;
struct FmdlModel;
struct FtexTexture;
}  // namespace hv

namespace hv::game {

using GeomTriangles = std::vector<GeomTriangle>;

// One geometry file read ahead.
struct PreGeom {
  std::vector<std::uint8_t> bytes;  // kept: the lists below may be built again from them
  GeomTriangles triangles;          // read without the model's positions
  bool needsPositions = false;
  bool built = false;  // the two lists were built here
  std::shared_ptr<GeomTriangles> materialSurfaces;
  std::shared_ptr<GeomTriangles> lineTriangles;
};

// What was loaded when a parse ahead of time started; nobody changes it after.
struct KnownAssets {
  std::unordered_set<std::string> models;    // the model cache's keys
  std::unordered_set<std::string> textures;  // loaded texture names, without extension
  std::unordered_set<std::string> geoms;     // geometry paths whose lists are built
};

struct ParsedStage {
  std::unique_ptr<Stage> stage;           // null when parsing failed
  std::vector<std::string> errors;        // for the error log
  std::vector<std::string> modMessages;   // the mods' edit reports, for the info log
  std::unordered_map<std::string, std::shared_ptr<PreGeom>> geoms;        // null: missing or bad
  std::unordered_map<std::string, std::shared_ptr<FmdlModel>> models;     // null: read failed
  // (texture path as the model names it, the decoded texture), in read order.
  std::vector<std::pair<std::string, std::shared_ptr<FtexTexture>>> textures;

  ParsedStage() = default;
  ParsedStage(ParsedStage&& other) noexcept { *this = std::move(other); }
  ParsedStage& operator=(ParsedStage&& other) noexcept;
  void Clear();
};

// Fills `result` (cleared first) from the package at `path`. With `known`, the
// models and geometry files not loaded yet are read ahead too.
void ParseStage(ParsedStage& result, Vfs& vfs, const std::string& path, const KnownAssets* known);

// The fpkd companion of a package path: ".fpk" gets a "d"; any other path is
// its own companion.
std::string FpkdPathOf(std::string_view path);

// The triangles of a geometry file that carry a surface material, read again
// with the model's positions when the file needs them; null when none.
std::shared_ptr<GeomTriangles> BuildMaterialSurfaces(Vfs& vfs, const std::string& modelPath,
                                                     std::span<const std::uint8_t> bytes,
                                                     const GeomTriangles& triangles, bool needsPositions,
                                                     const FmdlModel* model);

// The triangles line checks test against (flags 0x700, or both 0x10 and
// 0x80); null when none or when the file does not parse. `positions` are the
// model's vertex positions (its first buffer region), possibly none.
std::shared_ptr<GeomTriangles> BuildLineCheckTriangles(std::span<const std::uint8_t> bytes,
                                                       std::span<const glm::vec3> positions);

}  // namespace hv::game
