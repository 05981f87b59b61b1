// The survival night's sounds and how it plays them: the sounds loaded
// once per night object, the numbered sound sets, random variants, plain
// sounds and events, gunshots heard through the street's acoustics (with
// the optional WAVE dump of every shot), the clock's tolls and the radio's
// queued voice lines that duck the other sounds while they play.
//
// Sound choices draw from the sound stream only (NextSoundRandom), and only
// when the game sound exists, so that a night with and without sound keeps
// the same night and wave streams and the same ids.
#include "game/survival/media/night_media.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/enemies/night_enemies.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/sounds/synthesis.h"
#include "render/scene/camera.h"

namespace hv::game {

namespace {

using survival_sounds::MediaPtr;

// The donor event whose routing a media played at a place in the world takes.
constexpr std::uint32_t kPlaceDonorEvent = 0x35BC649D;
// The take one's three recordings of the game's banks: the riddle, the radio
// line and the noise bed.
constexpr std::array<std::uint32_t, 3> kTakeOneMedia{0x20E008E4u, 0x20487A36u, 0x063F220Du};

// The kinds that PlayRiseSound tells apart; a kind without a constant here falls to its default
// set.
constexpr std::uint8_t kCrawler = 1, kNerith = 4, kGiant = 5;

// One limb of the body's hit shape: a capsule between two named bones, with its radius in metres.
// BodyCapsules turns the names into bone indices for a given rig.
struct CapsuleRow {
  const char* from;
  const char* to;
  float radius;
};
constexpr CapsuleRow kCapsules[] = {
    {"SKL_000_WAIST", "SKL_001_SPINE", 0.165f},  {"SKL_001_SPINE", "SKL_002_CHEST", 0.165f},
    {"SKL_002_CHEST", "SKL_003_NECK", 0.165f},   {"SKL_003_NECK", "SKL_004_HEAD", 0.075f},
    {"SKL_011_LUARM", "SKL_021_RUARM", 0.09f},   {"SKL_030_LTHIGH", "SKL_040_RTHIGH", 0.12f},
    {"SKL_011_LUARM", "SKL_012_LFARM", 0.07f},   {"SKL_012_LFARM", "SKL_013_LHAND", 0.06f},
    {"SKL_021_RUARM", "SKL_022_RFARM", 0.07f},   {"SKL_022_RFARM", "SKL_023_RHAND", 0.06f},
    {"SKL_030_LTHIGH", "SKL_031_LLEG", 0.1f},    {"SKL_031_LLEG", "SKL_032_LFOOT", 0.075f},
    {"SKL_032_LFOOT", "SKL_033_LTOE", 0.06f},    {"SKL_040_RTHIGH", "SKL_041_RLEG", 0.1f},
    {"SKL_041_RLEG", "SKL_042_RFOOT", 0.075f},   {"SKL_042_RFOOT", "SKL_043_RTOE", 0.06f},
};

// The gunshots by weapon slot 1 to 5: the file name and the recipe's
// thump Hz, body decay, noise decay, filter Hz, two shape values and seed.
struct ShotRow {
  // The sound file's name without an extension, handed to LoadVariants; the numbers after it are
  // used only when that finds no variant.
  const char* name;
  float thumpHz, bodyDecay, noiseDecay, filterHz, shape1, shape2;
  std::uint32_t seed;
};
// The order is the slot order: LoadSounds puts row i into slot i + 1, so a row moved or inserted
// here gives weapons each other's sounds.
constexpr ShotRow kShots[] = {
    {"shot_handgun", 95.0f, 0.06f, 0.035f, 3800.0f, 0.24f, 0.8f, 21},
    {"shot_shotgun", 54.0f, 0.13f, 0.075f, 2100.0f, 0.45f, 0.97f, 22},
    {"shot_revolver", 66.0f, 0.11f, 0.06f, 3000.0f, 0.55f, 0.97f, 23},
    {"shot_lever", 60.0f, 0.12f, 0.07f, 2600.0f, 0.5f, 0.97f, 24},
    {"shot_double", 52.0f, 0.14f, 0.08f, 2000.0f, 0.45f, 0.97f, 25},
};

// The handling sounds and the recipe that stands in for a missing file.
struct HandlingRow {
  // Both the file to look for and the key in handlingSounds, so callers of PlayHandlingSound must
  // use exactly this text.
  const char* name;
  MediaPtr (*recipe)();
  bool logged;  // named in the sound log
};
// Reload takes a flag, but the table holds plain functions without arguments; these two wrappers
// fix the flag.
MediaPtr ReloadEmpty() { return survival_sounds::Reload(true); }
MediaPtr ReloadFull() { return survival_sounds::Reload(false); }
constexpr HandlingRow kHandling[] = {
    {"dry_fire", survival_sounds::DryFire, false},
    {"reload_handgun_empty", ReloadEmpty, true},
    {"reload_handgun", ReloadFull, true},
    {"pump", survival_sounds::Pump, true},
    {"shell_in", survival_sounds::ShellIn, true},
    {"reload_revolver", survival_sounds::RevolverReload, true},
    {"swap", survival_sounds::Swap, false},
    {"lever", survival_sounds::Pump, true},
    {"lever_round", survival_sounds::ShellIn, true},
    {"reload_double", survival_sounds::RevolverReload, true},
};

// The numbered sets in the order they are made: a recipe's one media, or
// media of the game's banks.
constexpr std::uint32_t kStirIds[] = {0x1A5794CE, 0x2E9D0494, 0x145DE8C6, 0x26F89E83,
                                      0x14C58822, 0x2CA03804, 0x33D24392, 0x27B118A0};
constexpr std::uint32_t kHeavyStepIds[] = {0x33E97A5E, 0x111F1C66, 0x01314C6C, 0x0A707AF0, 0x20081D32,
                                           0x0C3FE4EE, 0x35C6E787, 0x2EDAFF95, 0x1BFBF97D, 0x0A6754D1};
// Four sets share these breaths and are told apart by gain and pitch: 14 at 1.18, 23 at 0.92, 24
// at 0.78 and 26 at 0.62.
constexpr std::uint32_t kBreathIds[] = {0x010075C2, 0x03E5749F, 0x1989334D, 0x3B53C0D3,
                                        0x3EDFC0D2, 0x24995FF5, 0x3B1FE72C};
constexpr std::uint32_t kHitIds[] = {0x17F76EE4, 0x3797B198, 0x25A45D64};
constexpr std::uint32_t kRiseIds[] = {0x3CC17A47, 0x0929494D, 0x235CB20E, 0x33F374B4};
constexpr std::uint32_t kNerithIds[] = {0x0595292F, 0x2C95F0BD, 0x3F7E4A96, 0x045CB0F4, 0x1B087045, 0x31133B68};
constexpr std::uint32_t kGrowlIds[] = {0x24E41F05, 0x2F05F2CF, 0x2F591856, 0x3EE7E1DD, 0x0528D352, 0x314A0C0F};
constexpr std::uint32_t kMoanIds[] = {0x12456A42, 0x35F152E6, 0x348F7F98, 0x322C1E8D, 0x0685EC20};
constexpr std::uint32_t kLampFailIds[] = {0x09699985};
constexpr std::uint32_t kLampDieIds[] = {0x0D2F25FE};
constexpr std::uint32_t kHumIds[] = {0x3F1B0565};
constexpr std::uint32_t kTollIds[] = {0x36F61B8B, 0x3FA5FFA2, 0x2F424304, 0x04B85E4E, 0x286D8D92};

// Two separate functions rather than one with a flag: LoadSounds shares media by recipe pointer,
// so sets 33 and 34 need different pointers to get different sounds.
MediaPtr DoubleTapHard() { return survival_sounds::DoubleTap(false); }
MediaPtr DoubleTapSoft() { return survival_sounds::DoubleTap(true); }

// One numbered set. Exactly one source counts: with a recipe the ids are ignored, and without one
// the ids are looked up in the game's sound.
struct SetRow {
  std::uint8_t number;
  MediaPtr (*recipe)();  // null: the game's media
  std::span<const std::uint32_t> ids;
  // Gain and its spread are in decibels, pitch is a factor and its spread a fraction of it. Set
  // 10, for example, plays between -20 and -14 dB and at a pitch between 1.35 * 0.92 = 1.242 and
  // 1.35 * 1.08 = 1.458, before the caller's own gain and scale.
  float gainDb, spreadDb, pitch, pitchSpread;
};
// The number, not the row's place, is the index into soundSets, so it must be below that array's
// size and stay unique, or a later row would replace an earlier one. Number 0 is left free because
// SoundSetByName returns it for an unknown name.
const SetRow kSets[] = {
    {3, survival_sounds::TwoKnocks, {}, -6.0f, 1.5f, 1.0f, 0.06f},
    {4, survival_sounds::Tick, {}, -11.0f, 2.0f, 1.0f, 0.08f},
    {5, survival_sounds::Thump, {}, -3.0f, 1.5f, 1.0f, 0.06f},
    {6, survival_sounds::Rattle, {}, -1.0f, 1.5f, 1.0f, 0.07f},
    {7, survival_sounds::Swish, {}, -3.5f, 1.0f, 1.0f, 0.04f},
    {8, survival_sounds::Chime, {}, -2.5f, 0.5f, 1.0f, 0.02f},
    {9, nullptr, kStirIds, -14.0f, 2.0f, 0.92f, 0.05f},
    {10, nullptr, kStirIds, -17.0f, 3.0f, 1.35f, 0.08f},
    {11, nullptr, kHeavyStepIds, 5.0f, 1.5f, 0.55f, 0.04f},
    {12, survival_sounds::Boom, {}, -1.0f, 1.5f, 1.0f, 0.05f},
    {13, survival_sounds::Thud, {}, -3.0f, 2.0f, 1.0f, 0.07f},
    {14, nullptr, kBreathIds, -9.0f, 2.0f, 1.18f, 0.06f},
    {15, nullptr, kHitIds, 1.0f, 2.0f, 1.0f, 0.05f},
    {16, nullptr, kRiseIds, 3.0f, 2.0f, 0.78f, 0.05f},
    {17, survival_sounds::Knock, {}, -5.0f, 1.5f, 1.0f, 0.06f},
    {18, nullptr, kNerithIds, 0.0f, 1.0f, 1.0f, 0.0f},
    {19, nullptr, kGrowlIds, 2.0f, 1.0f, 1.0f, 0.0f},
    {20, nullptr, kMoanIds, 1.0f, 1.0f, 1.0f, 0.03f},
    {21, nullptr, kGrowlIds, 5.0f, 1.0f, 1.6f, 0.08f},
    {22, survival_sounds::Whoosh, {}, -6.0f, 1.5f, 1.0f, 0.06f},
    {23, nullptr, kBreathIds, -2.0f, 1.0f, 0.92f, 0.04f},
    {24, nullptr, kBreathIds, -6.0f, 1.5f, 0.78f, 0.05f},
    {25, nullptr, kHitIds, -3.5f, 1.0f, 1.22f, 0.04f},
    {26, nullptr, kBreathIds, -5.0f, 1.0f, 0.62f, 0.03f},
    {27, survival_sounds::Thud, {}, 1.0f, 0.0f, 0.88f, 0.0f},
    {28, nullptr, kLampFailIds, 0.0f, 0.0f, 1.0f, 0.0f},
    {29, nullptr, kLampDieIds, 2.0f, 0.0f, 1.0f, 0.0f},
    {30, nullptr, kHumIds, -6.0f, 0.0f, 1.0f, 0.0f},
    {31, nullptr, kHumIds, -2.0f, 0.0f, 0.85f, 0.0f},
    {32, nullptr, kTollIds, 8.0f, 1.0f, 1.0f, 0.01f},
    {33, DoubleTapHard, {}, -12.0f, 1.5f, 1.0f, 0.05f},
    {34, DoubleTapSoft, {}, -12.0f, 1.5f, 1.0f, 0.05f},
};

// The sets other parts of the mode name by what they play.
struct NamedSet {
  std::string_view name;
  std::uint8_t number;
};
// Several names may lead to one number, as swingSounds and flareThrowSounds both do to 22; they
// then also share that set's memory of the last variant played.
constexpr NamedSet kNamedSets[] = {
    {"swingSounds", 22},      {"flareThrowSounds", 22}, {"flareBounceSounds", 17}, {"pieceSounds", 7},
    {"pipeHitSounds", 6},     {"shoveHitSounds", 5},    {"clangSounds", 12},       {"breakSounds", 12},
    {"enemySounds", 16},      {"nerithSounds", 18},     {"phantomSounds", 19},     {"bodyFallSounds", 13},
    {"crawlerRiseSounds", 10}, {"riseSounds", 16},      {"heavyStepSounds", 11},   {"giantStepSounds", 12},
    {"lampFailSounds", 28},   {"lampDieSounds", 29},    {"lightsReturnSounds", 30}, {"tollSounds", 32},
    {"hurtSounds", 23},       {"doubleTapSounds", 33},  {"softDoubleTapSounds", 34},
};

// Decibels to an amplitude factor: 0 gives 1, -6 gives about 0.5 and 20 gives 10.
float Decibels(float db) { return std::pow(10.0f, db / 20.0f); }

// The running shot count of the process.
std::uint32_t runningShots = 0;

// Low byte first, as a RIFF file wants it, whatever the byte order of the machine.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters and no terminator, so the tag must be at least four long; "fmt "
// needs its trailing blank.
void PutTag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

// ---- sets and switches

SoundSet MakeSoundSet(const std::vector<MediaPtr>& media, float gainDb, float gainSpreadDb, float pitch,
                      float pitchSpread) {
  // The last index starts at -1, which no draw can equal, so the first play is never taken for a
  // repeat.
  SoundSet set{{}, gainDb, gainSpreadDb, pitch, pitchSpread, -1};
  // Null media and media without frames are left out, so the set can hold fewer variants than it
  // was given, or none; PlayVariant then plays nothing and returns 0.
  for (const MediaPtr& m : media)
    if (m && m->FrameCount() > 0) set.variants.push_back(survival_sounds::MakeTake(m, true));
  return set;
}

SoundSet MakeGameMediaSet(GameAudio* sound, std::span<const std::uint32_t> ids, float gainDb, float gainSpreadDb,
                          float pitch, float pitchSpread) {
  SoundSet set{{}, gainDb, gainSpreadDb, pitch, pitchSpread, -1};
  // Without the game's sound there are no banks to search: the set keeps its gains and pitch but
  // has no variants.
  if (sound == nullptr) return set;
  // Takes are made as varied only if this set can ever leave pitch 1. Set 18, with pitch 1 and no
  // spread, does not, while set 20 does through its spread of 0.03.
  const bool varied = pitch != 1.0f || pitchSpread > 0.0f;
  for (std::uint32_t id : ids) {
    MediaPtr media = sound->FindMedia(id);
    if (!media) {
      // A missing recording costs only its own variant; the set goes on with those that were
      // found.
      LogInfo("survival: Halvane's media {} is not loaded", id);
      continue;
    }
    set.variants.push_back(survival_sounds::MakeTake(std::move(media), varied));
  }
  return set;
}

// A linear search for the exact name. The result 0 means there is no such set, as no row of kSets
// uses that number.
std::uint8_t SoundSetByName(std::string_view name) {
  for (const NamedSet& n : kNamedSets)
    if (n.name == name) return n.number;
  return 0;
}

// Slab test against a turned box: for each axis the ray's stretch between the two faces is found,
// and the box is hit if the three stretches overlap. Distances count in lengths of `direction`, so
// it must be a unit vector to give metres. `distance` and `normal` are written only on a hit.
bool RayHitsBox(const ObstacleBox& box, const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                float& distance, glm::vec3& normal) {
  float enter = -INFINITY, leave = INFINITY;
  int face = -1;
  float faceSign = 1.0f;
  const glm::vec3 offset = origin - box.centre;
  for (int i = 0; i < 3; ++i) {
    const float o = glm::dot(offset, box.axes[i]);
    const float d = glm::dot(direction, box.axes[i]);
    const float h = box.half[i];
    // A ray parallel to this pair of faces would divide by almost zero. It misses if it starts
    // outside the slab; otherwise this axis sets no limit.
    if (std::abs(d) < 1e-8f) {
      if (o < -h || o > h) return false;
      continue;
    }
    // With h = 1, an origin at o = -5 and d = 1, the ray enters at t0 = 4 and leaves at t1 = 6.
    // From o = 5 with d = -1 the two come out as 6 and 4 and are swapped, and the entry is then
    // through the positive face.
    float t0 = (-h - o) / d, t1 = (h - o) / d;
    float sign = -1.0f;  // entering through the face on the axis' negative side
    if (t0 > t1) {
      std::swap(t0, t1);
      sign = 1.0f;
    }
    // The last slab entered decides where the ray meets the box, so its face gives the normal.
    if (t0 > enter) {
      enter = t0;
      face = i;
      faceSign = sign;
    }
    leave = std::min(leave, t1);
    if (enter > leave) return false;
  }
  // No face means that no axis set a limit, as with a zero direction. A negative entry means the
  // ray starts inside the box or the box lies behind it; both count as a miss. A hit at exactly
  // maxDistance is also a miss, so a caller that passes its nearest hit so far gets only closer
  // ones.
  if (face < 0 || enter < 0.0f || enter >= maxDistance) return false;
  distance = enter;
  normal = box.axes[face] * faceSign;
  return true;
}

int TakeOneFromEnvironment() {
  static const int variant = [] {
    const char* value = std::getenv("HV_SURVIVAL_TAKE_ONE");
    // Unset gives variant 1, but text that atoi cannot read gives 0. The static keeps the first
    // answer for the whole process.
    return value != nullptr ? std::atoi(value) : 1;
  }();
  return variant;
}

bool SoundLogFromEnvironment() {
  // Only the variable's presence counts: set to "0" or to nothing, it still turns the log on.
  static const bool on = std::getenv("HV_SURVIVAL_SOUND_LOG") != nullptr;
  return on;
}

// An empty result means no dump, which PlayShot checks before it writes anything.
std::string ShotDumpFromEnvironment() {
  static const std::string folder = [] {
    const char* value = std::getenv("HV_SHOT_DUMP");
    return value != nullptr ? std::string(value) : std::string();
  }();
  return folder;
}

std::uint32_t ShotsRendered() { return runningShots; }

// Takes interleaved left and right samples and returns a complete file in memory. No frames give a
// valid file of the 44 header bytes alone.
std::vector<std::uint8_t> StereoFloatWave(std::span<const float> frames) {
  // Two samples of four bytes make a frame. The division comes first so that an odd sample at the
  // end is dropped: five samples give 2 * 8 = 16 bytes.
  const auto dataBytes = static_cast<std::uint32_t>(frames.size() / 2 * 8);
  std::vector<std::uint8_t> out;
  out.reserve(44 + dataBytes);
  PutTag(out, "RIFF");
  // The RIFF size leaves out its own tag and size field: 44 header bytes less 8 is 36.
  PutU32(out, 36 + dataBytes);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  PutU32(out, 16);
  PutU16(out, 3);  // IEEE float
  PutU16(out, 2);
  PutU32(out, 48000);
  // Bytes per second: 48000 frames of 8 bytes. This field, the frame size and the 32 bits below
  // must change together if the sample format does.
  PutU32(out, 48000 * 8);
  PutU16(out, 8);
  PutU16(out, 32);
  PutTag(out, "data");
  PutU32(out, dataBytes);
  const std::size_t begin = out.size();
  out.resize(begin + dataBytes);
  if (dataBytes > 0) std::memcpy(out.data() + begin, frames.data(), dataBytes);
  return out;
}

// ---- loading

std::vector<BodyCapsule> NightMedia::BodyCapsules(const anim::Skeleton& rig) {
  std::vector<BodyCapsule> out;
  for (const CapsuleRow& row : kCapsules) {
    const std::int32_t a = rig.FindBone(row.from), b = rig.FindBone(row.to);
    // A capsule needs both of its bones, so a rig that lacks one simply gets fewer capsules.
    if (a >= 0 && b >= 0) out.push_back({a, b, row.radius});
  }
  return out;
}

void NightMedia::LoadSounds() {
  // May be null. Files and recipes load all the same; only what comes from the game's banks is
  // then left out.
  GameAudio* sound = game_.Audio();

  // The gunshots of slots 1 to 5 and their acoustic sources.
  for (std::size_t i = 0; i < std::size(kShots); ++i) {
    const ShotRow& row = kShots[i];
    std::vector<MediaPtr> media = survival_sounds::LoadVariants(row.name);
    if (media.empty())
      media.push_back(survival_sounds::Gunshot(row.thumpHz, row.bodyDecay, row.noiseDecay, row.filterHz, row.shape1,
                                               row.shape2, row.seed));
    // Slot 0 has no gunshot row and is not filled here.
    SoundSet& set = gunshotSets[i + 1];
    set = MakeSoundSet(media, 6.0f, 0.7f, 1.0f, 0.012f);
    std::vector<survival_acoustics::Source>& sources = shotSources[i + 1];
    // Emptied first because the loop below appends: a second load would otherwise double the list.
    // A list left empty makes PlayShot fall back to the plain variant, without the street's
    // acoustics.
    sources.clear();
    for (const survival_sounds::Take& take : set.variants) {
      survival_acoustics::Source source = survival_acoustics::MakeSource(take);
      if (source.stereo != nullptr && !source.stereo->empty()) sources.push_back(std::move(source));
    }
    // A variant without samples has no source; the shot then picks among
    // the sources alone, so both lists must line up.
    if (sources.size() != set.variants.size()) sources.clear();
  }

  for (const HandlingRow& row : kHandling) {
    MediaPtr media = survival_sounds::LoadSound(row.name);
    // The recipe runs only when the file is missing, so a present file saves its synthesis.
    handlingSounds[row.name] = media ? std::move(media) : row.recipe();
  }

  // A finished file wins; otherwise the take is built from three bank recordings. With neither a
  // file nor the game's sound it stays null, and PlaySound2D plays nothing for it.
  takeOne = survival_sounds::LoadSound("radio_take_one");
  if (!takeOne && sound != nullptr)
    takeOne = survival_sounds::RadioTakeOne(sound->FindMedia(kTakeOneMedia[0]), sound->FindMedia(kTakeOneMedia[1]),
                                            sound->FindMedia(kTakeOneMedia[2]), TakeOneFromEnvironment());

  // emplace keeps an entry that is already there, so loading again does not replace a voice line.
  for (auto& [name, media] : survival_sounds::LoadFolder("voice")) voices.emplace(name, std::move(media));

  sirenSound = survival_sounds::Siren();
  tickSound = survival_sounds::Beep(false);

  // One generator's media serves every set made from it.
  std::vector<std::pair<MediaPtr (*)(), MediaPtr>> made;
  for (const SetRow& row : kSets) {
    SoundSet& set = soundSets[row.number];
    if (row.recipe == nullptr) {
      set = MakeGameMediaSet(sound, row.ids, row.gainDb, row.spreadDb, row.pitch, row.pitchSpread);
      continue;
    }
    // Thud, for example, is synthesised once and serves sets 13 and 27, which differ only in gain,
    // pitch and spread.
    auto it = std::find_if(made.begin(), made.end(), [&](const auto& m) { return m.first == row.recipe; });
    if (it == made.end()) it = made.emplace(made.end(), row.recipe, row.recipe());
    set = MakeSoundSet({it->second}, row.gainDb, row.spreadDb, row.pitch, row.pitchSpread);
  }
}

// ---- playing

PlayingId NightMedia::PlayVariant(SoundSet& set, const glm::vec3* position, float gainDb, float scale) {
  GameAudio* sound = game_.Audio();
  // This leaves before the first random draw, so a set with nothing to play does not move the
  // sound stream.
  if (sound == nullptr || set.variants.empty()) return 0;
  const auto n = static_cast<std::int32_t>(set.variants.size());
  // A draw from 0 up to but not including 1 picks the variant: with five, 0.5 gives index 2. If 2
  // was also the last one played, the next line moves on to 3, so a set of two or more never plays
  // the same variant twice running.
  std::int32_t i = static_cast<std::int32_t>(static_cast<float>(n) * NextSoundRandom()) % n;
  if (i == set.lastIndex && n > 1) i = (i + 1) % n;
  set.lastIndex = i;
  // 2r - 1 turns a draw into -1 to 1. Set 13 at a draw of 0.25, with no other gain, gets -3 - 0.5
  // * 2 = -4 dB, a factor of about 0.63. soundGain adds the ducking under a radio line.
  const float db = gainDb + set.gainDb + soundGain + (2.0f * NextSoundRandom() - 1.0f) * set.gainSpreadDb;
  const float pitch = scale * set.pitch * (1.0f + (2.0f * NextSoundRandom() - 1.0f) * set.pitchSpread);
  MediaPtr media = survival_sounds::Varied(set.variants[static_cast<std::size_t>(i)], Decibels(db), pitch);
  if (!media) return 0;
  return position != nullptr ? sound->PlayMediaAs(std::move(media), kPlaceDonorEvent, position)
                             : sound->PlayMedia(std::move(media), nullptr);
}

PlayingId NightMedia::PlayRandomVariant(std::uint8_t soundSet, const glm::vec3* position, float gainDb,
                                           float scale) {
  // Both records are made before the range check and before the game's sound is looked at, so they
  // list what was asked for even if nothing is heard. A sound without a place is recorded at the
  // origin.
  tickSoundSets_.push_back(soundSet);
  enemies_.enemySounds.push_back({soundSet, position != nullptr ? *position : glm::vec3(0.0f), gainDb, scale});
  if (soundSet >= soundSets.size()) return 0;
  return PlayVariant(soundSets[soundSet], position, gainDb, scale);
}

// One step is two sounds at once, from sets 11 and 12, but one entry in enemySounds. PlayVariant
// is called directly because PlayRandomVariant would record each of the two by itself.
void NightMedia::PlayGiantSteps(const glm::vec3& at, float gainDb) {
  enemies_.enemySounds.push_back({NightEnemiesState::kGiantStepsSet, at, gainDb, 1.0f});
  PlayVariant(soundSets[11], &at, gainDb, 1.0f);
  PlayVariant(soundSets[12], &at, gainDb, 1.0f);
}

PlayingId NightMedia::PlaySound2D(const MediaPtr& media, GameObject object, PlayingId* outId) {
  tickSteps_.push_back("PlaySound2D");
  // Only the log needs the name, so it is found by comparing media pointers and not passed in.
  // Media that match no logged row, such as the siren, stay out of the log.
  if (soundLog && media) {
    std::string_view name;
    if (media == takeOne) {
      name = "take_one";
    } else {
      for (const HandlingRow& row : kHandling) {
        const auto it = handlingSounds.find(row.name);
        if (row.logged && it != handlingSounds.end() && it->second == media) name = row.name;
      }
    }
    if (!name.empty()) LogInfo("survival sound: {} at {:.2f} s", name, rules_.clock);
  }
  GameAudio* sound = game_.Audio();
  PlayingId playing = 0;
  if (sound != nullptr && media) {
    MediaPtr play = media;
    // A caller that asks for the id is not ducked: this is how UpdateRadioVoice keeps a radio line
    // from being lowered by its own ducking. Above -0.1 dB the media play as they are, without a
    // varied copy.
    if (outId == nullptr && soundGain < -0.1f)
      play = survival_sounds::Varied(survival_sounds::MakeTake(media, false), Decibels(soundGain), 1.0f);
    playing = sound->PlayMedia(std::move(play), object);
  }
  // Written even when nothing plays, so the caller never keeps an old id.
  if (outId != nullptr) *outId = playing;
  return playing;
}

void NightMedia::PlayHandlingSound(std::string_view name) {
  // Holds the latest names only, dropping the oldest when full. It stores views and not copies, so
  // `name` must point to text that outlives the list, such as a literal.
  std::vector<std::string_view>& played = weapons_.handlingSoundsPlayed;
  if (played.size() >= NightWeaponsState::kHandlingSoundsKept) played.erase(played.begin());
  played.push_back(name);
  // Media load with the night's start; a sound asked for before that (or
  // under another name) has nothing to play.
  if (const auto it = handlingSounds.find(name); it != handlingSounds.end()) PlaySound2D(it->second);
}

void NightMedia::PlaySwapSound() {
  // Counted even if the sound is missing, and kept apart from the handling list above.
  ++weapons_.swapSoundsPlayed;
  if (const auto it = handlingSounds.find("swap"); it != handlingSounds.end()) PlaySound2D(it->second);
}

PlayingId NightMedia::PlayEvent(std::string_view eventName, const glm::vec3* position) {
  GameAudio* sound = game_.Audio();
  // Events go out at their own level: soundGain is not applied here, so a radio line does not duck
  // them through this path.
  return sound != nullptr ? sound->PostEvent(eventName, position) : 0;
}

void NightMedia::PlaySiren() {
  ++rules_.sirenPlays;
  PlaySound2D(sirenSound);
}

void NightMedia::PlayRiseSound(std::uint8_t kind, const glm::vec3& point) {
  ++rules_.riseSounds;
  // A giant takes the default set 16 like the other kinds, then adds its steps 3 dB louder: set 11
  // at 5 + 3 = 8 dB and set 12 at -1 + 3 = 2 dB, each before its spread.
  PlayRandomVariant(kind == kCrawler ? 10 : kind == kNerith ? 18 : 16, &point, 0.0f, 1.0f);
  if (kind == kGiant) PlayGiantSteps(point, 3.0f);
}

// ---- the gunshot

void NightMedia::PlayShot(const glm::vec3& position, const glm::vec3& forward, const glm::vec3& right) {
  // A weapon number above 5 sounds like slot 5 and does not index past the table.
  const std::size_t slot = std::min<std::size_t>(weapons_.weapon, 5);
  SoundSet& set = gunshotSets[slot];
  const std::vector<survival_acoustics::Source>& sources = shotSources[slot];
  GameAudio* sound = game_.Audio();
  // The plain shot is neither counted in runningShots nor dumped.
  if (sound == nullptr || sources.empty()) {
    PlayVariant(set, nullptr, 0.0f, 1.0f);
    return;
  }

  const auto n = static_cast<std::int32_t>(sources.size());
  // The same choice as in PlayVariant, sharing its lastIndex. That works because LoadSounds keeps
  // the sources only if they match the variants one for one.
  std::int32_t i = static_cast<std::int32_t>(static_cast<float>(n) * NextSoundRandom()) % n;
  if (i == set.lastIndex && n > 1) i = (i + 1) % n;
  set.lastIndex = i;
  const float db = set.gainDb + soundGain + (2.0f * NextSoundRandom() - 1.0f) * set.gainSpreadDb;
  const float pitch = set.pitch * (1.0f + (2.0f * NextSoundRandom() - 1.0f) * set.pitchSpread);

  // The street's collision, then the props' boxes, nearest hit first.
  const survival_acoustics::RayCast cast = [this](const glm::vec3& origin, const glm::vec3& direction,
                                                  float maxDistance, float& distance, glm::vec3& normal) {
    bool hit = false;
    // Shrinks with every hit and serves as the limit for the next box. With the street hit at 12
    // m, a box at 7 m replaces it and another at 9 m is then turned down.
    float nearest = maxDistance;
    RayHit stage;
    if (game_.walkCollision.Raycast(origin, direction, maxDistance, stage, false)) {
      hit = true;
      nearest = stage.distance;
      normal = stage.normal;
    }
    for (const ObstacleBox& box : obstacleBoxes) {
      float d = 0.0f;
      glm::vec3 faceNormal(0.0f);
      if (RayHitsBox(box, origin, direction, nearest, d, faceNormal)) {
        hit = true;
        nearest = d;
        normal = faceNormal;
      }
    }
    // Like RayHitsBox, this leaves `distance` alone on a miss.
    if (hit) distance = nearest;
    return hit;
  };
  const survival_acoustics::Space space = survival_acoustics::Survey(cast, position, forward, right);
  // Seeded with the process's shot count, never with the night's ids: sound
  // must not change what the night does.
  const std::uint32_t shot = runningShots;
  MediaPtr media = survival_acoustics::Render(sources[static_cast<std::size_t>(i)], space, Decibels(db), pitch, shot);
  if (!media) return;

  const bool dumping = !shotDumpFolder.empty();
  // Without dumping, only the first shot of the process describes its surroundings in the log.
  if (dumping || shot == 0)
    LogInfo("survival: shot at ({:.1f} {:.1f} {:.1f}): {}", position.x, position.y, position.z, space.Describe());
  if (dumping) {
    // The count is padded to three digits, so shot 7 becomes shot_007.wav. The stream does not
    // create the folder; if it is missing, the warning below is logged and the shot still plays.
    const std::string path = fmt::format("{}/shot_{:03}.wav", shotDumpFolder, shot);
    // The rendered shot is stereo at 48 kHz: its take reads it whole, in
    // blocks, up to its length or the reader's end.
    const survival_sounds::Take whole = survival_sounds::MakeTake(media, true);
    const std::vector<std::uint8_t> file =
        whole.samples != nullptr && whole.channels == 2 ? StereoFloatWave(*whole.samples) : StereoFloatWave({});
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out) LogWarn("survival: the shot dump {} could not be written", path);
  }
  // Reached only after a successful render, so a failed one leaves the number and its seed to the
  // next shot.
  ++runningShots;
  // Comes last because the move gives the media away, and the dump above still reads them.
  sound->PlayMedia(std::move(media), nullptr);
}

// ---- the clock's tolls

void NightMedia::ScheduleTolls(std::int32_t count) {
  // The rules' total adds up over the calls, while tollCount below is replaced: a new call drops
  // the tolls still due from the one before.
  rules_.tollsScheduled += count;
  Camera view;
  game_.ViewCamera(view, false);
  glm::vec3 ahead = view.Forward();
  ahead.y = 0.0f;
  // Looking straight up or down leaves almost no ground direction; the small term avoids a
  // division by zero, and the tolls then sound from about the camera's own place.
  ahead /= glm::length(ahead) + 0.0001f;
  // Fixed once, 18 m ahead of the view at this moment, so all tolls of the call come from one
  // place even if the player turns.
  tollPosition = view.position + 18.0f * ahead;
  tollCount = count;
  // Zero lets the first toll sound at the next UpdateTolls.
  tollTimer = 0.0f;
}

void NightMedia::UpdateTolls(float dt) {
  tickSteps_.push_back("UpdateTolls");
  tollTimer -= dt;
  if (tollCount > 0 && tollTimer <= 0.0f) {
    PlayRandomVariant(32, &tollPosition, 0.0f, 1.0f);
    --tollCount;
    // Set afresh, not added to, so two tolls are never less than 1.6 s of summed frame time apart,
    // even after a long frame. Three tolls fall at about 0, 1.6 and 3.2 s.
    tollTimer = 1.6f;
  }
}

// ---- the radio's voice

void NightMedia::SayVoice(std::string_view name, float delay) {
  const auto it = voices.find(name);
  if (it == voices.end()) return;
  // At most two lines wait. A third pushes out the oldest one, which is then never spoken.
  if (voiceQueue.size() >= 2) voiceQueue.erase(voiceQueue.begin());
  // Lines are spoken in the order queued, since only the front is looked at: one due now still
  // waits behind one due in five seconds.
  voiceQueue.push_back({it->second, std::string(name), rules_.clock + delay});
}

void NightMedia::UpdateRadioVoice(float dt) {
  tickSteps_.push_back("UpdateRadioVoice");
  GameAudio* sound = game_.Audio();
  if (sound == nullptr) return;
  PlayingId& line = radioVoice[0];
  PlayingId& noise = radioVoice[1];
  if (line != 0 && sound->IsPlaying(line)) {
    // Down at 80 dB a second, so the full 8 dB are reached in 0.1 s. The way back below, at 13 dB
    // a second, takes about 0.6 s.
    soundGain = std::max(soundGain - 80.0f * dt, -8.0f);
    return;
  }
  soundGain = std::min(soundGain + 13.0f * dt, 0.0f);
  line = 0;
  if (!voiceQueue.empty() && voiceQueue.front().due <= rules_.clock) {
    // Either noise loop is enough under a line, this voice's own or radioNoise, so a second one is
    // not started over it.
    const bool noisePlays =
        (noise != 0 && sound->IsPlaying(noise)) || (radioNoise != 0 && sound->IsPlaying(radioNoise));
    if (!noisePlays) noise = PlayEvent("Play_radio_noise_lp", nullptr);
    VoiceLine next = std::move(voiceQueue.front());
    voiceQueue.erase(voiceQueue.begin());
    // 1.6 is an amplitude factor, about 4 dB up. Passing `line` stores the id that the check at
    // the top follows on later frames.
    PlaySound2D(survival_sounds::Varied(survival_sounds::MakeTake(next.media, false), 1.6f, 1.0f), nullptr, &line);
    LogInfo("survival: the radio says {}", next.name);
    voiceSilence = 0.0f;
    return;
  }
  voiceSilence += dt;
  // The noise outlasts a line by 0.3 s and stays on while another line waits, so a pause between
  // two lines does not cut it.
  if (voiceQueue.empty() && noise != 0 && voiceSilence > 0.3f) {
    sound->StopPlaying(noise, 0.4f);
    noise = 0;
  }
}

// ---- the looping sounds and the sound stream

void NightMedia::StopSound(PlayingId& playing, float fadeSeconds) {
  // The id is a reference and is cleared in any case, so stopping twice does nothing the second
  // time.
  if (playing != 0 && game_.Audio() != nullptr) game_.Audio()->StopPlaying(playing, fadeSeconds);
  playing = 0;
}

void NightMedia::StopHouseRadio() {
  StopSound(houseRadioLine, 1.5f);
  StopSound(houseRadioNoise, 1.5f);
  rules_.midnightClock = -1.0f;
}

void NightMedia::SilenceRadio() {
  voiceQueue.clear();
  StopSound(radioVoice[0], 0.3f);
  StopSound(radioVoice[1], 0.3f);
  // Set back at once, because the slow return in UpdateRadioVoice would leave the next sounds
  // lowered for a moment.
  soundGain = 0.0f;
  // Tolls still due belong to the night that scheduled them: a retry or a
  // later night starts without them.
  tollCount = 0;
  tollTimer = 0.0f;
}

float NightMedia::NextSoundRandom() {
  // Relies on unsigned wrap-around. From state 0 the next state is 1013904223 and the result about
  // 0.236.
  enemies_.soundRng = enemies_.soundRng * 1664525u + 1013904223u;
  // The top 24 bits over 2^24: a float holds these exactly, so the result never rounds up to 1 and
  // the callers' indices stay in range.
  return static_cast<float>(enemies_.soundRng >> 8) / 16777216.0f;
}

}  // namespace hv::game
