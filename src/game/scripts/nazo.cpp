/*
 * Each riddle has one state word, and everything else is derived from that word. SetCondition
 * turns a named condition into a change of the word or an armed zoom hold. Tick then runs the
 * timed phases, commits holds that lasted long enough and releases those let go. Apply only reads
 * a word and switches the matching assets in the loaded stages, so a word must be written before
 * Apply is called. The hold, the timers and the jingle are shared by all riddles, which is why
 * starting one riddle resets them for the others too.
 */
#include "game/scripts/nazo.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "formats/entity/zelk2.h"
#include "game/stages/stage.h"
#include "game/stages/stage_content.h"

namespace hv::game {

namespace {

// Both tables are indexed by the Puzzle enum, so their order must follow it.
constexpr std::array<const char*, Nazo::kCount> kNames = {"XMark", "Hello", "Peephole", "Photo", "TrueEnd"};
constexpr std::array<std::uint32_t, Nazo::kCount> kSolvedWords = {0x8, 0x200, 0x10, 0x1F8, 0x100};

// Guards both the array indexing and the shift by puzzle in activeMask.
bool Valid(int puzzle) { return puzzle >= 0 && puzzle < Nazo::kCount; }

// The piece name serves as condition name and asset name at once. The bit marks the piece in the
// Photo word and is also the flag of the armed action, by which CommitAction finds the row again.
struct PhotoPiece {
  const char* piece;
  const char* frame;
  std::uint32_t bit;
  int frameIndex;
};
constexpr PhotoPiece kPhotoPieces[] = {{"PhotoNerith", "FrameNerith", 0x8, 0},
                                       {"PhotoTree", "FrameTree", 0x10, 1},
                                       {"PhotoGap", "FrameGap", 0x20, 2},
                                       {"PhotoBath", "FrameBath", 0x40, 3},
                                       {"PhotoStair", "FrameStair", 0x80, 0}};
// The option piece has no row in the table because it is taken without a hold. The five rows give
// 0xF8, and with this bit the sum is kPhotoPieceBits, 0x1F8.
constexpr std::uint32_t kPhotoOptionBit = 0x100;
constexpr int kOptionFrameIndex = 1;

constexpr const char* kHelloLetters[] = {"L1", "E", "H", "L2", "O", "Exclamation"};
constexpr const char* kHellLetters[] = {"HELL_L1", "HELL_E", "HELL_H", "HELL_L2"};

// Seconds on theaterTimer, which starts at the "Peephole" condition. The length limit therefore
// includes the 0.3 s wait before the theater.
constexpr float kTheaterStart = 0.3f;
constexpr float kTheaterLength = 34.0f;

}  // namespace

const char* NazoName(int puzzle) { return Valid(puzzle) ? kNames[static_cast<std::size_t>(puzzle)] : "?"; }

void Nazo::PlaySound(std::uint32_t event, const glm::vec3* position) {
  if (hooks.playSound) hooks.playSound(event, position);
}

void Nazo::Caption(std::uint32_t caption) {
  if (hooks.showCaption) hooks.showCaption(caption);
}

// Entries are appended, and they point into the stage's own data, so ForgetStage has to drop them
// when the stage goes. The Apply calls below reach entities through findStage, so the new stage is
// switched only if that hook already finds it.
void Nazo::Register(Stage& stage) {
  for (const auto& content : stage.contents) {
    if (!content || !content->dataSet) continue;
    const zelk2::DataSetFile& set = *content->dataSet;
    for (const zelk2::Entity& entity : set.entities) {
      if (entity.className != "NazoManageData") continue;
      for (const auto& [key, target] : set.GetEntityMap(entity, "controlAsset")) {
        if (target) assets[key].push_back({stage.id, target});
      }
      LogInfo("nazo: NazoManageData of stage {} ({}) registered", stage.id, stage.name);
    }
  }
  // A zero word means the riddle was never set; its assets then keep the state they were loaded
  // with.
  if (words[kXMark] != 0) {
    Apply(kXMark);
    LogInfo("nazo: XMark state {:#x} applied to the registered stage {}", words[kXMark], stage.id);
  }
  if (words[kPhoto] != 0) {
    Apply(kPhoto);
    LogInfo("nazo: Photo state {:#x} applied to the registered stage {}", words[kPhoto], stage.id);
  }
  const std::string floor = hooks.currentFloor ? hooks.currentFloor() : std::string();
  // Hello is shown again only on these floors and only in states 2, 4 and 0x200. The steps from
  // 0x8 to 0x100 have no branch in Apply, since HelloStep switches their letters one at a time.
  const bool helloFloor = floor == "f070" || floor == "f080" || floor == "f090" || floor == "f100";
  const std::uint32_t hello = words[kHello];
  if (helloFloor && (hello == 2 || hello == 4 || hello == 0x200)) {
    Apply(kHello);
    LogInfo("nazo: Hello state {:#x} applied to the registered stage {}", hello, stage.id);
  }
}

void Nazo::ForgetStage(const Stage& stage) {
  // The name stays in the map even when its list becomes empty, so a found name does not prove
  // that an entity exists.
  for (auto& [name, list] : assets) {
    std::erase_if(list, [&](const AssetEntry& e) { return e.stageId == stage.id; });
  }
}

// One name can stand for several entities in several stages, and all the loaded ones are switched.
// The entity's class decides which switch is meant: visible for FxLocatorData, visible and geom
// together for StaticModel, enable for the rest.
void Nazo::SetAsset(std::string_view name, bool on) {
  const auto it = assets.find(name);
  if (it == assets.end() || !hooks.findStage) return;
  for (const AssetEntry& entry : it->second) {
    Stage* stage = hooks.findStage(entry.stageId);
    // The entity is used only once it is found among the loaded stage's entities.
    if (!stage || !stage->FindContentOfEntity(entry.entity)) continue;
    EntitySwitchRecord& record = stage->EntitySwitches(entry.entity);
    if (entry.entity->className == "FxLocatorData") {
      record.visible = on;
      if (hooks.switchChanged) hooks.switchChanged(1);
    } else if (entry.entity->className == "StaticModel") {
      // Skips the notifications when both switches already have the wanted value, so repeated
      // Apply calls cost little for models.
      if (record.visible == on && record.geom == on) continue;
      record.visible = record.geom = on;
      if (hooks.switchChanged) {
        hooks.switchChanged(1);
        hooks.switchChanged(2);
      }
    } else {
      record.enable = on;
    }
  }
}

void Nazo::Apply(int puzzle) {
  if (!Valid(puzzle)) return;
  // The branches below test the bits in order and the first match wins, so a low bit hides the
  // higher ones.
  const std::uint32_t f = words[static_cast<std::size_t>(puzzle)];
  static constexpr const char* kXMarkRest[] = {"XMarkPic1", "XMarkText", "XMarkText1", "XMarkPicEf"};
  switch (puzzle) {
    case kXMark: {
      int shown = -1;  // 0 init, 1 mark, 2 solved pictures
      if (f & 0x1) {
        shown = 0;
      } else if (f & 0x4) {
        shown = 1;
      } else if (f & 0x8) {
        shown = 2;
      }
      // A word such as 0 or 2 names no picture state, and the assets are left as they are.
      if (shown < 0) return;
      SetAsset("XMarkInit", shown == 0);
      SetAsset("XMark", shown == 1);
      for (const char* name : kXMarkRest) SetAsset(name, shown == 2);
      return;
    }
    case kPeephole:
      // The two sounds play on each call, also when SetSolved or RestorePeephole calls this for a
      // riddle finished earlier.
      SetAsset("HoleText", (f & 0x10) != 0);
      PlaySound(0x3810E4B6);
      PlaySound(0xF7F83992);
      return;
    case kTrueEnd:
      if (f & 0x1) PlaySound(0x8FEA05E0);
      return;
    case kHello:
      if (f & 0x1) {
        SetHelloAssets(false, false, false);
      } else if (f & 0x2) {
        SetHelloAssets(false, false, true);
      } else if (f & 0x4) {
        SetHelloAssets(true, false, true);
      } else if (f & 0x200) {
        SetHelloAssets(false, true, true);
      }
      return;
    case kPhoto:
      ApplyPhoto(f);
      return;
    default:
      return;
  }
}

void Nazo::SetHelloAssets(bool letters, bool hellLetters, bool ican) {
  for (const char* name : kHelloLetters) SetAsset(name, letters);
  for (const char* name : kHellLetters) SetAsset(name, hellLetters);
  SetAsset("HELL_Ican", ican);
}

// The three low bits choose the layout and are tested before the piece bits, because a riddle in
// play carries both. With 0x2C (0x4, 0x8 and 0x20), PhotoNerith and PhotoGap are hidden and their
// frames filled, while the other three pieces still lie in the scene.
void Nazo::ApplyPhoto(std::uint32_t f) {
  if (f & 0x1) {
    SetAsset("FrameWall", true);
    SetAsset("FrameGround", false);
    for (const PhotoPiece& row : kPhotoPieces) SetAsset(row.piece, false);
  } else if (f & 0x2) {
    SetAsset("FrameWall", false);
    SetAsset("FrameGround", true);
    for (const PhotoPiece& row : kPhotoPieces) SetAsset(row.piece, false);
  } else if (f & 0x4) {
    SetAsset("FrameWall", true);
    SetAsset("FrameGround", false);
    for (const PhotoPiece& row : kPhotoPieces) {
      SetAsset(row.piece, (f & row.bit) == 0);
      SetAsset(row.frame, (f & row.bit) != 0);
    }
    SetAsset("FrameOption", (f & kPhotoOptionBit) != 0);
  } else if (f & Nazo::kPhotoPieceBits) {
    SetAsset("FrameWall", true);
    SetAsset("FrameGround", false);
    for (const PhotoPiece& row : kPhotoPieces) {
      SetAsset(row.piece, false);
      SetAsset(row.frame, true);
    }
    SetAsset("FrameOption", true);
  }
}

// Starts a riddle unless it is already cleared. Only the word and the active bit change; the
// assets stay as they are until Apply is called.
void Nazo::Activate(int puzzle) {
  if (!Valid(puzzle)) return;
  const auto p = static_cast<std::size_t>(puzzle);
  if (puzzle == kPeephole) peepholeTargetFound = false;
  if (cleared[p]) return;
  if (puzzle == kPeephole || puzzle == kTrueEnd) {
    words[p] = 1;
  } else if (puzzle == kPhoto) {
    // Only the low three state bits are replaced: 0x2A becomes 0x28 | 0x4 = 0x2C, so the pieces
    // 0x8 and 0x20 are kept.
    words[p] = (words[p] & ~7u) | 4u;  // the collected pieces stay
  } else {
    words[p] = 4;
  }
  activeMask |= 1u << puzzle;
  // These fields are shared, so a hold armed for another riddle and a jingle still waiting are
  // dropped here.
  actionHoldTime = trueEndTimer = theaterTimer = 0.0f;
  jinglePending = actionArmed = false;
  if (puzzle == kTrueEnd) trueEndSteps = 0;
  LogInfo("nazo: {} active (word {:#x})", NazoName(puzzle), words[p]);
}

// The word 1 is also the first running phase of TrueEnd, so only the active bit tells the two
// apart. Writing the whole word drops collected photo pieces as well.
void Nazo::Deactivate(int puzzle) {
  if (!Valid(puzzle)) return;
  activeMask &= ~(1u << puzzle);
  words[static_cast<std::size_t>(puzzle)] = 1;
}

void Nazo::Prepare(int puzzle) {
  if (!Valid(puzzle)) return;
  // Replaces the whole word but leaves the active bit and the cleared flag alone. For Photo, 2 is
  // the layout with the frame on the ground.
  words[static_cast<std::size_t>(puzzle)] = (puzzle == kHello || puzzle == kPhoto) ? 2 : 0;
}

void Nazo::SetSolved(int puzzle) {
  if (!Valid(puzzle)) return;
  const auto p = static_cast<std::size_t>(puzzle);
  // Apply reads the word, so the solved value has to be stored first. Clear is skipped for a
  // riddle cleared before, which keeps the jingle and the messages from repeating.
  words[p] = kSolvedWords[p];
  Apply(puzzle);
  if (!cleared[p]) Clear(puzzle);
}

// Marks the riddle and announces it, but leaves the active bit to the caller; the tick methods
// drop it right after this call so that they do not clear again.
void Nazo::Clear(int puzzle) {
  if (!Valid(puzzle)) return;
  cleared[static_cast<std::size_t>(puzzle)] = true;
  LogInfo("nazo: {} cleared", NazoName(puzzle));
  if (hooks.ghostToNone) hooks.ghostToNone();
  if (hooks.currentFloor && hooks.currentFloor() == "f050" && hooks.sendMessage) hooks.sendMessage("Clearf050");
  // The jingle follows 3 s later in Tick. A second clear within that time restarts the wait, and
  // only one jingle plays.
  jinglePending = true;
  jingleTimer = 0.0f;
}

void Nazo::ResetPuzzle(int puzzle) {
  if (!Valid(puzzle)) return;
  const auto p = static_cast<std::size_t>(puzzle);
  if (puzzle == kPeephole) peepholeTargetFound = false;
  // Zero is the unset value that DeactivateUnset looks for, unlike the 1 that Deactivate writes.
  words[p] = 0;
  cleared[p] = false;
  activeMask &= ~(1u << puzzle);
  actionHoldTime = trueEndTimer = theaterTimer = 0.0f;
}

void Nazo::ResetAll() {
  for (int p = 0; p < kCount; ++p) ResetPuzzle(p);
  jinglePending = false;
  LogInfo("nazo: all states reset");
}

// Hooks, registered assets and the abort count are kept, so stages registered earlier can still be
// switched afterwards.
void Nazo::Init() {
  ResetAll();
  jingleTimer = 0.0f;
  overlayFrames = overlayTicks = 0;
  actionState = 0;
  actionFlag = 0;
  trueEndSteps = 0;
  overlayRemovalPending = jackHeard = false;
  theaterPlayingId = 0;
  viewPosition = lastConditionPosition = glm::vec3(0.0f);
}

void Nazo::DeactivateUnset() {
  LogInfo("nazo: unset puzzles deactivated as a boot leaves them");
  for (int p = 0; p < kCount; ++p) {
    // Only zero words become 1. A word set by Prepare, such as 2 for Hello, stays as it is.
    if (words[static_cast<std::size_t>(p)] == 0) Deactivate(p);
  }
}

void Nazo::ArmAction(int state, std::uint32_t flag) {
  // The first armed action wins until it is released or committed. Without this, a condition
  // raised again during the hold would restart its time.
  if (actionArmed) return;
  actionArmed = true;
  actionState = state;
  actionFlag = flag;
  actionHoldTime = 0.0f;
  LogInfo("nazo: action armed (state {}, flag {:#x})", state, flag);
}

// Most branches only write the word or arm a hold; the visible result and the clearing follow in
// Tick. The references let a branch write straight into words.
void Nazo::SetCondition(std::string_view name, const glm::vec3& position) {
  lastConditionPosition = position;
  std::uint32_t& xmark = words[kXMark];
  std::uint32_t& hello = words[kHello];
  std::uint32_t& hole = words[kPeephole];
  std::uint32_t& photo = words[kPhoto];
  const std::uint32_t end = words[kTrueEnd];
  for (const PhotoPiece& row : kPhotoPieces) {
    if (name != row.piece) continue;
    // A collected piece does not arm again. The return below applies even when nothing was armed,
    // since a piece name matches no later branch.
    if (Active(kPhoto) && (photo & row.bit) == 0) ArmAction(3, row.bit);
    return;
  }
  if (name == "XMark") {
    // Tick looks for exactly this value, then applies and clears the riddle.
    if (Active(kXMark)) xmark = 8;
  } else if (name == "XMarkTerop") {
    // The caption needs only the solved bit and not the active one, because the riddle is inactive
    // once it is solved.
    if (xmark & 0x8) Caption(0x4AF4F3D4);
  } else if (name == "Hello") {
    const glm::vec3 feet = hooks.playerPosition ? hooks.playerPosition() : glm::vec3(0.0f);
    const glm::vec3 eye = hooks.cameraPosition ? hooks.cameraPosition() : glm::vec3(0.0f);
    LogInfo("nazo: Hello condition (active {}, word {:#x}) feet ({:.2f} {:.2f} {:.2f}) camera ({:.2f} {:.2f} {:.2f}) "
            "target ({:.2f} {:.2f} {:.2f})",
            Active(kHello) ? 1 : 0, hello, feet.x, feet.y, feet.z, eye.x, eye.y, eye.z, position.x, position.y,
            position.z);
    if (Active(kHello)) HelloStep();
  } else if (name == "PhotoOption") {
    if (Active(kPhoto) && (photo & kPhotoOptionBit) == 0) TakePhotoOption();
  } else if (name == "EndJack") {
    // Accepts the word once, in the first phase: bit 0x1 must be set and 0x4 still clear. A word
    // of 0x3 becomes 0x7, which TrueEndTick takes as complete.
    if (Active(kTrueEnd) && (words[kTrueEnd] & 0x5) == 0x1) {
      words[kTrueEnd] |= 0x4;
      PlaySound(0xBA6F9BBE);
      LogInfo("nazo: TrueEnd heard Jack (word {:#x})", words[kTrueEnd]);
    }
  } else if (name == "Hell") {
    // Counts only once all four letters are swapped, at 0x40 or one step later at 0x80. At 0x100
    // the letters are gone and the condition has no effect.
    if (Active(kHello) && (hello == 0x40 || hello == 0x80)) hello = 0x200;
  } else if (name == "HelloTerop") {
    if (hello & 0x200) Caption(0x4FA7C4BD);
  } else if (name == "Peephole") {
    // Bit 0x4 starts the short wait in PeepholeTick. Action 2 only follows the hold: CommitAction
    // has no branch for it, and the theater ends by its own sound or timer.
    if (Active(kPeephole) && (hole & 0x4) == 0) {
      hole |= 0x4;
      theaterTimer = 0.0f;
      ArmAction(2, 0);
    }
  } else if (name == "HoleTerop") {
    if (hole & 0x10) Caption(0xF124B2D3);
  } else if (name == "PhotoPrepare") {
    if ((photo & 0x2) == 0) {
      photo = 2;
      Apply(kPhoto);
    }
  } else if (name == "PhotoWallTerop") {
    // Bit 0x2 means the frame is on the ground, so for a given word exactly one of this condition
    // and the next shows the shared caption.
    if ((photo & 0x2) == 0) Caption(0xCE86DEBA);
  } else if (name == "PhotoGroundTerop") {
    if (photo & 0x2) Caption(0xCE86DEBA);
  } else if (name == "EndPhone") {
    // The phone can be answered only while it rings, with 0x80 set and 0x100 clear, and it takes
    // the 2 s hold.
    if (Active(kTrueEnd) && (end & 0x180) == 0x80) ArmAction(4, 0x100);
  } else {
    LogDebug("nazo: condition {} ignored", name);
  }
}

void Nazo::Heard(std::string_view word) {
  LogInfo("nazo: heard '{}' (TrueEnd word {:#x})", word, words[kTrueEnd]);
  // Only these two spellings match. The flag is used up at the end of the next Tick, whether or
  // not TrueEnd is then listening for it.
  if (word == "jack" || word == "Jack") jackHeard = true;
}

void Nazo::VoiceOn() {
  if (!voiceOn) LogInfo("nazo: voice recognition on");
  voiceOn = true;
  // The hook is called on each request, even if voice was already on; only the log line is limited
  // to changes.
  if (hooks.voiceWanted) hooks.voiceWanted(true);
}

void Nazo::VoiceOff() {
  if (voiceOn) LogInfo("nazo: voice recognition off");
  voiceOn = false;
  if (hooks.voiceWanted) hooks.voiceWanted(false);
}

void Nazo::ResetVoice() {
  VoiceOff();
  jackHeard = false;
}

void Nazo::Tick(float dt) {
  // Checked before PeepholeTick, so a removal requested there waits at least until the next tick.
  // It then waits on for a tick that is also a game frame.
  if (overlayRemovalPending) {
    ++overlayTicks;
    if (hooks.gameFrame && hooks.gameFrame()) RemoveOverlay();
  }
  if (Active(kXMark) && words[kXMark] == 8) {
    Apply(kXMark);
    // The mark has just been switched off, but its position is still found, because AssetPosition
    // does not look at the switches.
    PlaySoundAtAsset(0xA5FDFC86, "XMark");
    Clear(kXMark);
    activeMask &= ~(1u << kXMark);
  }
  if (Active(kHello) && words[kHello] == 0x200) {
    Apply(kHello);
    PlaySound(0x5252493F);
    Clear(kHello);
    activeMask &= ~(1u << kHello);
  }
  PeepholeTick(dt);
  if ((words[kPhoto] & Nazo::kPhotoPieceBits) == Nazo::kPhotoPieceBits) {
    if (hooks.markReached) hooks.markReached("photo:complete");
    if (Active(kPhoto) && words[kPhoto] == Nazo::kPhotoPieceBits) {
      Clear(kPhoto);
      activeMask &= ~(1u << kPhoto);
    }
  }
  // Runs before the hold is handled, so a phone answered below is cleared by the following tick.
  TrueEndTick(dt);
  if (jinglePending) {
    jingleTimer += dt;
    if (jingleTimer >= 3.0f) {
      PlaySound(0xF27DAC95);
      jinglePending = false;
    }
  }
  if (actionArmed) {
    actionHoldTime += dt;
    const float needed = actionState == 2 ? 34.0f : 2.0f;
    const bool held = hooks.zoomHeld && hooks.zoomHeld();
    // Release is tested before the duration, so letting go in the very tick that would complete
    // the hold loses it. An unset zoomHeld hook counts as released.
    if (!held) {
      actionArmed = false;
      LogInfo("nazo: action released after {:.2f} s, before the {:.0f} s hold (state {}, flag {:#x})",
              actionHoldTime, needed, actionState, actionFlag);
    } else if (actionHoldTime > needed) {
      LogInfo("nazo: action held {:.2f} s, committed (state {}, flag {:#x})", actionHoldTime, actionState,
              actionFlag);
      CommitAction(actionState);
      actionArmed = false;
    }
  }
  // Handled last, so a heard word takes effect in TrueEndTick one tick later. The condition has no
  // place of its own, and the origin becomes lastConditionPosition.
  if (jackHeard) {
    jackHeard = false;
    SetCondition("EndJack", glm::vec3(0.0f));
  }
}

void Nazo::PlaySoundAtAsset(std::uint32_t event, std::string_view asset) {
  glm::vec3 at;
  const bool found = AssetPosition(asset, at);
  // Without a loaded entity the sound still plays, just without a position.
  PlaySound(event, found ? &at : nullptr);
}

// State 3 finds the piece by actionFlag: flag 0x20 hides PhotoGap, fills FrameGap and turns a word
// of 0x4 into 0x24. Other states than 3 and 4 do nothing here.
void Nazo::CommitAction(int state) {
  if (state == 3) {
    for (const PhotoPiece& row : kPhotoPieces) {
      if (row.bit != actionFlag) continue;
      SetAsset(row.piece, false);
      SetAsset(row.frame, true);
      if (hooks.showFrame) hooks.showFrame(row.frameIndex);
      PlaySound(0xE4B855B2);
      words[kPhoto] |= row.bit;
      if (hooks.markReached) hooks.markReached(std::string("photo:") + row.piece);
      LogInfo("nazo: photo piece {} collected (word {:#x})", row.piece, words[kPhoto]);
      return;
    }
  } else if (state == 4) {
    PlaySound(0x8FEA05E0);
    PlaySoundAtAsset(0x80C17CFC, "Phone");
    // Replaces the whole word, ending the ringing phase; TrueEndTick clears the riddle when it
    // sees this value.
    words[kTrueEnd] = 0x100;
    LogInfo("nazo: phone answered");
  }
}

void Nazo::TakePhotoOption() {
  words[kPhoto] |= kPhotoOptionBit;
  if (hooks.markReached) hooks.markReached("photo:PhotoOption");
  SetAsset("FrameOption", true);
  if (hooks.showFrame) hooks.showFrame(kOptionFrameIndex);
  PlaySound(0xE4B855B2);
}

// Each "Hello" condition moves one step and doubles the word. From 0x4, four steps swap L1, E, H
// and L2 for their HELL forms and reach 0x40, where "Hell" can finish the riddle; the sixth step
// reaches 0x100.
void Nazo::HelloStep() {
  std::uint32_t& word = words[kHello];
  switch (word) {
    case 0x4:
      SetAsset("L1", false);
      SetAsset("HELL_L1", true);
      word = 0x8;
      break;
    case 0x8:
      SetAsset("E", false);
      SetAsset("HELL_E", true);
      word = 0x10;
      break;
    case 0x10:
      SetAsset("H", false);
      SetAsset("HELL_H", true);
      word = 0x20;
      break;
    case 0x20:
      SetAsset("L2", false);
      SetAsset("HELL_L2", true);
      word = 0x40;
      break;
    // A step without visible change: the riddle can still be finished at 0x80, but one more step
    // takes the letters away.
    case 0x40:
      word = 0x80;
      break;
    case 0x80:
      // The four plain letters went off in earlier steps, so switching these off leaves no letter
      // of either form.
      for (const char* name : {"O", "Exclamation", "HELL_L1", "HELL_E", "HELL_H", "HELL_L2"}) SetAsset(name, false);
      word = 0x100;
      break;
    default:
      break;
  }
  LogInfo("nazo: Hello step -> {:#x}", word);
}

void Nazo::PeepholeTick(float dt) {
  if (!Active(kPeephole)) return;
  std::uint32_t& word = words[kPeephole];
  // Bit 0x4 means the wait has begun and 0x8 that the theater runs; the timer covers both.
  if (word & 0xC) theaterTimer += dt;
  if ((word & 0x8) && theaterTimer > kTheaterStart) {
    // With a playing id the theater ends when the sound stops, or after 34 s at the latest.
    // Without an id only the time decides. An unset soundPlaying hook counts as a stopped sound.
    const bool over = theaterPlayingId != 0
                          ? !(hooks.soundPlaying && hooks.soundPlaying(theaterPlayingId)) || theaterTimer > kTheaterLength
                          : theaterTimer > kTheaterLength;
    if (over) word = 0x10;
  } else if ((word & 0xC) == 0x4 && theaterTimer > kTheaterStart) {
    peepholeTargetFound = false;
    // The word goes from 0x5 to 0xD, or from 0x4 to 0xC after an abort. The end test sits in the
    // branch above, so the theater lasts at least until the next tick.
    word |= 0x8;
    if (hooks.setOverlay) hooks.setOverlay("holl_002_alp");
    if (hooks.mirrorBit) hooks.mirrorBit(1, true);
    if (hooks.holdOverlay) hooks.holdOverlay(false);
    PlaySound(0xDFBA4D10);
    theaterPlayingId = hooks.playNamedSound ? hooks.playNamedSound("Play_Peephole_Theater") : 0;
    glm::vec3 at;
    peepholeTargetFound = AssetPosition("Peephole", at);
    viewPosition = hooks.cameraPosition ? hooks.cameraPosition() : glm::vec3(0.0f);
    LogInfo("nazo: peephole theater started, view from ({:.2f} {:.2f} {:.2f}){}", viewPosition.x, viewPosition.y,
            viewPosition.z, peepholeTargetFound ? "" : " (no Peephole asset)");
  }
  // Reached in the same tick that wrote 0x10. Dropping the active bit makes this block run once.
  if (word & 0x10) {
    Apply(kPeephole);
    Clear(kPeephole);
    activeMask &= ~(1u << kPeephole);
    if (hooks.sendMessage) hooks.sendMessage("f110_GoNextFloor");
    overlayRemovalPending = true;
    overlayTicks = overlayFrames = 0;
    LogInfo("nazo: peephole finished ({} aborts before)", peepholeAborts);
  }
}

// Does nothing for an inactive or finished peephole, but also acts when the theater has not begun.
void Nazo::AbortPeephole() {
  std::uint32_t& word = words[kPeephole];
  if (!Active(kPeephole) || (word & 0x10) != 0) return;
  const bool running = (word & 0x8) != 0;
  peepholeTargetFound = false;
  if (hooks.mirrorBit) hooks.mirrorBit(1, false);
  if (hooks.holdOverlay) hooks.holdOverlay(true);
  // The active bit stays set, so the next "Peephole" condition finds 0x4 clear and starts over
  // without a new Activate.
  word = 0;
  cleared[kPeephole] = false;
  theaterTimer = jingleTimer = actionHoldTime = trueEndTimer = 0.0f;
  actionState = 0;
  actionFlag = 0;
  trueEndSteps = 0;
  jinglePending = actionArmed = false;
  overlayRemovalPending = true;
  overlayTicks = overlayFrames = 0;
  PlaySound(0x3810E4B6);
  PlaySound(0xF7F83992);
  ++peepholeAborts;
  if (running) LogInfo("nazo: peephole aborted (zoom released during the theater)");
}

void Nazo::RemoveOverlay() {
  ++overlayFrames;
  LogInfo("nazo: peephole overlay removed next game frame ({} ticks after abort/clear)", overlayTicks);
  if (hooks.setOverlay) hooks.setOverlay("");
  if (hooks.mirrorBit) hooks.mirrorBit(1, false);
  overlayRemovalPending = false;
}

// Needs this stage registered first, because it looks for the stage's own "HoleText" entry. The
// stage must also hold an entity named like the message sent below.
void Nazo::RestorePeephole(Stage& stage) {
  if (!cleared[kPeephole] || !hooks.currentFloor || hooks.currentFloor() != "f110") return;
  bool named = false;
  for (const auto& content : stage.contents) {
    if (!content || !content->dataSet) continue;
    for (const zelk2::Entity& entity : content->dataSet->entities) {
      if (content->dataSet->EntityName(entity) == "f110_GoNextFloor") {
        named = true;
        break;
      }
    }
    if (named) break;
  }
  if (!named) return;
  const auto it = assets.find("HoleText");
  if (it == assets.end() ||
      std::none_of(it->second.begin(), it->second.end(), [&](const AssetEntry& e) { return e.stageId == stage.id; }))
    return;
  Apply(kPeephole);
  if (hooks.sendMessage) hooks.sendMessage("f110_GoNextFloor");
  LogInfo("nazo: restored completed peephole in stage {} ({})", stage.id, stage.name);
}

// The word moves from 0x1 through 0x8, 0x10 and 0x40 to 0x80, where the phone rings, and a held
// answer makes it 0x100. Moving too early leads to 0x20, which no branch here leaves.
void Nazo::TrueEndTick(float dt) {
  if (!Active(kTrueEnd)) return;
  std::uint32_t& word = words[kTrueEnd];
  trueEndTimer += dt;
  const bool still = hooks.playerStill && hooks.playerStill();
  if (word & 0x1) {
    if (still) {
      // Steps are judged when the player stops, and the count must be exactly ten. After eleven
      // steps the stop fails the test and the count restarts from zero.
      if ((word & 0x2) == 0 && trueEndSteps == 10) {
        word |= 0x2;
        PlaySound(0xBA6F9BBE);
        LogInfo("nazo: TrueEnd ten steps");
      }
      trueEndSteps = 0;
    }
    // Ten steps (0x2) and the heard word (0x4) may come in either order; both must be set.
    if ((word & 0x6) == 0x6) {
      word = 0x8;
      trueEndTimer = 0.0f;
      LogInfo("nazo: TrueEnd phase 2");
    }
  } else if (word == 0x8) {
    if (trueEndTimer >= 10.0f) {
      PlaySound(0x8D85EE16);
      word = 0x10;
      trueEndTimer = 0.0f;
    }
  } else if (word == 0x10) {
    // Moving before 15 s fails, and an unset playerStill hook counts as moving. From 15 s on,
    // moving no longer fails, but success waits until the player stands still.
    if (!still && trueEndTimer < 15.0f) {
      PlaySound(0xDE941744);
      word = 0x20;
      LogInfo("nazo: TrueEnd failed (moved)");
    } else if (still && trueEndTimer >= 15.0f) {
      PlaySound(0xDE941744);
      PlaySound(0xBA6F9BBE);
      word = 0x40;
      trueEndTimer = 0.0f;
    }
  } else if (word == 0x40) {
    if (trueEndTimer > 3.0f) {
      PlaySoundAtAsset(0x70FEA2B2, "Phone");
      word = 0x80;
      LogInfo("nazo: TrueEnd phone ringing");
    }
  } else if (word == 0x100) {
    Clear(kTrueEnd);
    activeMask &= ~(1u << kTrueEnd);
  }
}

// Takes the first entry whose stage is loaded and replaces it only with one from the "current"
// stage, where the search stops. On false, out is left untouched.
bool Nazo::AssetWorld(std::string_view name, glm::mat4& out) const {
  const auto it = assets.find(name);
  if (it == assets.end() || !hooks.findStage) return false;
  const AssetEntry* chosen = nullptr;
  Stage* chosenStage = nullptr;
  const StageContent* chosenContent = nullptr;
  for (const AssetEntry& entry : it->second) {
    Stage* stage = hooks.findStage(entry.stageId);
    const StageContent* content = stage ? stage->FindContentOfEntity(entry.entity) : nullptr;
    if (!content) continue;
    if (!chosen || (stage->label == "current" && chosenStage->label != "current")) {
      chosen = &entry;
      chosenStage = stage;
      chosenContent = content;
      if (stage->label == "current") break;
    }
  }
  if (!chosen) return false;
  // The data set gives the transform within the stage; the placement on the left then moves it to
  // where the stage stands.
  out = chosenStage->placement * chosenContent->dataSet->WorldTransform(*chosen->entity);
  return true;
}

bool Nazo::AssetPosition(std::string_view name, glm::vec3& out) const {
  glm::mat4 world;
  if (!AssetWorld(name, world)) return false;
  // The fourth column of the matrix holds the translation.
  out = glm::vec3(world[3]);
  return true;
}

bool Nazo::PeepholeView(glm::mat4& out) const { return AssetWorld("Peephole", out); }

bool Nazo::PeepholeTheaterRuns() const { return Active(kPeephole) && (words[kPeephole] & 0x8u) != 0; }

void Nazo::CountStep() {
  if (Active(kTrueEnd) && (words[kTrueEnd] & 0x1u) != 0) ++trueEndSteps;
}

std::string Nazo::DebugLine() const {
  std::string line = fmt::format("active {:#x} armed {} state {} flag {:#x} steps {} hide {} voice {} jack {} words",
                                 activeMask, actionArmed, actionState, actionFlag, trueEndSteps, overlayFrames,
                                 voiceOn, jackHeard);
  for (int p = 0; p < kCount; ++p) {
    // Prints each word with its cleared flag in Puzzle order, for example 0x2c/false.
    line += fmt::format(" {:#x}/{}", words[static_cast<std::size_t>(p)], cleared[static_cast<std::size_t>(p)]);
  }
  return line;
}

}  // namespace hv::game
