// A started session with its player spawned at the origin facing -z and
// looking that way from a 1.6 m eye, and walls for its line checks.
#pragma once

#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "session_fixture.h"
#include "support/game/collision_reference.h"

namespace hv::test {

class ViewTest : public SessionTest {
 protected:
  void SetUp() override {
    Mount();
    session = Started();
    session->player->Spawn(glm::rotate(glm::mat4(1.0f), 3.14159265f, glm::vec3(0.0f, 1.0f, 0.0f)));
    Look(0.0f, 0.0f);
  }
  void Look(float yaw, float pitch) {
    game::PlayerController& p = *session->player;
    p.viewYaw = p.targetYaw = yaw;
    p.viewPitch = p.targetPitch = pitch;
    p.bodyYaw = p.targetBodyYaw = yaw + 3.14159265f;  // the body faces the view
    p.eye = Pivot();
  }
  glm::vec3 Pivot() const { return session->ThirdPersonPivot(); }
  // The line-check mesh made of `triangles`.
  void LineMesh(const std::vector<Triangle>& triangles) {
    lineTriangles = triangles;
    BuildMesh(session->lineCollision, lineTriangles);
  }
  // A square wall 8 m wide across `axis` (0 x, 1 y, 2 z) at `at`, centred on `centre`.
  static void Wall(std::vector<Triangle>& out, int axis, float at, const glm::vec3& centre) {
    glm::vec3 c = centre;
    c[axis] = at;
    glm::vec3 u(0.0f), v(0.0f);
    u[(axis + 1) % 3] = 4.0f;
    v[(axis + 2) % 3] = 4.0f;
    AddQuad(out, c - u - v, c + u - v, c + u + v, c - u + v);
  }

  std::unique_ptr<game::Game> session;
  std::vector<Triangle> lineTriangles;
};

}  // namespace hv::test
