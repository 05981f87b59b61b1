// Writer of sound-bank hierarchy objects: the body of every object type after
// its id, field by field from the format's object tables, taking the reader's
// records as input values so that a test can write an object, read it back
// and write it again.
//
// The action writer picks each action kind's parameter block from its own
// copy of the format's kind table, and the dialogue event writer lays a tree
// out flat with each node's children in one run (breadth first), so neither
// depends on the reader's code.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "audio/banks/hirc_objects.h"
#include "support/audio/bank_writer.h"

namespace hv::test::audio {

// Sound-structure objects.
void WriteState(ByteWriter& w, const hv::audio::StateObject& o);
void WriteSound(ByteWriter& w, const hv::audio::SoundObject& o, bool feedback);
void WriteRanSeq(ByteWriter& w, const hv::audio::RanSeqObject& o, bool feedback);
void WriteSwitch(ByteWriter& w, const hv::audio::SwitchObject& o, bool feedback);
void WriteActorMixer(ByteWriter& w, const hv::audio::ActorMixerObject& o, bool feedback);
void WriteBus(ByteWriter& w, const hv::audio::BusObject& o, bool feedback);
void WriteLayer(ByteWriter& w, const hv::audio::LayerObject& o, bool feedback);
void WriteAttenuation(ByteWriter& w, const hv::audio::AttenuationObject& o);
void WriteFeedbackNode(ByteWriter& w, const hv::audio::FeedbackNodeObject& o, bool feedback);
void WriteFx(ByteWriter& w, const hv::audio::FxObject& o);

// Actions and events. The action's block follows the kind of its type; a
// kind without a block (0, 0x18, 0x1F, 0x21-0x2F, above 0x30) writes nothing
// after the property ranges.
int ActionBlockOfKind(std::uint8_t kind);
void WriteExceptionList(ByteWriter& w, const std::vector<hv::audio::ExceptionEntry>& list);
void WriteAction(ByteWriter& w, const hv::audio::ActionObject& o);
void WriteEvent(ByteWriter& w, const hv::audio::EventObject& o);

// The flat table of a decision tree whose leaves lie at level `depth`.
std::vector<hv::audio::DecisionRecord> FlattenDecisionTree(const hv::audio::DecisionNode& root, std::uint32_t depth);
void WriteDecisionRecords(ByteWriter& w, const std::vector<hv::audio::DecisionRecord>& table);
// A dialogue event with the tree given as a table; `extra` bytes (zeros) are
// added to the tree data after the records and counted in its size.
void WriteDialogueEvent(ByteWriter& w, std::uint8_t probability,
                        const std::vector<hv::audio::DialogueArgument>& arguments, std::uint8_t mode,
                        const std::vector<hv::audio::DecisionRecord>& table, std::size_t extra = 0);
// A dialogue event with its tree laid out flat (no tree data without a tree).
void WriteDialogueEvent(ByteWriter& w, const hv::audio::DialogueEventObject& o);

// Music objects. The music switch's `tail` stands for the switch data that
// the reader drops.
void WriteMusicSegment(ByteWriter& w, const hv::audio::MusicSegmentObject& o, bool feedback);
void WriteMusicTrack(ByteWriter& w, const hv::audio::MusicTrackObject& o, bool feedback);
void WriteMusicSwitch(ByteWriter& w, const hv::audio::MusicSwitchObject& o, bool feedback,
                      std::span<const std::uint8_t> tail = {});
void WritePlaylistItem(ByteWriter& w, const hv::audio::PlaylistItem& item);
void WriteMusicRanSeq(ByteWriter& w, const hv::audio::MusicRanSeqObject& o, bool feedback);

// Any object by its type id and record: its HIRC entry (type, id, body).
HircEntry ObjectEntry(const hv::audio::HircObject& object, bool feedback);

}  // namespace hv::test::audio
