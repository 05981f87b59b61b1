// The HvDebug script calls that examine the hallway's collision: a ray from
// the player, a text dump of the collision, traps and stage placements, and
// the floor material under the player. They read the game and write the log
// or one file inside the game's output folder.
#pragma once

#include <filesystem>
#include <string_view>

namespace hv::game {

class Game;

// Casts 5 m along the player's flat facing from the feet raised by `height`;
// logs the hit's distance, owner and normal, or "raycast: no hit".
void DebugRaycast(Game& game, float height);

// Logs the floor material under the player.
void DebugSurface(Game& game);

// Every collision dump's file name ends in this.
inline constexpr std::string_view kCollisionDumpSuffix = ".collision.txt";

// Writes the dump to `relativePath` inside `game.outputFolder`, its extension
// replaced by kCollisionDumpSuffix ("dump.txt" writes "dump.collision.txt").
// Absolute paths, paths that climb out with ".." and paths holding a NUL are
// refused; so is any path when the game has no output folder. False, with a
// warn line, when refused or when the file cannot be written.
bool DumpCollision(Game& game, std::string_view relativePath);

// The file a dump to `relativePath` inside `folder` writes; empty when refused.
std::filesystem::path CollisionDumpPath(const std::filesystem::path& folder, std::string_view relativePath);

// The place a script's relative path names inside `folder`; empty when the
// path is empty, absolute, climbs out of the folder, or holds a NUL.
std::filesystem::path PathInsideFolder(const std::filesystem::path& folder, std::string_view relativePath);

}  // namespace hv::game
