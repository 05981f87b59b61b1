/*
 * Rewrites a parsed stage's models and lights from the current mod set. Edits run first, over all
 * of the stage's contents, each chosen by stage path and then by entity name. Additions follow and
 * go into the main content, so an edit never matches a model added in the same call. An edit
 * reports a line even when it matched nothing.
 */
#include "game/stages/level_edits.h"

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include "mods/modset/mod_set.h"

namespace hv::game {
namespace {

constexpr float kDegrees = 0.017453292f;

glm::vec3 Vec(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

void ApplyEdit(Stage& stage, const mods::LevelEdit& edit, std::vector<std::string>& messages) {
  int count = 0;
  for (const auto& content : stage.contents) {
    if (!edit.model.empty()) {
      auto& models = content->models;
      for (std::size_t i = 0; i < models.size();) {
        StageContent::Model& m = models[i];
        if (!mods::EntityNameMatches(edit.model, m.name)) {
          ++i;
          continue;
        }
        ++count;
        if (edit.hide) {
          // The next model slides into index i, so i stays; stepping on would skip it.
          models.erase(models.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        // The move is applied on the left, in stage axes; turn and scale on the right, in the
        // model's own axes. A model at x 5 with scale 2 and move 1 ends at x 6, doubled about its
        // own origin.
        m.transform = glm::translate(glm::mat4(1.0f), Vec(edit.move)) * m.transform * TurnScaleMatrix(edit.turn, edit.scale);
        if (!edit.collision) m.geomFile.clear();
        // geomFile is untouched here, so a swapped model keeps its old collision unless the edit
        // drops it.
        if (!edit.replace.empty()) m.modelFile = edit.replace;
        ++i;
      }
    }
    if (!edit.light.empty()) {
      for (StageContent::Light& l : content->lights) {
        if (!mods::EntityNameMatches(edit.light, l.name)) continue;
        ++count;
        // Edits of one light combine: off sticks, while tint and brightness multiply, so 0.5 twice
        // gives 0.25.
        l.off = l.off || edit.off;
        l.tint *= Vec(edit.tint);
        l.brightness *= edit.brightness;
      }
    }
  }
  messages.push_back(fmt::format("mods: {} level.json: {} {} in {}: {} matched{}", edit.mod,
                                 edit.model.empty() ? "light" : "model", edit.model.empty() ? edit.light : edit.model,
                                 stage.path, count, count == 0 ? " (check the entity name and the stage)" : ""));
}

}  // namespace

glm::mat4 TurnScaleMatrix(const std::array<float, 3>& turn, const std::array<float, 3>& scale) {
  const glm::mat4 ry = glm::rotate(glm::mat4(1.0f), turn[1] * kDegrees, glm::vec3(0, 1, 0));
  const glm::mat4 rx = glm::rotate(glm::mat4(1.0f), turn[0] * kDegrees, glm::vec3(1, 0, 0));
  const glm::mat4 rz = glm::rotate(glm::mat4(1.0f), turn[2] * kDegrees, glm::vec3(0, 0, 1));
  return ry * rx * rz * glm::scale(glm::mat4(1.0f), Vec(scale));
}

void ApplyLevelEdits(Stage& stage, std::vector<std::string>& messages) {
  const mods::ModSet* set = mods::CurrentModSet();
  if (set == nullptr) return;
  for (const mods::LevelEdit& edit : set->levelEdits) {
    if (mods::StageMatches(edit.stage, stage.path)) ApplyEdit(stage, edit, messages);
  }
  for (const mods::LevelAddition& add : set->levelAdditions) {
    // Without main content the addition is dropped with no report line.
    if (!mods::StageMatches(add.stage, stage.path) || stage.mainContent == nullptr) continue;
    StageContent::Model m;
    m.name = add.name;
    m.modelFile = add.model;
    m.transform = glm::translate(glm::mat4(1.0f), Vec(add.at)) * TurnScaleMatrix(add.turn, add.scale);
    m.color = glm::vec4(1.0f);
    m.collision = add.collision;
    stage.mainContent->models.push_back(std::move(m));
    messages.push_back(fmt::format("mods: {} level.json: {} added to {} at ({:.2f} {:.2f} {:.2f})", add.mod, add.model,
                                   stage.path, add.at[0], add.at[1], add.at[2]));
  }
}

}  // namespace hv::game
