// Connects the cutscene player's effect sounds to the game's sound front
// end: while the game's audio is an initialised GameSound, demo effect
// sounds play on its sound system, on objects placed and given the sends of
// the sound area around them; otherwise they go through the game's own post.
//
// Main thread only.
#pragma once

namespace hv::game {

class Game;

// Fills the effect-sound hooks of the game's cutscene player. They look up
// the game's audio at every call, so they follow SetAudio and never outlive
// the front end they reach.
void ConnectDemoEffectSounds(Game& game);

}  // namespace hv::game
