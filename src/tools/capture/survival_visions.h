// The survival visions' capture script: a headless run of the game walks into
// survival mode, stages one small studio scene per vision and takes a
// screenshot of each ("{name}-shot.png" in the capture folder), then quits.
// The stills maker (vision_stills.h) turns the shots into the finished
// pictures, walking the same table of names.
//
// Pure functions; any thread.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace hv::capture {

// The visions by studio number; an empty slot has no vision and is skipped
// everywhere, without renumbering the others (studios 1, 2, 4 and 5).
inline constexpr std::array<std::string_view, 6> kSurvivalVisionNames = {"", "fuse", "radio", "", "lantern", "door"};

// The whole input script of a visions run whose screenshots go into `folder`:
// the walk into survival mode with the flashlight off, one staged studio and
// shot per vision, and the quit. Shot paths are as ScriptPath writes them.
std::string BuildSurvivalVisionsScript(const std::filesystem::path& folder);

}  // namespace hv::capture
