// Effect graphs for tests, built on VfxWriter: a module graph, an interval
// emitter, a shape with a constant or endless life, and the one-sprite effect
// made of them for tests that only need an effect that runs.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/effect/vfx_writer.h"

namespace hv::test {

// A module graph with its frame count and play mode; returns the graph node.
std::uint32_t AddGraph(VfxWriter& w, std::uint32_t allFrame = 600, std::uint32_t playMode = 1);

// An interval-probability entry that emits `num` particles every `interval`
// frames over a window of `lifeFrame` frames; returns the emitter node.
std::uint32_t AddInterval(VfxWriter& w, std::uint32_t num, std::uint32_t interval = 1, float probability = 100.0f,
                          std::uint32_t lifeFrame = 60000);

// A shape of class `shapeClass` on input port `port` of the graph, fed by
// `emit` and a constant life of `lifeFrames` (0: an endless life); returns
// the shape node. The shape is added before its life node.
std::uint32_t AddShape(VfxWriter& w, std::string_view shapeClass, std::uint32_t graph, std::uint8_t port,
                       std::uint32_t emit, std::uint32_t lifeFrames = 60);
// The same with a sprite shape.
std::uint32_t AddSprite(VfxWriter& w, std::uint32_t graph, std::uint8_t port, std::uint32_t emit,
                        std::uint32_t lifeFrames = 60);

// One sprite emitting `num` particles of `lifeFrames` frames each tick it
// may. With the defaults: a looping graph of 600 frames whose sprite gets one
// particle every frame, each living 60 frames.
std::vector<std::uint8_t> SimpleEffect(std::uint32_t num = 1, std::uint32_t lifeFrames = 60,
                                       std::uint32_t allFrame = 600, std::uint32_t playMode = 1);

}  // namespace hv::test
