// Hierarchy object records with every field set to a value other than its
// default, one per HIRC type id, for round trips through the writer and the
// reader, fuzz seeds and benchmarks.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/banks/hirc_objects.h"

namespace hv::test::audio {

// Node base parameters with every block and list filled.
hv::audio::NodeBaseParams FullNodeParams();
// A music head around FullNodeParams, with children, meter and stingers.
hv::audio::MusicNodeParams FullMusicHead();
// Two transition rules, one with a transition segment.
std::vector<hv::audio::MusicTransitionRule> FullTransitionRules();

// The record of type id `type` (1 to 20) with id `id` and every field set;
// null for any other type id. The action is of type 0x0803 (a value block
// with exceptions); the dialogue event has a two-level tree.
std::unique_ptr<hv::audio::HircObject> FullObject(std::uint8_t type, std::uint32_t id);

}  // namespace hv::test::audio
