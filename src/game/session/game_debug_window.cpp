// The "Game" developer window: a read-out of the running session drawn every
// frame from its state, with three buttons that push the game on.
#include <array>

#include <imgui.h>

#include "game/cutscenes/demo_player.h"
#include "game/scripts/game_objects.h"
#include "game/scripts/nazo.h"
#include "game/session/floor_progress.h"
#include "game/session/game.h"
#include "game/session/game_steps.h"
#include "game/stages/pad_locks.h"
#include "game/stages/player_controller.h"
#include "game/stages/stage.h"
#include "game/stages/stage_manager.h"

namespace hv::game {

namespace {

// The order matters: the position here is also the index into the puzzles' cleared flags and
// words, and the bit number in activeMask.
constexpr std::array<const char*, 5> kPuzzleNames = {"XMark", "Hello", "Peephole", "Photo", "TrueEnd"};

// The floor at the current index; "-" for an index outside the list (before
// the first floor is set, or past the last).
const char* FloorNameAt(const FloorProgress& floors) {
  if (floors.index < 0 || static_cast<std::size_t>(floors.index) >= floors.floors.size()) return "-";
  // The pointer belongs to the floor list, so it is for immediate use and not for keeping.
  return floors.floors[static_cast<std::size_t>(floors.index)].c_str();
}

}  // namespace

// Draws one frame of the window. Each part of the session may not exist yet, so its pointer is
// tested before its block is drawn.
void Game::DrawDebugWindow() {
  if (!ImGui::Begin("Game")) {
    // ImGui wants End after every Begin, even when Begin returns false for a collapsed window.
    ImGui::End();
    return;
  }
  if (steps) ImGui::Text("step %d (requested %d)", steps->currentStep, steps->requestedStep);
  if (floors) {
    ImGui::Text("floor %s (index %d) loop %d, save floor %s", FloorNameAt(*floors), floors->index, floors->loop,
                floors->saveFloor.c_str());
  }
  if (player) {
    const glm::vec3 feet = player->body.position;
    ImGui::Text("feet %.2f %.2f %.2f yaw %.2f pitch %.2f grounded %d", feet.x, feet.y, feet.z, player->viewYaw,
                player->viewPitch, static_cast<int>(player->body.grounded));
    const std::string locks = PlayerLockText(player->padLocks);
    ImGui::Text("locks: %s handy light %s zoom %.2f %s", locks.c_str(), player->handyLightEnabled ? "on" : "off",
                player->zoom, player->standing ? "standing" : "walking");
  }
  ImGui::Text("fade %.2f state %d, lut %s, blur %d, mirror %d", fade.current[3], fade.mode,
              fade.colorCorrectionTable.c_str(), fade.blurOn ? 1 : 0, fade.mirror ? 1 : 0);

  // The header is called before the pointer is tested, so it stays visible when there are no
  // stages; the other sections do the same.
  if (ImGui::CollapsingHeader("Stages", ImGuiTreeNodeFlags_DefaultOpen) && stages) {
    for (const auto& [label, stage] : stages->stages) {
      ImGui::Text("%s: id %u %s %s", label.c_str(), stage->id, stage->active ? "active" : "inactive",
                  stage->name.c_str());
    }
  }
  if (ImGui::CollapsingHeader("Demos", ImGuiTreeNodeFlags_DefaultOpen) && demos) {
    for (const auto& demo : demos->demos) {
      // Frames are divided by the demo frame rate to show seconds played and total seconds.
      ImGui::Text("%s %.2f / %.2f", demo->name.c_str(), demo->frame / kDemoFrameRate,
                  static_cast<double>(demo->frameCount) / kDemoFrameRate);
    }
    // Placed after the loop, so whatever skipping does to the list cannot disturb the walk over
    // it.
    if (ImGui::Button("skip demos")) demos->Skip("");
  }
  if (ImGui::CollapsingHeader("Nazo") && puzzles) {
    for (std::size_t i = 0; i < kPuzzleNames.size(); ++i) {
      // 2 is cleared, 1 active, 0 neither, and cleared wins over active. The shift binds before
      // the mask: with activeMask 5, puzzles 0 and 2 read as active.
      const int state = puzzles->cleared[i] ? 2 : (puzzles->activeMask >> i & 1u) ? 1 : 0;
      ImGui::Text("%s: %d word %#x", kPuzzleNames[i], state, puzzles->words[i]);
    }
  }
  if (ImGui::CollapsingHeader("Gimmicks") && objects) {
    for (const GimmickRecord& record : objects->records) {
      ImGui::Text("%s: %s %s logic %s motion %s", record.name.c_str(), record.enabled ? "on" : "off",
                  record.placed ? "placed" : "-", record.logicStateName.c_str(), record.motionKey.c_str());
    }
  }
  // The button is drawn even without floors; a click then does nothing. The same goes for the one
  // below and its steps.
  if (ImGui::Button("next floor") && floors) floors->GoNextFloor(true);
  ImGui::SameLine();
  if (ImGui::Button("game over") && steps) steps->SetStep(16);
  ImGui::End();
}

}  // namespace hv::game
