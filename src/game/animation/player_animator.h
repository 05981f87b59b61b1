// The player's own body: the shared, load-once motion set and the per-body
// animator that plays the player motions through the finger rig and then
// edits the model-space bone matrices with a fixed chain of procedural
// stages (hips, torso, head, feet, knees, help bones) into skinning
// matrices.
//
// Model space has y up, the body faces +Z and its left is +X. Bone matrices
// are column-major: columns 0..2 the bone's axes, column 3 its position. A
// stage turns a bone by premultiplying T(p)·R(q)·T(-p) onto the bone and all
// bones below it (RotateSubtree). Stages look bones up by name and do
// nothing for a bone that is missing.
//
// Motion time is counted in motion frames; ticks arrive in frames of
// 60000/1001 Hz and the smoothing works in seconds. A smoothed value moves
// by (target - value)·(1 - exp(-rate·dt)) and jumps to its target on a snap
// tick or after a gap of more than 0.25 s.
//
// Threads: main thread only. The motion set is written while it loads and
// by the one-time foot unit search, and only read afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "formats/anim/help_bones.h"
#include "formats/anim/motion.h"
#include "formats/anim/rig.h"
#include "formats/anim/skeleton.h"
#include "formats/sim/sim_rig.h"
#include "game/animation/jacket_sim.h"
#include "game/sim/sim_rigid.h"

namespace hv {
class Vfs;
}

namespace hv::anim {


inline constexpr std::uint64_t kLightArmMotionId = 0xfc517d57b3a9f1eeull;
inline constexpr int kClipSlotCount = 13;
inline constexpr int kStandSlot = 4;
// Longest clip whose root tables are built (about 4.9 hours at 59.94 Hz).
inline constexpr std::uint32_t kMaxClipFrames = 1u << 20;
inline constexpr float kTickRate = 59.94006f;  // 60000/1001

inline constexpr const char* kPlayerRigPath = "/Assets/qorv/rig/frig/human_finger.frig";
inline constexpr const char* kPlayerModelPath = "/Assets/qorv/chara/plr/Scenes/plr0_main0_def.fmdl";
inline constexpr const char* kPlayerMotionPackage =
    "/Assets/qorv/level_asset/chara/player/game_object/player2_common_motion.fpk";
inline constexpr const char* kPlayerMotionArchive = "/Assets/qorv/motion/mtar/player/QorvPlayer_layers.mtar";

// 0 loop (walk loops and stand), 1 start, 2 stop.
enum class ClipKind : std::uint8_t { kLoop = 0, kStart = 1, kStop = 2 };

// The log name of a clip slot ("front" ... "stop left"); "" out of range.
const char* ClipSlotName(int slot);

struct FootGroundEvent {
  float frame = 0.0f;
  bool left = false;
};

struct FootSoundEvent {
  float frame = 0.0f;
  std::uint64_t code = 0;  // 48-bit name code
};

struct MotionClip {
  std::uint64_t motionId = 0;
  float frames = 0.0f;
  std::vector<float> rootTravel;      // frames + 1 entries
  std::vector<glm::vec2> rootOffset;  // (x, z) minus frame 0, frames + 1 entries
  std::vector<FootGroundEvent> footGround;
  std::vector<FootSoundEvent> footSounds;
  const Gani* motion = nullptr;  // inside the shared archive

  bool Valid() const {
    return frames > 0.0f && rootTravel.size() >= 2 && rootOffset.size() == rootTravel.size() && motion != nullptr;
  }
  // Root travel and offset at any time, whole cycles included.
  float DistanceAt(float time) const;
  glm::vec2 OffsetAt(float time) const;
  // The loop time whose gait phase (relative to the first right-foot
  // contact) is `phase`.
  float TimeAtPhase(float phase) const;
};

// Frame of the first right-foot ground event, 0 without one.
float FirstRightFootContact(const MotionClip& clip);
// Appends the root unit's horizontal travel and offset per whole frame.
void BuildRootTravel(const Gani& motion, MotionClip& clip);
// The FOOT_LEAVE_L, FOOT_LEAVE_R and FOOT_CREAK events by frame (stable:
// same-frame events keep their track order).
void CollectFootEvents(std::vector<FootSoundEvent>& out, const Gani& motion);
// The FOOT_GROUND_L and FOOT_GROUND_R events by frame.
void CollectFootGround(std::vector<FootGroundEvent>& out, const Gani& motion);
// Direction of a root displacement: 0 front, 1 right, 2 back, 3 left.
int MotionDirection(float dx, float dz);
// The walk loop slot for a movement angle (0 ahead, positive to the left).
int WalkSlotOfAngle(float angle);

// A rotation about +Y by `angle` radians.
glm::quat RotateY(float angle);
// The shortest rotation taking unit `from` to unit `to`; a half turn for
// opposite vectors.
void RotationBetween(glm::quat& out, const glm::vec3& from, const glm::vec3& to);
// One critically damped step of a weight kept in [0, 1].
void DampWeight(float& value, float& velocity, float target, float rate, float dt);

// Applies a help-bone set to model-space bone matrices: bones the set drives
// get translation × rotation (no scale); all others stay bit-identical.
// Nothing happens while HelpBonesEnabled() is false.
// `scratch` (may be null) keeps the working arrays between calls.
struct HelpBoneScratch {
  std::vector<glm::quat> rotations;
  std::vector<glm::vec3> positions;
};
void ApplyHelpBones(const HelpBones& set, const Skeleton& skeleton, std::vector<glm::mat4>& matrices,
                    HelpBoneScratch* scratch = nullptr);
// False when HV_HELP_BONES_OFF is set to anything but "0"; read once.
bool HelpBonesEnabled();
// The same decision for a given value of the variable (null: unset).
bool HelpBonesEnabledFor(const char* value);

// HV_HANDY_BONES is set (any value); read once.
bool HandyBonesTrace();
// HV_RUN_TRACE is set (any value); read once.
bool RunTrace();

// The run cycle: 48 rows of 14 vectors (12 segment directions in the body
// frame, then the hips' height factor and shifts, then the hips' angles).
using RunRow = std::array<glm::vec3, 14>;
const std::array<RunRow, 48>& RunTable();

// The side-step cycle of survival/body_clips.json: per side (0 right,
// 1 left) frames × 9 model-space positions and rotations, frame-major; bone
// 0 carries the body. frames 0: no clip.
struct SideStepClip {
  std::int32_t frames = 0;
  float distance = 0.0f;
  std::int32_t bones[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  std::vector<glm::vec3> positions[2];
  std::vector<glm::quat> rotations[2];
};

inline constexpr const char* kSideStepClipPath = "survival/body_clips.json";

struct RigValuesAndPose {
  RigValues values;
  Pose pose;
};

struct PlayerMotionSet {
  bool usable = false;
  std::array<MotionClip, kClipSlotCount> clips;
  MotionArchive archive;
  Skeleton skeleton;
  BoneMap binding;
  RigValues lightArmValues;
  std::vector<float> lightArmMask;  // one weight per rig unit
  SideStepClip sideStep;
  bool skeletonLoaded = false;
  bool lastGroundedFootIsLeft = false;
  Rig rig;
  std::int32_t headBone = -1;
  std::int32_t torsoBones[3] = {-1, -1, -1};  // waist, chest, neck (the push-out query's)
  std::int32_t footTargetUnits[2] = {-1, -1};
  std::int32_t footUnits[2] = {-1, -1};
  bool footUnitsSearched = false;
  PoseBuilder builder;  // scratch of the one-time light-arm evaluation

  // The process-wide set every body reads.
  static PlayerMotionSet& Shared();
  // Empties everything (tests; a new load starts from this too).
  void Clear();
  // Takes a rig and a skeleton already read: binds them and finds the head.
  bool BindRigAndSkeleton(Rig rigIn, Skeleton skeletonIn);
  // Classifies the archive's motions into the clip slots, then decides the
  // usable flag. The archive and rig must be in place.
  bool FillClips(std::string_view archivePath);
};

// The one-time search for the foot target and foot rotation units.
void FindFootUnits();
// Index of a bone of the player skeleton, -1 when absent.
std::int32_t FindPlayerBone(std::string_view name);
// The player skeleton, or null when not loaded or empty.
const Skeleton* PlayerSkeleton();

struct FootHold {
  bool enabled[2] = {false, false};
  glm::vec3 target[2] = {glm::vec3(0.0f), glm::vec3(0.0f)};
  float turn[2] = {0.0f, 0.0f};
};

struct MotionStep {
  float travel = 0.0f;
  glm::vec2 offset{0.0f};
  std::int32_t footsteps = 0;
  std::vector<std::uint64_t> soundEvents;
};

// The survival mode's poser of a night; it replaces the stage chain while
// active. The survival mode is not built yet: this is its seam.
class ExternalPoser {
 public:
  virtual ~ExternalPoser() = default;
  bool active = false;
  virtual void PoseBones(std::vector<glm::mat4>& boneMatrices, const glm::mat4& bodyWorld) = 0;
};

struct FootPlant {
  bool planted = false;
  bool initialised = false;
  glm::vec3 previousFoot{0.0f};
  glm::vec3 lock{0.0f};
  glm::vec3 offset{0.0f};
  float lockedHeading = 0.0f;
  float headingCorrection = 0.0f;
  float stepTimer = 0.0f;
  float stepHeight = 0.0f;
  glm::vec3 liftOffset{0.0f};
  float liftHeading = 0.0f;
  glm::vec3 output{0.0f};
  float slideTime = 0.0f;
  float slideLift = 0.0f;
  bool held = false;
  float lateral = 0.0f;
  glm::vec3 outputVelocity{0.0f};
  bool replantBlocked = false;
};

using LightProvider = std::function<bool(const glm::mat4& leftHand, glm::mat4& wantedLightHand)>;

class PlayerAnimator {
 public:
  // ---- shared set-up and queries
  // Loads the shared motion set; returns its usable flag.
  static bool LoadMotionSet(Vfs& vfs);
  static bool LastGroundedFootIsLeft(bool fallback);
  static const MotionClip* ClipTable();
  static float SideStepDistance();
  // ---- read-only services of the shared motion set for other modes
  using PoseHook = std::function<void(const Skeleton&, std::vector<glm::mat4>&)>;
  // The stand idle at `time` frames (negative: frame 0) into skinning
  // matrices, with an optional hook over the bone matrices and help bones.
  static bool StandPose(const HelpBones* helpBones, float time, const PoseHook& hook,
                        std::vector<glm::mat4>& outSkinning);
  // Frames and distance of one cycle of slot 0..4, the distance scaled by
  // the leg length of `other` when given.
  static bool WalkStride(std::uint32_t slot, float& outFrames, float& outDistance, const Skeleton* other);
  // A walk pose for another skeleton: parent-relative rotations by bone
  // name and the waist translation. False, writing nothing, when `out`'s
  // translations hold fewer entries than the target has bones.
  static bool RetargetWalkPose(std::uint32_t slot, double time, const Skeleton& target, ::hv::anim::Pose& out);
  // Reads the side-step clip (relative to the working folder); the clip
  // stays empty when the file is missing or does not fit.
  static void LoadSideStepClip(const std::filesystem::path& file = kSideStepClipPath);

  // ---- inputs set before posing
  ExternalPoser* externalPoser = nullptr;
  float chestHoldWeight = 0.0f;
  glm::mat4 chestHoldMatrix{1.0f};
  float sideStepAmount = 0.0f;
  float sideStepPhase = 0.0f;
  bool sideStepLeft = false;
  bool fullBody = false;
  bool snapRequest = false;
  float runAmount = 0.0f;
  float armSwingAmount = 0.0f;
  float holdWeight = 0.0f;
  float holdPitch = 0.0f;
  float holdSide = 0.0f;
  float holdRaise = 0.0f;
  float holdTilt = 0.0f;
  float torsoSteadyTarget = 0.0f;
  glm::vec2 viewOffsetTarget{0.0f};
  glm::vec3 torsoLean{0.0f};
  glm::vec2 headLookTarget{0.0f};
  float handHoldRate = 0.0f;
  bool kneeBend = false;
  float hipTurn = 0.0f;
  bool moving = false;
  glm::vec2 moveInput{0.0f};
  FootHold footHold;
  // What the drawn body's pose step hands over: the lean pair, the pose yaw
  // offset, each foot's mode (0 none, 1 planted, 2 free), whether the feet
  // take part; and the survival night's body parameters (1: the body level).
  glm::vec2 lean{0.0f};
  bool leanOn = false;
  float poseYawOffset = 0.0f;
  std::array<float, 2> footYawOffset{};  // the pose's own yaw of each foot
  std::array<std::uint8_t, 2> footModes{};
  bool feetOn = false;
  std::array<float, 4> bodyParameters{};
  struct StoredHandPose {
    std::array<float, 20> pose{};
    bool set = false;
  };
  StoredHandPose handPoses[2];  // left, right; the left's set flag is its finger override
  // The survival night's hold of the body, written each tick while a night
  // runs and cleared when it stops: the gun's raise, lift and carry offset,
  // the shove and pipe weights, the two-handed flag and the kick, the hands'
  // directions (body space) with their set flags and weight, the right
  // hand's override (body space), the held long gun's outline (butt, grip,
  // up direction, fore-end rear and front; body space) and the left hand's
  // target (body space).
  struct SurvivalHold {
    float raise = 0.0f, lift = 0.0f;
    glm::vec2 carry{0.0f};
    float shove = 0.0f, shoveImpact = 0.0f, pipeSwing = 0.0f, pipeStrike = 0.0f;
    bool twoHanded = false;
    float kick = 0.0f;
    std::array<glm::vec3, 2> handDirections{};  // left, right
    std::array<bool, 2> handDirectionsSet{};
    float handDirectionWeight = 0.0f;
    glm::mat4 rightOverride{1.0f};
    bool rightOverrideOn = false;
    std::array<glm::vec3, 5> longGun{};
    bool longGunSet = false;
    glm::mat4 leftTarget{1.0f};
    bool leftTargetOn = false;
  };
  SurvivalHold survivalHold;
  std::int32_t footContact[2] = {0, 0};  // 2: the motion has the foot on the ground

  // ---- motion layer
  const MotionClip* CurrentClip() const;
  void ResetMotion(int slot);
  void StartClip(ClipKind kind, int slot);
  void ChangeWalkSlot(int slot);
  void Advance(MotionStep& out, float frames, float tickFrames, bool keepLastFoot);
  float GaitPhase() const;
  void EvaluateMotion();
  void HeadMotionPosition(glm::vec3& out);
  void HeadMotionRotation(glm::quat& out);
  bool FootTargets(glm::vec3 out[2]);
  bool ApplyFootHold(const FootHold& hold, const ::hv::anim::Pose& pose, RigValues& values) const;

  ClipKind Kind() const { return kind_; }
  int Slot() const { return slot_; }
  float Time() const { return time_; }
  float FadeWeight() const { return fadeWeight_; }
  float ElapsedTime() const { return elapsed_; }
  const RigValues& CurrentValues() const { return values_; }
  const ::hv::anim::Pose& CurrentPose() const { return pose_; }

  // ---- posing
  bool Pose(const HelpBones* helpBones, std::vector<glm::mat4>& skinning, bool lightArm, const SimRig* simRig,
            const glm::mat4* bodyWorld, const LightProvider& lightProvider, const glm::mat4* rightHandTarget,
            float rightHandPoseWeight, float leftHandPoseWeight);

  // ---- primitives and bone queries
  void RotateSubtree(std::int32_t bone, const glm::quat& q, const glm::vec3& pivot);
  glm::vec3 SmoothVector(glm::vec3& out, glm::vec3& state, const glm::vec3& target, float dt) const;
  float ArmClearanceScale() const;
  bool BoneMatrix(std::string_view name, glm::mat4& out) const;
  bool ArmBoneMatrix(std::string_view name, glm::mat4& out) const;

  // ---- arms and hands
  // The vector that moves a probe sphere (centre p, radius r, model space)
  // out of the torso tube; zero when clear. `kneeExcess` widens the lower
  // torso on the side `sideSign` (+1 or -1 along the side axis) selects.
  glm::vec3 TorsoPushOut(glm::vec3& out, const glm::vec3& p, float r, float kneeExcess, float sideSign) const;
  // The tube's frame in the current bone matrices: the waist, the unit axis
  // towards the neck and its length, the waist's and chest's side axes and
  // the chest's front. Read once for the many probes of one pose (the elbow
  // searches); `valid` is false when a torso bone is missing or the axis has
  // collapsed, and every probe is then clear.
  struct TorsoFrame {
    glm::vec3 waist{0.0f}, axis{0.0f}, waistSide{0.0f}, chestSide{0.0f}, chestFront{0.0f};
    float length = 0.0f;
    bool valid = false;
  };
  TorsoFrame CurrentTorsoFrame() const;
  // TorsoPushOut against a frame read from the current bone matrices.
  glm::vec3 TorsoPushOut(const TorsoFrame& frame, glm::vec3& out, const glm::vec3& p, float r, float kneeExcess,
                         float sideSign) const;
  // Bends the fingers of one hand by a hand pose (5 fingers × spread and
  // three joint curls) scaled by `weight`.
  void CurlFingers(bool right, const std::array<float, 20>& handPose, float weight);
  // Logs the world positions of the hands and finger roots.
  void TraceHandBones(const glm::mat4& bodyWorld) const;

  // Poses one arm (0 left, 1 right) so that the hand reaches `target`
  // (column 3 the wrist, columns 0..2 the hand axes), model space.
  void SolveArm(int side, const glm::mat4& target, bool applyHandRotation);
  void SolveLeftArm(const glm::mat4& target) { SolveArm(0, target, true); }
  // Pushes one arm's hand and elbow out of the body by smoothed amounts and
  // re-poses the arm to reach them (full-body posing).
  void ClearArmFromBody(int side);
  // Stage 17: the right hand toward its hold target (body space, may be
  // null), carried by the chest hold.
  void PoseRightHand(const glm::mat4* rightHandTarget);
  // Stage 19: the left hand holds the light that `provider` places.
  void HoldLight(const LightProvider& provider);
  float RightTargetWeight() const { return rightHandTargetWeight_; }
  float LeftLightWeight() const { return leftLightWeight_; }
  float RightForearmPush() const { return forearmPush_; }

  // Inputs of the arm solver.
  struct PoleHint {
    glm::vec3 pole{0.0f};
    bool enabled = false;
  };
  PoleHint armPoleHints[2];
  float rightPoleHintWeight = 0.0f;
  float chestPoleWeight = 0.0f;
  glm::vec3 chestArmPoles[2] = {glm::vec3(0.0f), glm::vec3(0.0f)};
  float armTwistLimits[2] = {0.0f, 0.0f};
  struct WristLimit {
    bool enabled = false;
    float bend1Neg = 0.0f, bend1Pos = 0.0f, bend2Pos = 0.0f, bend2Neg = 0.0f;
  };
  WristLimit wristLimits[2];
  float armWeights[2] = {0.0f, 0.0f};
  // The survival arms' inputs for one pose, set and cleared around it: the
  // hip-pose weights of the held weapon and two hand-setting blocks (an on
  // flag and four values each).
  std::array<float, 2> hipPoseWeights{};
  struct HandSetting {
    bool on = false;
    std::array<float, 4> values{};
  };
  std::array<HandSetting, 2> handSettings{};
  // Segments the arms keep clear of in the elbow swivel search.
  struct RightArmObstacle {
    bool present = false;
    glm::vec3 p0{0.0f}, p1{0.0f};
    float radius = 0.0f;
    glm::vec3 sideAxis{0.0f};
  };
  struct LeftArmObstacle {
    bool present = false;
    glm::vec3 p0{0.0f}, p1{0.0f};
  };
  RightArmObstacle rightArmObstacle;
  LeftArmObstacle leftArmObstacle;
  float SwivelVelocity(int side) const { return swivelVelocity_[side & 1]; }
  // The elbow direction the solver remembered (chest space); tests set it.
  glm::vec3 RememberedElbow(int side) const { return rememberedElbow_[side & 1]; }
  void SetRememberedElbow(int side, const glm::vec3& chestSpace) { rememberedElbow_[side & 1] = chestSpace; }
  // Counts the cost evaluations of the swivel searches (tests and benchmarks).
  std::int32_t swivelCostEvaluations = 0;
  float UpperArmRoll(int side) const { return upperArmRoll_[side & 1]; }
  glm::vec3 ShoulderOffset(int side) const { return shoulderOffset_[side & 1]; }

  // ---- stages
  void SolveLeg(int side, const glm::vec3& target, float heading);
  void PlantFeet(const glm::mat4& bodyWorld);
  bool MeasureLeg(int side, float& angle, float& toeRatio, float* kneeOffset = nullptr) const;
  // The start-of-posing leg measures that BendKnee compares against.
  void MeasureLegs();
  void BendKnee(int side);
  void TurnHips(float hipTurnAngle);
  void SteadyTorso(float weight);
  void Breathe();
  void FollowView(const glm::vec2& viewOffset);
  void PoseHold(float weight, float pitch);
  void LeanTorso(const glm::vec3& lean);
  void LookHead();
  void PoseRun(float amountIn);
  // The run table's direction of joint j for the current rows and blend, in
  // model space.
  glm::vec3 RunJointDirection(int joint) const;
  // Turns `bone`'s subtree toward `direction` by weight × the run amount.
  void AimRunBone(std::int32_t bone, std::int32_t child, const glm::vec3& direction, float weight);
  // The run's help bones follow the waist (posing stage 23).
  void FollowRunHelpBones();
  float RunPhase() const { return runPhase_; }
  float RunWeight() const { return runWeight_; }
  void PoseSideStep();
  // Clip bone `slot` between two frames of one side, as a matrix.
  glm::mat4 SampleSideStepBone(int frameA, int frameB, int side, float blend, int slot) const;

  // Bone matrices of the last posing (tests and the stages edit them too).
  std::vector<glm::mat4>& BoneMatrices() { return bones_; }
  const std::vector<glm::mat4>& BoneMatrices() const { return bones_; }
  void SetElapsedTime(float seconds) { elapsed_ = seconds; }
  // Seconds the idle breathing has run (the clock of its sways).
  double IdleTime() const { return idleTime_; }
  void SetIdleTime(double seconds) { idleTime_ = seconds; }
  void SetSnapThisTick(bool snap) { snapThisTick_ = snap; }
  bool SimResetRequested() const { return sim_.resetPending; }
  // The jacket strands and the rig simulation of this body.
  JacketSim& Jacket() { return jacket_; }
  SimRigid& Simulation() { return sim_; }
  float AppliedRunAmount() const { return appliedRun_; }
  const FootPlant& FootPlantRecord(int side) const { return plants_[side & 1]; }
  float KneeBendFiltered(int side) const { return kneeFiltered_[side & 1]; }
  float IdleWeight() const { return idleWeight_; }
  glm::vec2 ViewOffset() const { return viewOffset_; }
  std::int32_t PosingCount() const { return posings_; }

 private:
  void BlendWalkDirections();
  void SampleInto(const MotionClip& clip, float time, bool loop, RigValuesAndPose& out);
  glm::vec3 BonePosition(std::int32_t bone) const { return glm::vec3(bones_[static_cast<std::size_t>(bone)][3]); }
  // Index of a named bone that has a matrix; -1 otherwise.
  std::int32_t PosedBone(std::string_view name) const;
  void RotateNamed(std::string_view name, const glm::quat& q);
  // Fills subtree_ with the members of `bone`'s subtree.
  void MarkSubtree(std::int32_t bone);
  void LeaveStages(const glm::mat4* bodyWorld, std::vector<glm::mat4>& skinning);
  // The rig simulation when `simulate` and a rig is given; the jacket
  // strands when it is not, or when the simulation gives no result.
  void SecondaryMotion(const SimRig* simRig, const glm::mat4& bodyWorld, bool simulate);
  float Smoothing(float rate, float dt) const;

  // motion layer
  ClipKind kind_ = ClipKind::kLoop;
  int slot_ = 0;
  float time_ = 0.0f;
  bool atClipStart_ = true;  // time 0 is the clip's start (not a wrap): frame 0 is still due
  float fadeWeight_ = 0.0f;
  bool evaluated_ = false;
  RigValues fadeSource_;
  RigValues values_;
  ::hv::anim::Pose pose_;
  RigValuesAndPose scratch_;
  RigValuesAndPose lightArm_;
  RigValuesAndPose footHoldWork_;
  PoseBuilder builder_;
  glm::vec3 headPosition_{0.0f};
  glm::quat headRotation_{1.0f, 0.0f, 0.0f, 0.0f};

  // posing results
  std::vector<glm::mat4> bones_;
  glm::mat4 chest_{1.0f};
  bool chestValid_ = false;
  glm::mat4 rightArm_[3] = {glm::mat4(1.0f), glm::mat4(1.0f), glm::mat4(1.0f)};
  bool rightArmValid_ = false;
  glm::vec3 forearmPosition_{0.0f};
  glm::vec3 handPosition_{0.0f};
  bool armPositionsValid_ = false;
  bool armPositionsFullBody_ = false;
  float kneeAngle_[2] = {0.0f, 0.0f};
  float legStretch_[2] = {0.0f, 0.0f};
  float legReach_[2] = {0.0f, 0.0f};
  std::int32_t posings_ = 0;
  float appliedRun_ = 0.0f;
  float elapsed_ = 0.0f;
  float elbowMemoryAge_[2] = {0.0f, 0.0f};
  bool snapThisTick_ = false;
  float torsoSteady_ = 0.0f;
  glm::vec2 viewOffset_{0.0f};
  JacketSim jacket_;
  SimRigid sim_;

  // run
  float runWeight_ = 0.0f;
  float runWeightVelocity_ = 0.0f;
  float runPhase_ = 0.0f;
  float runRate_ = 0.0f;
  float previousWalkFrame_ = -1.0f;
  bool runPhaseValid_ = false;
  float runStageAmount_ = 0.0f;
  int runRows_[2] = {0, 0};
  float runBlend_ = 0.0f;
  glm::vec3 runAxes_[3] = {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)};

  // arm clearance
  glm::vec3 handPush_[2] = {glm::vec3(0.0f), glm::vec3(0.0f)};
  glm::vec3 elbowPush_[2] = {glm::vec3(0.0f), glm::vec3(0.0f)};

  // arm solver
  float swivelVelocity_[2] = {0.0f, 0.0f};
  glm::vec3 rememberedElbow_[2] = {glm::vec3(0.0f), glm::vec3(0.0f)};
  std::int32_t upperArmRollStamp_[2] = {-10, -10};
  float upperArmRoll_[2] = {0.0f, 0.0f};
  std::int32_t leftWristAxisStamp_ = -10;
  glm::vec3 leftWristAxis_{0.0f};
  glm::vec3 shoulderOffset_[2] = {glm::vec3(0.0f), glm::vec3(0.0f)};
  glm::vec3 smoothedForearm_{0.0f};
  bool smoothedForearmValid_ = false;
  glm::vec3 smoothedPole_[2] = {glm::vec3(0.0f), glm::vec3(0.0f)};
  bool smoothedPoleValid_[2] = {false, false};

  // hand targets
  float rightHandTargetWeight_ = 0.0f;
  float rightHandTargetVelocity_ = 0.0f;
  glm::mat4 cachedRightTarget_{1.0f};
  float leftLightWeight_ = 0.0f;
  float leftLightVelocity_ = 0.0f;
  glm::vec3 lightOffset_{0.0f};
  glm::quat lightRotation_{1.0f, 0.0f, 0.0f, 0.0f};
  bool hadLight_ = false;
  glm::mat4 previousLight_{1.0f};
  bool previousLightValid_ = false;
  glm::mat4 smoothedLight_{1.0f};
  glm::vec3 lightSwingAxis_{0.0f};
  std::int32_t lightSwingStamp_ = -10;
  float forearmPush_ = 0.0f;
  glm::vec3 lightPushState_{0.0f};

  // torso stages
  // A double: the body breathes for the whole game, and a float clock would
  // take steps of the wrong size after hours of play and then none at all.
  double idleTime_ = 0.0;
  float idleWeight_ = 0.0f;
  float holdSideFiltered_ = 0.0f;
  glm::vec2 headLook_{0.0f};
  float chestHeight_ = 0.0f;
  bool chestHeightSet_ = false;

  // knees
  float kneeFiltered_[2] = {0.0f, 0.0f};

  // foot planting
  FootPlant plants_[2];
  glm::vec3 previousBody_{0.0f};
  glm::vec2 moveDirection_{0.0f, 1.0f};

  // per-posing scratch, kept to avoid allocation
  std::vector<std::uint8_t> subtree_;
  HelpBoneScratch helpScratch_;
};

}  // namespace hv::anim
