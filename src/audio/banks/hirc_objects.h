// Every hierarchy object record of a bank, by family, and the two questions
// the audio engine asks of any object: its node parameters and its children.
// The object parsers are dispatched by type id in ReadHircObject (bank.h).
#pragma once

#include <cstdint>
#include <vector>

#include "audio/banks/action_objects.h"
#include "audio/banks/bank.h"
#include "audio/banks/music_objects.h"
#include "audio/banks/node_params.h"
#include "audio/banks/structure_objects.h"

namespace hv::audio {

// The node parameters of a Sound, RanSeqCntr, SwitchCntr, ActorMixer,
// LayerCntr, MusicSegment, MusicTrack, MusicSwitchCntr, MusicRanSeqCntr or
// FeedbackNode (for the music heads, the parameters inside them); null for a
// null object, for every other type and for an object whose record does not
// match its type id.
const NodeBaseParams* NodeParamsOf(const HircObject* object);

// The child ids of a RanSeqCntr, SwitchCntr, ActorMixer, LayerCntr,
// MusicSegment, MusicSwitchCntr or MusicRanSeqCntr; null otherwise.
const std::vector<std::uint32_t>* ChildrenOf(const HircObject* object);

}  // namespace hv::audio
