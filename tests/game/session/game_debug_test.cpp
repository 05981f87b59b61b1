/*
 * Runs the debug functions against a started session whose collision, materials and stages the
 * tests fill in by hand. The fixture puts the player at the origin and sends output to a scratch
 * folder, so distances and dump texts are predictable. Calls go in either as Lua chunks or
 * directly to DumpCollision. Results are read from a log capture opened before the call and, for
 * dumps, from the file's bytes.
 */
#include "game/session/game_debug.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "session_fixture.h"

namespace hv::test {
namespace {

using game::CollisionMesh;

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

class DebugTest : public SessionTest {
 protected:
  void SetUp() override {
    Mount();
    session = Started();
    session->outputFolder = out_.path();
    // Wall measures its distance from the origin, so a ray length equals that distance only while
    // the player stands here.
    session->player->body.position = glm::vec3(0.0f);
  }
  void Run(const std::string& code) { EXPECT_TRUE(session->scripts->Lua().RunChunk(Bytes(code), "debug.lua")); }
  // A square wall across the player's facing, `distance` ahead, from `bottom` to 3 m high.
  std::vector<CollisionMesh::Triangle> Wall(float distance, float bottom) const {
    const glm::vec3 f = session->player->FlatForward();
    // Horizontal and at right angles to the facing: f = (0, 0, -1) gives side (1, 0, 0). The
    // corners lie 2 m to either side, so the whole wall keeps the same distance along f.
    const glm::vec3 side(-f.z, 0.0f, f.x);
    const glm::vec3 c = f * distance;
    const glm::vec3 a = c - side * 2.0f + glm::vec3(0, bottom, 0), b = c + side * 2.0f + glm::vec3(0, bottom, 0);
    const glm::vec3 d = c - side * 2.0f + glm::vec3(0, 3, 0), e = c + side * 2.0f + glm::vec3(0, 3, 0);
    const glm::vec3 n = -f;
    // The two triangles share the diagonal from a (bottom) to e (top), and their normal points
    // back at the player.
    return {{.p0 = a, .p1 = b, .p2 = e, .normal = n}, {.p0 = a, .p1 = e, .p2 = d, .normal = n}};
  }
  // Replaces the whole walk collision, so a second call in one test leaves nothing of the first.
  // The grid is built last, once the triangles are in the mesh.
  void Collide(const std::vector<std::pair<std::string, std::vector<CollisionMesh::Triangle>>>& pieces) {
    CollisionMesh& mesh = session->walkCollision;
    mesh.Clear();
    std::vector<CollisionMesh::TriangleList> lists;
    // Bound by reference because each list keeps a pointer to the caller's triangles; a copy would
    // be gone before AppendTriangleLists reads it.
    for (const auto& [name, triangles] : pieces) lists.push_back({&triangles, mesh.AddSurface(name)});
    mesh.AppendTriangleLists(lists);
    mesh.BuildGrid();
  }

  ScratchDir out_;
  std::unique_ptr<game::Game> session;
};

TEST_F(DebugTest, RaycastCastsFromTheHeightGivenOrOneMetre) {
  const auto wall = Wall(3.0f, 0.5f);  // the feet pass below it
  Collide({{"hall|wall", wall}});
  struct Case {
    std::string call, line;
  };
  // The wall spans 0.5 m to 3 m. A ray at 1 m, which is also the default height, hits it, while
  // one at 0 passes underneath.
  const Case cases[] = {
      {"HvDebug.Raycast()", "raycast: 3.00 m, owner hall|wall, normal"},
      {"HvDebug.Raycast(1)", "raycast: 3.00 m, owner hall|wall, normal"},
      {"HvDebug.Raycast(0)", "raycast: no hit"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    Run(c.call);
    EXPECT_TRUE(log.Contains(c.line)) << c.call << "\n" << log.Text();
  }
  // This wall reaches down to the floor, so the miss comes from its 6 m distance and not from the
  // ray's height.
  const auto far = Wall(6.0f, 0.0f);
  Collide({{"hall|far", far}});
  LogCapture log;
  Run("HvDebug.Raycast()");
  EXPECT_TRUE(log.Contains("raycast: no hit"));
}

TEST_F(DebugTest, DumpCollisionWritesTheGoldenText) {
  const std::vector<CollisionMesh::Triangle> on = {{.p0 = {0, 0, 0}, .p1 = {1, 0, 0}, .p2 = {0, 0, 1.5f}}};
  const std::vector<CollisionMesh::Triangle> off = {{.p0 = {5, 0, 0}, .p1 = {6, 0, 0}, .p2 = {5, 0, 1}}};
  Collide({{"hall|floor", on}, {"hall|gate", off}});
  // The gate is the second surface added yet has index 2, so the first named surface has index 1,
  // not 0.
  session->walkCollision.surfaceEnabled[2] = 0;  // the gate is switched off
  session->materialSurfaces.push_back({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 0x1A});

  // The gate's trap stays listed although its collision is off.
  auto content = std::make_unique<game::StageContent>();
  game::StageContent::Trap trap;
  trap.name = "gate|trap";
  trap.boxes.push_back(glm::mat4(1.0f));
  content->traps.push_back(trap);
  game::Stage stage;
  stage.contents.push_back(std::move(content));
  game::Stage& stored = Store(*session->stages, std::move(stage), "current");
  stored.placement = glm::mat4(1.0f);
  // Column 3 of a glm matrix is the translation. The trap's own box is the identity, so the 10 0 0
  // ending its line in the dump comes from this placement.
  stored.placement[3] = glm::vec4(10, 0, 0, 1);
  ASSERT_NE(session->stages->residentStage, nullptr);
  session->player->body.position = {1.25f, 0, -2};

  LogCapture log;
  Run("HvDebug.DumpCollision('dump.txt')");
  const std::filesystem::path path = out_ / "dump.collision.txt";
  EXPECT_TRUE(log.Contains("debug: collision dumped to " + path.string()));
  // Binary mode keeps line ends as written, so the comparison is byte for byte on every platform.
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const std::string id = std::to_string(stored.id);
  EXPECT_EQ(text.str(), "0 0 0 1 0 0 0 0 1.5 hall|floor\n"
                        "trap current gate|trap 1 1 0 0 0 1 0 0 0 1 10 0 0\n"
                        "stage current " + id + " 1 0 0 0 1 0 0 0 1 10 0 0\n"
                        "surface 1a 0 0 0 1 0 0 0 0 1\n"
                        "player 1.25 0 -2\n");
}

TEST_F(DebugTest, DumpCollisionWritesOnlyInsideTheOutputFolder) {
  struct Case {
    std::string path;
    bool written;
  };
  // Any ".." is refused, even in "sub/../dump.txt", which would end up inside the folder again.
  // The last case passes its length, 9, because a plain literal would stop at the NUL and become
  // the valid name "dump".
  const Case cases[] = {
      {"dump.txt", true},
      {"sub/../dump.txt", false},
      {"../dump.txt", false},
      {"..\\\\dump.txt", false},
      {(out_ / "abs.txt").string(), false},
      {"", false},
      {"missing_folder/dump.txt", false},  // cannot be opened
      {std::string("dump\0.txt", 9), false},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(game::DumpCollision(*session, c.path), c.written) << c.path;
    EXPECT_EQ(log.Contains("debug: collision dumped to"), c.written) << c.path;
    // A refusal must also leave a warning, so a failed dump is never silent.
    if (!c.written) {
      EXPECT_FALSE(log.Lines("warn").empty()) << c.path;
    }
  }
  // The return value alone would not show a stray file, so the places that the refused paths point
  // to are checked on disk.
  EXPECT_FALSE(std::filesystem::exists(out_.path().parent_path() / "dump.txt"));
  EXPECT_FALSE(std::filesystem::exists(out_ / "abs.txt"));

  // Without an output folder nothing is written anywhere.
  session->outputFolder.clear();
  EXPECT_FALSE(game::DumpCollision(*session, "dump2.txt"));
}

// The output folder is the data folder that also holds the settings and the
// save: a script naming them gets a dump beside them, never over them.
TEST_F(DebugTest, DumpCollisionNeverReplacesTheProgramsFiles) {
  // The save's length of 6 is given explicitly: four letters, a NUL and a 1. Without it the
  // content would end at the NUL.
  const std::vector<std::pair<std::string, std::string>> kept = {
      {"hv.ini", "[video]\nwidth=1280\n"}, {"HV_Save_Data.sav", std::string("SAVE\0\1", 6)}};
  // The temporary stream closes at the end of the statement, so the bytes are on disk before any
  // dump runs.
  for (const auto& [name, bytes] : kept) std::ofstream(out_ / name, std::ios::binary) << bytes;
  struct Case {
    std::string given;
    std::string written;  // inside the output folder; empty when refused
  };
  // A name beside the output folder that no other run uses.
  const std::string outside = out_.path().filename().string() + "-outside";
  // The last extension gives way to ".collision.txt", a bare name gains it, and a name that
  // already has it stays as it is.
  const Case cases[] = {
      {"hv.ini", "hv.collision.txt"},
      {"HV_Save_Data.sav", "HV_Save_Data.collision.txt"},
      {"../" + outside, ""},
      {"sub/", ""},
      {"plain", "plain.collision.txt"},
      {"again.collision.txt", "again.collision.txt"},
      // A NUL ends the name the file system sees: refused, not cut short.
      {"hv.ini\\0.collision.txt", ""},
      {"HV_Save_Data.sav\\0.collision.txt", ""},
  };
  // With the folder present, "sub/" is refused for lacking a file name, not because the folder is
  // missing.
  std::filesystem::create_directory(out_ / "sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    LogCapture log;
    // The name is pasted into Lua source, so the backslash and 0 in a case become a real NUL only
    // when Lua reads the string.
    Run("HvDebug.DumpCollision('" + c.given + "')");
    if (c.written.empty()) {
      EXPECT_FALSE(log.Contains("debug: collision dumped to"));
      continue;
    }
    const std::filesystem::path path = out_ / c.written;
    EXPECT_TRUE(log.Contains("debug: collision dumped to " + path.string())) << log.Text();
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    // No collision, stage or material was added here, so the player's line is the entire dump.
    EXPECT_EQ(text.str(), "player 0 0 0\n");
  }
  for (const auto& [name, bytes] : kept) {
    std::ifstream file(out_ / name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), bytes) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(out_.path().parent_path() / outside));
  EXPECT_FALSE(std::filesystem::exists(out_.path().parent_path() / (outside + ".collision.txt")));
}

TEST_F(DebugTest, SurfaceLogsTheMaterialUnderThePlayer) {
  session->materialSurfaces.push_back({{-1, 0, -1}, {1, 0, -1}, {0, 0, 2}, 0x2B});
  // A height of 0.59 above the triangle or 0.39 below it still finds the material; 0.7 above does
  // not. Zero means no surface, as for the point that lies outside the triangle sideways.
  const struct {
    glm::vec3 at;
    std::uint32_t material;
  } cases[] = {{{0, 0, 0}, 0x2B}, {{0, 0.59f, 0}, 0x2B}, {{0, -0.39f, 0}, 0x2B}, {{0, 0.7f, 0}, 0}, {{5, 0, 5}, 0}};
  for (const auto& c : cases) EXPECT_EQ(session->SurfaceAt(c.at), c.material) << c.at.y;
  LogCapture log;
  Run("HvDebug.Surface()");
  EXPECT_TRUE(log.Contains("debug: surface material 0000002B at (0.00 0.00 0.00)"));
}

}  // namespace
}  // namespace hv::test
