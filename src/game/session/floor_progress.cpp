/*
 * Moves the player along a list of floor names and sets each floor up from a table plus per-floor
 * cases. GoNextFloor only raises a bit; ProcessPending later runs NextFloor, which picks the floor
 * and loop, tells the session, then applies the setup and places the objects. The index, the loop
 * and the cleared puzzles decide what a floor looks like, so they must be final before
 * ApplyFloorSetup runs. Tick separately watches for a fall and rolls the random event of "f160".
 */
#include "game/session/floor_progress.h"

#include <algorithm>
#include <optional>

#include "core/log.h"
#include "game/session/game.h"
#include "mods/lua/mod_lua.h"

namespace hv::game {

namespace {

// Walking order, not numeric order: "f010" comes before "f005" and "f060" before "f050". Moving an
// entry changes which floor follows which.
constexpr std::array<std::string_view, 16> kFloorList = {"f000", "f010", "f005", "f020", "f030", "f040",
                                                         "f060", "f050", "f070", "f080", "f090", "f100",
                                                         "f110", "f120", "f160", "ending"};

// Game object indices.
constexpr int kBaby = 0, kOcho = 1, kCeilLamp = 2, kFreezer = 3, kBag = 4;
// Puzzle indices.
constexpr int kXMark = 0, kHello = 1, kPeephole = 2, kPhoto = 3, kTrueEnd = 4;
constexpr std::array<std::string_view, 5> kPuzzleNames = {"XMark", "Hello", "Peephole", "Photo", "TrueEnd"};

enum class Switch { Unchanged, On, Off };

struct FloorSetup {
  std::string_view floor;
  std::string_view ghostMode;  // "f050": "Chase" on loop 1, "KillChase" after
  Switch ceilLamp, freezer, baby;
  bool mirror;
  int lightingRow;  // -1: unchanged
};

constexpr Switch U = Switch::Unchanged, N = Switch::On, F = Switch::Off;
// Rows are found by name, so their order here is free and differs from the walking order.
constexpr std::array<FloorSetup, 16> kSetups = {{
    {"f000", "None", U, U, U, false, 0},   {"f005", "None", N, F, N, false, 1},
    {"f010", "None", N, F, N, false, 2},   {"f020", "None", N, F, N, false, 3},
    {"f030", "None", N, F, N, true, 4},    {"f040", "None", N, F, N, true, 5},
    {"f050", "Chase", N, F, N, true, 6},   {"f060", "None", N, F, N, true, 7},
    {"f070", "None", N, F, N, false, 8},   {"f080", "None", F, N, N, false, 9},
    {"f090", "Warp", F, N, N, true, 10},   {"f100", "None", N, F, N, true, 11},
    {"f110", "None", N, F, N, true, 12},   {"f120", "None", N, F, N, true, 13},
    {"f160", "Warp", N, F, N, true, 14},   {"ending", "None", F, F, F, false, -1},
}};

// Null for a name without a row, such as the filler "ERROR"; ApplyFloorSetup then leaves ghost
// mode, gimmicks, mirror and lighting as they were.
const FloorSetup* FindSetup(std::string_view floor) {
  for (const FloorSetup& s : kSetups)
    if (s.floor == floor) return &s;
  return nullptr;
}

constexpr std::array<std::uint32_t, 8> kF160Sounds = {0x52681170u, 0x84541725u, 0x5EDD03D2u, 0xABE1690Fu,
                                                      0x9D850999u, 0x4B98D114u, 0xF028C99Au, 0x688DB123u};

bool AnyOf(std::string_view floor, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), floor) != names.end();
}

}  // namespace

FloorProgress::FloorProgress(Game* game) : game_(game) {
  // Slots 16 to 30 have no floor of their own and get the filler name.
  for (std::size_t i = 0; i < floors.size(); ++i) floors[i] = i < kFloorList.size() ? kFloorList[i] : "ERROR";
}

int FloorProgress::FindFloor(std::string_view name) const {
  for (int i = 0; i < kSlots - 1; ++i)
    if (floors[static_cast<std::size_t>(i)] == name) return i;
  return -1;
}

bool FloorProgress::SetFloorLevel(std::string_view name) {
  const int found = FindFloor(name);
  // Only the index moves; the loop number stays, and the floor's setup is not applied here.
  index = std::max(found, 0);
  LogInfo("floor: SetFloorLevel {} -> index {}", name, index);
  return found >= 0;
}

void FloorProgress::SetFloorName(int slot, std::string_view name) {
  if (slot < 0 || slot >= kSlots) return;
  floors[static_cast<std::size_t>(slot)] = name;
}

void FloorProgress::PreviousFloor() { index = std::max(index - 1, 0); }

void FloorProgress::AdvanceIndex() { index = std::min(index + 1, kSlots - 1); }

void FloorProgress::GoNextFloor(bool save) {
  // Replaces any bits already set. A placement request lost this way does no harm, since NextFloor
  // places the objects itself.
  pending = kPendingNextFloor;
  if (save) {
    saveFloor = CurrentFloorName();
    game_->RequestSave();
  }
  LogInfo("floor: GoNextFloor from {} (save {}, save floor {})", CurrentFloorName(), save, saveFloor);
}

void FloorProgress::ProcessPending() {
  if (pending & kPendingNextFloor) NextFloor();
  if (pending & kPendingPlaceObjects) PlaceGameObjects();
  // Cleared last, so a bit raised while the move runs is dropped along with those just handled.
  pending = 0;
}

void FloorProgress::NextFloor() {
  const std::string old = CurrentFloorName();
  // Must come before the index and loop change, as it reports the pass being left.
  game_->SplitSpeedrun(old, loop);
  game_->ClearCaptions();

  const auto& cleared = game_->puzzles->cleared;
  // Leaving "f050" on loop 1 with XMark unsolved keeps the index and makes it loop 2, which also
  // switches the ghost to "KillChase". Once XMark is solved, the same exit leads to "f070" on loop
  // 1.
  const bool repeat = (old == "f050" && !cleared[kXMark]) || (old == "f090" && !cleared[kHello]) ||
                      (old == "f160" && !cleared[kTrueEnd]);
  if (repeat) {
    ++loop;
  } else {
    AdvanceIndex();
    loop = 1;
  }
  const std::string& now = CurrentFloorName();
  LogInfo("floor: NextFloor {} -> {} (loop {})", old, now, loop);
  if (now == "ending" && old != "ending") game_->OpenNightExitDoor();
  if (game_->modLua) game_->modLua->FloorEnter(now, loop);
  game_->ApplyGamePlusSetting();
  game_->TakeLoopOrigin();
  game_->MarkFloorReached(now, loop);
  game_->NerithRushFloorChange(old, now);
  game_->OnPickedLoopEntered();
  // Setup goes first so that placement works with the new floor's ghost mode and switched objects.
  ApplyFloorSetup();
  PlaceGameObjects();
}

void FloorProgress::ApplyFloorSetup() {
  const std::string floor = CurrentFloorName();
  GameObjects& objects = *game_->objects;
  Nazo& nazo = *game_->puzzles;

  game_->SetupFloorHandyLight();
  // The bag goes off with each setup and comes back through EnablePlayObjects.
  objects.SetEnabled(kBag, false);

  // "f005" is in none of these lists, so its puzzles stay as the floor before left them.
  if (AnyOf(floor, {"f000", "f010"})) {
    for (int k : {kXMark, kPhoto, kPeephole, kHello, kTrueEnd}) nazo.Deactivate(k);
  } else if (AnyOf(floor, {"f020", "f030", "f040", "f060", "f120"})) {
    nazo.Activate(kPhoto);
  } else if (floor == "f050") {
    nazo.Activate(kPhoto);
    nazo.Activate(kXMark);
  } else if (AnyOf(floor, {"f070", "f080"})) {
    nazo.Activate(kPhoto);
    nazo.Prepare(kHello);
  } else if (floor == "f090") {
    nazo.Activate(kPhoto);
    nazo.Activate(kHello);
  } else if (floor == "f100") {
    nazo.Activate(kPhoto);
    nazo.SetSolved(kHello);
  } else if (floor == "f110") {
    nazo.Activate(kPhoto);
    nazo.Activate(kPeephole);
  } else if (floor == "f160") {
    nazo.Activate(kPhoto);
    nazo.Deactivate(kTrueEnd);
    nazo.Apply(kTrueEnd);
    nazo.VoiceOn();
  } else if (floor == "ending") {
    nazo.VoiceOff();
  }

  if (const FloorSetup* setup = FindSetup(floor)) {
    const std::string_view mode = floor == "f050" && loop > 1 ? std::string_view("KillChase") : setup->ghostMode;
    objects.SetOchoMode(kOcho, mode);
    const auto apply = [&](int object, Switch s) {
      // An unchanged object keeps its state from the previous floor.
      if (s != Switch::Unchanged) objects.SetEnabled(object, s == Switch::On);
    };
    apply(kCeilLamp, setup->ceilLamp);
    apply(kFreezer, setup->freezer);
    apply(kBaby, setup->baby);
    // These cases follow the table's switches, so "f080" has its freezer enabled before the motion
    // starts.
    if (floor == "f080") {
      PlayGimmickMotion(objects, kFreezer, "Freezer", false);
    } else if (floor == "f090") {
      PlayGimmickMotion(objects, kFreezer, "FreezerStrong", false);
    } else if (AnyOf(floor, {"f100", "f110"})) {
      PlayGimmickMotion(objects, kCeilLamp, "CeilLampStrong", false);
    } else if (floor == "f120") {
      PlayGimmickMotion(objects, kCeilLamp, "CeilLamp", true);
      // Overrides the table, whose "f120" row has just switched this object on.
      objects.SetEnabled(kBaby, false);
    } else if (floor == "ending") {
      for (int object : {kOcho, kBaby, kCeilLamp, kFreezer, kBag}) objects.SetEnabled(object, false);
    }
    game_->fade.mirror = setup->mirror;
    // The "ending" row has -1 and so keeps the lighting of the floor before it.
    if (setup->lightingRow >= 0) game_->SetLightingRow(setup->lightingRow);
  }

  // A floor past a puzzle means the puzzle was solved, however the player got
  // there; such a solve plays no sound.
  const bool pastXMark = AnyOf(floor, {"f070", "f080", "f090", "f100", "f110", "f120", "f160"});
  const bool pastHello = AnyOf(floor, {"f100", "f110", "f120", "f160"});
  const bool pastPeephole = AnyOf(floor, {"f120", "f160"});
  bool implied = false;
  for (const auto& [puzzle, past] : {std::pair{kXMark, pastXMark}, {kHello, pastHello}, {kPeephole, pastPeephole}}) {
    // Puzzles already cleared are skipped, so a genuine solve does not count as implied and its
    // jingle is left alone.
    if (!past || nazo.cleared[static_cast<std::size_t>(puzzle)]) continue;
    LogInfo("floor: {} implies {} solved; it was not", floor, kPuzzleNames[static_cast<std::size_t>(puzzle)]);
    nazo.SetSolved(puzzle);
    implied = true;
  }
  if (implied) nazo.jinglePending = false;

  // Applied after the implied solves, so these three puzzles work from their final state.
  for (int k : {kPhoto, kXMark, kHello}) nazo.Apply(k);
  LogInfo("floor: RelocateGimmicks on {} (loop {})", floor, loop);
}

void FloorProgress::EnablePlayObjects() {
  game_->objects->SetEnabled(kBag, true);
  PlaceGameObjects();
}

void FloorProgress::PlaceGameObjects() {
  game_->objects->Relocate(*game_->stages);
  game_->ocho.Place();
}

// The state must never be 0: xorshift maps 0 to 0, and RollF160Event would then fire the same
// sound on each tick of "f160".
std::uint32_t FloorProgress::NextRandom() {
  std::uint32_t x = randomState;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 5;
  randomState = x;
  return x;
}

void FloorProgress::Tick(float seconds) {
  const PlayerController& player = *game_->player;
  // Repeats on every tick while the player is below -70; "ending" and a player not yet spawned are
  // exempt.
  if (!IsCurrentFloor("ending") && player.spawned != 0 && player.body.position.y < -70.0f) {
    game_->objects->SetOchoMode(kOcho, "Kill");
  }
  RollF160Event(seconds);
}

void FloorProgress::RollF160Event(float seconds) {
  if (!IsCurrentFloor("f160")) return;
  // The chance is per tick and fits the tick length: 1 in 108000 at 1/60 s and 1 in 54000 at 1/30
  // s, both about one event in 30 minutes. The limit lies just above 1/60, so a 60 Hz tick takes
  // the first value.
  const double chance = seconds <= 0.016667668f ? 9.259259e-6 : 1.8518518e-5;
  constexpr double kUnit = 1.0 / 4294967296.0;
  const double r = NextRandom() * kUnit;
  if (r >= chance) return;
  const std::uint32_t b = NextRandom();
  // Maps the draw to -1 up to below 1, so its sign picks image or sound about evenly. With b = 27,
  // a positive c shows image 7 (27 % 10) and any other plays sound entry 3 (27 % 8).
  const double c = NextRandom() * kUnit * 2.0 - 1.0;
  if (c > 0.0) {
    const int n = static_cast<int>(b % 10);
    LogInfo("floor: f160 random event: image {}", n);
    game_->fade.SetFrameOption(n, false, false);
  } else {
    const std::uint32_t id = kF160Sounds[b % 8];
    LogInfo("floor: f160 random event: sfx {:#x}", id);
    game_->PlaySoundId(id);
  }
}

}  // namespace hv::game
