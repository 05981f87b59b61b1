/*
 * Holds the street's wall lines and their fence marks as two constant tables and hands them out as
 * read-only views. The tables are tied by position alone, so a line inserted, removed or moved in
 * one needs the same change in the other. Both last as long as the program, so the spans may be
 * kept.
 */
#include "game/survival/street/street_walls.h"

#include <array>

namespace hv::game {
namespace {

// The facing is stored, not worked out from the ends, whose order varies: the eleventh line runs
// from z 56.4 down to 24.3 and still faces +x.
constexpr std::array<StreetWall, 22> kStreetWalls{{
    {14.3f, 33.0f, 14.3f, 52.25f, -1.0f, 0.0f, 0.0f},
    {14.3f, 85.45f, 14.3f, 97.6f, -1.0f, 0.0f, 0.0f},
    {14.3f, 130.65f, 14.3f, 149.9f, -1.0f, 0.0f, 0.0f},
    {11.5f, 183.1f, 9.16f, 184.85f, -0.6f, -0.8f, 0.0f},
    {9.16f, 184.85f, 3.7f, 190.0f, -0.69f, -0.73f, 0.0f},
    {3.7f, 190.0f, -19.4f, 190.0f, 0.0f, -1.0f, 0.0f},
    {-19.4f, 190.0f, -18.3f, 185.6f, 1.0f, 0.0f, 0.0f},
    {-17.0f, 101.75f, -17.0f, 137.6f, 1.0f, 0.0f, 0.0f},
    {-17.0f, 137.6f, -18.1f, 154.05f, 1.0f, 0.0f, 0.0f},
    {-17.0f, 101.75f, -18.6f, 88.0f, 1.0f, 0.0f, 0.0f},
    {-18.9f, 56.4f, -18.9f, 24.3f, 1.0f, 0.0f, 0.0f},
    {11.15f, 85.45f, 14.3f, 85.45f, 0.0f, 1.0f, 0.0f},
    {11.5f, 183.1f, 14.3f, 183.1f, 0.0f, 1.0f, 0.0f},
    {14.25f, 20.0f, 14.25f, 33.0f, -1.0f, 0.0f, 0.0f},
    {11.15f, 52.25f, 11.15f, 85.45f, -1.0f, 0.0f, 0.0f},
    {14.76f, 97.6f, 14.76f, 130.65f, -1.0f, 0.0f, 0.0f},
    {11.66f, 149.9f, 11.66f, 183.1f, -1.0f, 0.0f, 0.0f},
    {-18.65f, 56.4f, -18.65f, 88.0f, 1.0f, 0.0f, 0.0f},
    {-18.14f, 154.05f, -18.14f, 185.6f, 1.0f, 0.0f, 0.0f},
    {11.15f, 52.25f, 14.3f, 52.25f, 0.0f, -1.0f, 0.0f},
    {11.66f, 149.9f, 14.3f, 149.9f, 0.0f, -1.0f, 0.0f},
    {14.3f, 97.6f, 14.76f, 97.6f, 0.0f, 1.0f, 0.0f},
}};

constexpr std::array<std::uint8_t, 22> kFences{1, 1, 1, 1, 0, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

std::span<const StreetWall> StreetWalls() { return kStreetWalls; }
std::span<const std::uint8_t> StreetWallFences() { return kFences; }

}  // namespace hv::game
