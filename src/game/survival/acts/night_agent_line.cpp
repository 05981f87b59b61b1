// The automation agent's state line: one JSON object describing the night
// (survival_agent.h reads it to the outside program).
#include "game/survival/acts/night_acts.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "game/save/progress_record.h"
#include "game/session/game.h"
#include "game/stages/collision_mesh.h"
#include "game/stages/player_controller.h"
#include "game/survival/dark/survival_dark.h"
#include "game/survival/draws/night_street_things.h"
#include "game/survival/flares/survival_flares.h"
#include "game/survival/lamps/street_lamps.h"
#include "game/survival/player/night_combat.h"
#include "game/survival/player/night_player_control.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/survival_hud.h"
#include "game/survival/survival_waves.h"
#include "game/survival/tasks/survival_tasks.h"
#include "render/scene/camera.h"

namespace hv::game {
namespace {

using Enemy = NightEnemiesState::Enemy;
using EnemyState = NightEnemiesState::EnemyState;

// A number the line can hold: JSON has no NaN or infinity.
float Num(float value) { return std::isfinite(value) ? value : 0.0f; }
// Yes-or-no values go out as 1 or 0, not as true and false, so an enemy or pickup row stays purely
// numeric.
int Flag(bool value) { return value ? 1 : 0; }

// A point as a JSON array of three numbers with three decimals.
std::string Point(const glm::vec3& p) { return fmt::format("[{:.3f},{:.3f},{:.3f}]", Num(p.x), Num(p.y), Num(p.z)); }

// A text key between quotation marks: keys are plain words, but a quotation
// mark, backslash or control character would break the line, so those are
// escaped.
std::string Text(std::string_view key) {
  // The surrounding quotation marks are not added here; the format strings hold them around each
  // text argument. A new text key needs both the quotes there and this call.
  std::string out;
  out.reserve(key.size());
  for (const char c : key) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out += c;
    }
  }
  return out;
}

// Written before an element rather than after it, since JSON allows no trailing comma: index 0
// gives nothing, and later indexes give a comma.
const char* Separator(std::size_t index) { return index == 0 ? "" : ","; }

}  // namespace

// The line is built front to back, so the order of the format calls is the order of the keys.
// Arrays and objects are often opened at the end of one call and closed at the start of the next,
// so moving or removing a call can unbalance the brackets. A doubled brace in a format string
// prints a single one.
std::string NightActs::AgentStateLine(std::uint64_t sequence) const {
  // May be null: the feet are then reported at the origin and the three angles as 0, so the keys
  // are still present.
  const PlayerController* player = game_.player.get();
  const bool thirdPerson = game_.third.on && game_.third.shown && !game_.freeCamera;
  Camera eye;
  if (thirdPerson)
    game_.CurrentCamera(eye);
  else
    game_.ViewCamera(eye, true);
  const glm::vec3 feet = player != nullptr ? player->body.position : glm::vec3(0.0f);
  // Capped at 5 before it indexes the slots and, further down, the chosen skins. The "wpn" key
  // prints the uncapped value, so a weapon of 7 would show as 7 with the clip and reserve of slot
  // 5.
  const std::uint8_t held = std::min<std::uint8_t>(weapons_.weapon, 5);
  const WeaponSlot& slot = weapons_.weapons[held];
  // Dead enemies can still be in the list, so a boss entry counts only while its state is
  // something other than Dead.
  const bool bossUp = std::any_of(enemies_.enemies.begin(), enemies_.enemies.end(), [](const Enemy& e) {
    return e.boss && e.state != static_cast<std::uint8_t>(EnemyState::Dead);
  });

  std::string out;
  // Only an estimate to save reallocations; the string still grows when it is too small. Ten
  // enemies, four pickups, three task things and one flare reserve 2048 + 160 * 18 = 4928 bytes.
  out.reserve(2048 +
              160 * (enemies_.enemies.size() + things_.pickups.size() + tasks_.task.things.size() + flares_.size()));
  // The inserter refers to the string itself and not to a position in it, so it stays valid when
  // text is appended directly between the format calls.
  auto to = std::back_inserter(out);
  fmt::format_to(to,
                 "{{\"s\":{},\"t\":{:.3f},\"ph\":{},\"w\":{},\"left\":{},\"cd\":{:.2f},\"wt\":{:.2f},\"hp\":{:.2f},"
                 "\"maxhp\":{:.1f},\"st\":{:.3f},\"winded\":{},",
                 sequence, Num(rules_.clock), static_cast<int>(rules_.waveState), rules_.wave, hud_.enemiesLeft,
                 Num(rules_.countdown), Num(rules_.waveTime), Num(player_.hp), Num(player_.maxHp), Num(player_.stamina),
                 Flag(player_.winded));
  fmt::format_to(to,
                 "\"dead\":{},\"deadt\":{:.2f},\"retry\":{},\"caught\":{},\"wpn\":{},\"clip\":{},\"res\":{},"
                 "\"rel\":{},\"swap\":{:.2f},\"shot\":{:.3f},\"aim\":{:.2f},",
                 Flag(rules_.dead), Num(player_.deadTime), Flag(player_.retry), Flag(player_.caught),
                 static_cast<int>(weapons_.weapon), slot.clip, slot.reserve, Flag(weapons_.reloadTimer > 0.0f),
                 Num(weapons_.swapTimer), Num(weapons_.shotTimer), Num(weapons_.aim));
  fmt::format_to(to,
                 "\"sights\":{},\"spr\":{},\"burst\":{:.2f},\"flares\":{},\"pipe\":{},\"kills\":{},\"score\":{},"
                 "\"ev\":{},\"blk\":{:.2f},\"fog\":{:.2f},\"fear\":{:.2f},",
                 Flag(player_.sightsUp), Flag(player_.sprinting), Num(weapons_.burstCooldown), rules_.flares,
                 weapons_.pipeUses, rules_.kills, rules_.score, rules_.events, Num(rules_.blackoutClock),
                 Num(rules_.fogLevel), Num(fear_));
  // "tospawn" is the rules' count of enemies, while "left" near the start of the line is the
  // HUD's; they are separate values. The tier in "night" is raised to at least 1.
  fmt::format_to(to,
                 "\"night\":{},\"mid\":{:.2f},\"north\":{:.1f},\"lampsout\":{},\"tospawn\":{},\"boss\":{},"
                 "\"feet\":{},\"eye\":{},\"yaw\":{:.4f},\"pitch\":{:.4f},\"zelkyaw\":{:.4f},\"tp\":{},\"own\":[",
                 std::max(DifficultyTier(rules_.wave), 1), Num(rules_.midnightClock), Num(rules_.north),
                 rules_.lampsOut, rules_.enemiesLeft, Flag(bossUp), Point(feet), Point(eye.position),
                 Num(player != nullptr ? player->viewYaw : 0.0f), Num(player != nullptr ? player->viewPitch : 0.0f),
                 Num(player != nullptr ? player->Heading() : 0.0f), Flag(thirdPerson));
  for (std::size_t i = 0; i < weapons_.weapons.size(); ++i)
    fmt::format_to(to, "{}[{},{},{}]", Separator(i), Flag(weapons_.weapons[i].owned), weapons_.weapons[i].clip,
                   weapons_.weapons[i].reserve);
  out += "],\"en\":[";

  // No enemy is filtered out, dead ones included; the reader has to look at the state in the third
  // column.
  for (std::size_t i = 0; i < enemies_.enemies.size(); ++i) {
    const Enemy& e = enemies_.enemies[i];
    // In sight when the straight line from the camera to the aim point
    // (1.1 m up, 0.4 m for a crawler) is clear of the stage.
    const glm::vec3 aimPoint = e.position + glm::vec3(0.0f, e.kind == 1 ? 0.4f : 1.1f, 0.0f);
    const glm::vec3 to_aim = aimPoint - eye.position;
    const float distance = glm::length(to_aim);
    // A target within 0.1 of the camera counts as seen without a ray, which also keeps the
    // division below away from zero. A distance that is not finite fails both tests and reports
    // the enemy as unseen.
    bool seen = distance <= 0.1f;
    if (!seen && std::isfinite(distance)) {
      RayHit hit{};
      // The ray stops 0.2 short of the aim point, so a surface right at the enemy does not hide
      // it: at a distance of 10 the ray is 9.8 long.
      seen = !game_.walkCollision.Raycast(eye.position, to_aim / distance, distance - 0.2f, hit, false);
    }
    fmt::format_to(to, "{}[{},{},{},{:.2f},{:.2f},{:.2f},{:.2f},{:.2f},{:.2f},{:.1f},{:.1f},{},{},{},{}]", Separator(i),
                   e.id, static_cast<int>(e.kind), static_cast<int>(e.state), Num(e.position.x), Num(e.position.y),
                   Num(e.position.z), Num(e.headPoint.x), Num(e.headPoint.y), Num(e.headPoint.z), Num(e.hp),
                   Num(e.maxHp), static_cast<int>(e.affix), Flag(e.perched), Flag(e.grabbed), Flag(seen));
  }
  out += "],\"pk\":[";
  for (std::size_t i = 0; i < things_.pickups.size(); ++i) {
    const Pickup& k = things_.pickups[i];
    // The last column is the time left, lifetime less age, not the age itself.
    fmt::format_to(to, "{}[{},{},{},{:.2f},{:.2f},{:.2f},{},{:.1f}]", Separator(i), k.id, static_cast<int>(k.kind),
                   static_cast<int>(k.weapon), Num(k.position.x), Num(k.position.y), Num(k.position.z), Flag(k.landed),
                   Num(k.lifetime - k.age));
  }

  // The task record and what the HUD shows of it.
  const SurvivalTask& task = tasks_.task;
  fmt::format_to(to,
                 "],\"task\":{{\"k\":{},\"done\":{},\"lost\":{},\"hold\":{:.2f},\"tuned\":{},\"spoken\":{:.2f},"
                 "\"house\":{},\"age\":{:.2f},\"glass\":{:.2f},\"rlift\":{:.2f},\"face\":{},\"use\":\"{}\","
                 "\"prog\":{:.2f},\"key\":\"{}\",\"n\":{},\"need\":{},\"spots\":[",
                 static_cast<int>(task.kind), Flag(task.done), Flag(task.failed), Num(task.holdTime),
                 Flag(task.tunedIn), Num(task.listenTime), Flag(task.houseDoor), Num(task.age), 0.0f,
                 Num(tasks_.RadioLift()), Point(task.facing), Text(tasks_.prompt), Num(tasks_.progress),
                 Text(tasks_.key), tasks_.shownCount[0], tasks_.shownCount[1]);
  // The taken marks are a separate list that may be shorter than the things; a thing past its end
  // is reported as not taken.
  for (std::size_t i = 0; i < task.things.size(); ++i)
    fmt::format_to(to, "{}[{:.2f},{:.2f},{:.2f},{}]", Separator(i), Num(task.things[i].x), Num(task.things[i].y),
                   Num(task.things[i].z), Flag(i < task.taken.size() && task.taken[i]));

  // The skin and torch colour in force: the progress record's choices when owned.
  const ProgressRecord& record = game_.survivalProfile;
  // Both choices are clamped because they become shift counts below. A choice whose ownership bit
  // is clear is reported as 0: with skin 12 chosen and bit 12 clear, "skin" is 0.
  const int skin = std::clamp(record.wskins[held], 0, 63);
  const int torch = std::clamp(record.torch, 0, 4);
  fmt::format_to(to,
                 "]}},\"diff\":{},\"cause\":{},\"hs\":{},\"skin\":{},\"torch\":{},\"dark\":{{\"cnt\":{},\"t\":{:.2f},"
                 "\"dist\":{:.2f}}},\"lamps\":[",
                 static_cast<int>(rules_.difficulty), rules_.cause, rules_.headshots,
                 ((record.skins >> skin) & 1u) != 0 ? skin : 0, ((record.torches >> torch) & 1u) != 0 ? torch : 0,
                 dark_.darkCount, Num(dark_.darkTime), Num(lamps_.DarknessDistance(eye.position)));
  // Counts the lamps written, not those visited. With the loop's own position, a skipped first
  // lamp would leave a comma at the head of the array. With north at 50, a lamp at y 49.5 is
  // skipped and one at 48.9 is written.
  std::size_t lamp = 0;
  for (const glm::vec2& at : lamps_.LitLampPoints())
    if (at.y < rules_.north - 1.0f) fmt::format_to(to, "{}[{:.2f},{:.2f}]", Separator(lamp++), Num(at.x), Num(at.y));
  // Every flare in the world, flying or lying: its centre, seconds left and id.
  out += "],\"flares_lit\":[";
  for (std::size_t i = 0; i < flares_.size(); ++i) {
    const Flare& f = flares_[i];
    fmt::format_to(to, "{}[{:.2f},{:.2f},{:.2f},{:.2f},{}]", Separator(i), Num(f.position.x), Num(f.position.y),
                   Num(f.position.z), Num(f.life - f.age), f.id);
  }
  fmt::format_to(to, "],\"sup\":{{\"on\":{},\"at\":{}}},\"offers\":[", Flag(dark_.supplyActive),
                 Point(dark_.supplyPoint));
  // Clamped because it bounds the reads of the HUD's offers. The "offer" key after the list prints
  // the unclamped value, so the two can differ.
  const std::size_t offered = static_cast<std::size_t>(std::clamp(rules_.offerCards, 0, 3));
  for (std::size_t i = 0; i < offered; ++i)
    fmt::format_to(to, "{}{}", Separator(i), static_cast<int>(hud_.offerBoons[i]));
  // A text whose time has run out is sent as an empty string, not left out. The banner and omen
  // need a time above 0, while the notice still shows at exactly 0.
  fmt::format_to(to, "],\"offer\":{},\"banner\":\"{}\",\"omen\":\"{}\",\"notice\":\"{}\"}}\n", rules_.offerCards,
                 Text(hud_.bannerTime > 0.0f ? std::string_view(hud_.banner) : std::string_view()),
                 Text(hud_.omenTime > 0.0f ? std::string_view(hud_.omen) : std::string_view()),
                 Text(hud_.noticeTime >= 0.0f ? std::string_view(hud_.notice) : std::string_view()));
  return out;
}

}  // namespace hv::game
