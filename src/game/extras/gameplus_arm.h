// The Game+ creature arm: from Game+ tier 2 on, every posed Nerith is drawn
// with the left arm and flank of the creature hsh0. Her body loses its left
// arm past the shoulder and opens along a seam (the "opened side"), and the
// creature's side, placed on her and skinned with one palette that holds
// hsh0's bones first and hers after them, is drawn in that place (the
// "creature side"). The house's static model of her is fitted once so that
// she too is drawn skinned, and so with the arm.
//
// Prepare builds everything once per object through the model cache: the two
// derived meshes under their keys (a second object finds them there) and the
// tables binding hsh0's bones to her skeleton. A failed preparation leaves the
// feature off for the object's life. AddDraws then changes and extends each
// frame's draw list.
//
// Lifetime: the meshes handed to draws belong to the model cache; the arm
// holds a reference on each entry it uses (Nerith's, the two derived ones and
// the static Nerith's) so that releasing unused models cannot free them while
// the arm draws them. The cache must outlive the arm. Palettes handed out by
// AddDraws stay valid until its next call.
//
// Threads: main thread only (the model cache is).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace hv {
class ModelCache;
struct DrawItem;
struct GpuMesh;
}  // namespace hv

namespace hv::game {

inline constexpr char kCreatureModelPath[] = "/Assets/qorv/chara/hsh/Scenes/hsh0_main0_def.fmdl";
inline constexpr char kCreatureSideSuffix[] = "#left_side_on_nerith";
inline constexpr char kOpenedSideSuffix[] = "#creature_left_side";
inline constexpr char kStaticNerithPath[] =
    "/Assets/qorv/environ/object/qorvsb/house/qorvsb_hous001/scenes/qorvsb_hous001_ocho001.fmdl";
// Prepare looks for the static Nerith among the cache's keys every this many calls.
inline constexpr std::uint32_t kStaticSearchPeriod = 120;

class GamePlusArm {
 public:
  GamePlusArm();
  ~GamePlusArm();
  GamePlusArm(const GamePlusArm&) = delete;
  GamePlusArm& operator=(const GamePlusArm&) = delete;

  // The first call prepares (reads both models, builds the derived meshes and
  // the bone tables) and returns whether the arm can be drawn. Later calls
  // return the same answer and, while ready and until the static Nerith was
  // found, count calls and look for her every kStaticSearchPeriod-th one.
  bool Prepare(ModelCache& cache);
  // Changes every draw of Nerith's skinned mesh to the opened side and
  // appends its creature side; the static Nerith's draws first become
  // Nerith's mesh in the fitted pose. Releases the previous call's palettes.
  void AddDraws(std::vector<DrawItem>& draws);
  // Fits the static Nerith once; keeps her mesh and pose when the fit passes.
  void FitStaticNerith(ModelCache& cache);

  // True once the "the static Nerith at" line was logged in this process.
  static bool StaticNoticeShown();

  // State, in the order the preparation fills it (read by tests).
  bool ready = false;
  bool tried = false;
  const GpuMesh* nerithMesh = nullptr;
  const GpuMesh* openedMesh = nullptr;
  const GpuMesh* creatureMesh = nullptr;
  std::vector<glm::vec3> nerithBones;             // her bind positions
  std::vector<glm::vec3> creatureBones;           // hsh0's bind positions
  std::vector<glm::vec3> creatureBonesOnNerith;   // mapped, the shoulder offset on arm bones
  std::vector<std::int32_t> creatureParents;      // -1: root
  std::vector<std::int32_t> boneMap;              // her bone driving each hsh0 bone; -1 none
  std::vector<bool> creatureArmBones;
  float torsoScale = 0.6f;
  glm::vec3 shoulderOffset{0.0f};
  std::vector<std::int32_t> armSegments;          // 0 off the arm, else 1 to 3
  std::array<float, 3> armRatios{};               // upper arm, forearm, hand
  std::deque<std::vector<glm::mat4>> palettes;    // this call's; addresses stay while more are added
  const GpuMesh* staticMesh = nullptr;
  std::vector<glm::mat4> staticPose;
  bool staticSearchDone = false;
  std::uint32_t calls = 0;
  // Where each changed draw's incoming palette is appended; empty: nowhere.
  // Starts as HV_GAMEPLUS_SKIN_DUMP (read once per process).
  std::string skinDumpPath;

 private:
  bool RunPreparation(ModelCache& cache);
  void Hold(ModelCache& cache, const std::string& key);

  ModelCache* cache_ = nullptr;    // set when the arm holds entries
  std::vector<std::string> held_;  // keys it holds a reference on
};

}  // namespace hv::game
