// Speaker panning of the sound engine: one point source onto the seven
// speaker slots (front left, front right, centre, back left, back right, side
// left, side right) by the tangent law at constant power between the two
// nearest speakers, and the spread of one or more source channels as groups
// of such points. Angles are in units of 1/512 of a full circle; positive
// units lie towards the listener's left. The two gain tables are built once
// per process, on first use, under a once-flag; afterwards any thread.
#pragma once

#include <cstdint>

namespace hv::audio {

// Fills the two pan tables if they are not built yet.
void BuildPanTables();

// Adds the power gains of one point at angle `angle` to `gains`; `centre` (0
// to 1) is how much a frontal source goes through the centre speaker.
void PanPoint(float centre, std::int32_t angle, float gains[7]);

// Spread panning: `out[row]` receives the amplitude gains of the source
// channel that the row belongs to (rows by the channel order of the count,
// 1 to 7 channels); `azimuth` in radians, positive towards the listener's
// side vector; spread 0 to 100 (100 covers the full circle). The power of all
// rows together is 1. A negative spread gives all rows 0, one above 100
// counts as 100, and a non-finite azimuth as straight ahead.
void ComputePanGains(float azimuth, float centre, float spread, std::uint32_t channelCount, float out[7][7]);

}  // namespace hv::audio
