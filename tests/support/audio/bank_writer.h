// Writer of sound-bank fixtures: whole banks chunk by chunk, and every shared
// parameter block of the hierarchy objects field by field, laid out from the
// bank format's tables (node parameters, positioning, state groups, RTPC
// bindings, source data, the music head and transition rules).
//
// The block writers take the reader's plain records as their input values so
// that a test can write a record, read it back and compare; the layout,
// conditions and integer property ids are written out here on their own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/banks/bank.h"
#include "audio/banks/music_params.h"
#include "audio/banks/node_params.h"
#include "audio/banks/positioning.h"
#include "support/anim/byte_writer.h"

namespace hv::test::audio {

using ByteWriter = hv::test::anim::ByteWriter;

// Blocks: each appends one block to `w` in file order.
void WriteGraphPoints(ByteWriter& w, const std::vector<hv::audio::GraphPoint>& points);  // no count
void WritePositioning(ByteWriter& w, const hv::audio::PositioningParams& p);
void WriteStateGroups(ByteWriter& w, const std::vector<hv::audio::StateGroupRef>& groups);
void WriteRtpcs(ByteWriter& w, const std::vector<hv::audio::RtpcBinding>& bindings);
void WriteFxChain(ByteWriter& w, const hv::audio::FxChain& chain);  // from the effect count on
void WriteProps(ByteWriter& w, const std::vector<hv::audio::PropValue>& props);
void WritePropRanges(ByteWriter& w, const std::vector<hv::audio::PropRange>& ranges);
void WriteAuxParams(ByteWriter& w, const hv::audio::AuxParams& aux);
void WriteAdvancedSettings(ByteWriter& w, const hv::audio::AdvancedSettings& a);
void WriteIdList(ByteWriter& w, const std::vector<std::uint32_t>& ids);
void WriteSourceData(ByteWriter& w, const hv::audio::SourceData& s);
void WriteNodeBaseParams(ByteWriter& w, const hv::audio::NodeBaseParams& n, bool feedback);
void WriteMusicNodeParams(ByteWriter& w, const hv::audio::MusicNodeParams& m, bool feedback);
void WriteFadeParams(ByteWriter& w, const hv::audio::FadeParams& f);
void WriteTransitionRules(ByteWriter& w, const std::vector<hv::audio::MusicTransitionRule>& rules);

// Chunk payloads.
std::vector<std::uint8_t> GlobalSettingsPayload(const hv::audio::GlobalSettings& g);
std::vector<std::uint8_t> EnvironmentCurvesPayload(const hv::audio::EnvironmentCurves& e);
std::vector<std::uint8_t> BankNamesPayload(const std::vector<std::pair<std::uint32_t, std::string>>& names);

struct BankHeader {
  std::uint32_t version = 88;
  std::uint32_t bankId = 0;
  std::uint32_t languageId = 0;
  std::uint8_t flags = 0;  // bit 0: feedback data
  std::uint32_t fifthWord = 0;
  std::uint32_t payloadSize = 20;  // below 20 cuts the header, above pads it with zeros
};

// One DIDX entry; `offset` counts from the DATA payload.
struct MediaIndexEntry {
  std::uint32_t id = 0;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// One HIRC object: the body is the id followed by `fields`.
struct HircEntry {
  std::uint8_t type = 0;
  std::uint32_t id = 0;
  std::vector<std::uint8_t> fields;
  std::optional<std::uint32_t> bodySize;  // stored body size; 4 + fields by default
};

class BankWriter {
 public:
  // Any chunk, as given.
  BankWriter& Chunk(std::string_view tag, std::span<const std::uint8_t> payload);
  BankWriter& Header(const BankHeader& h = {});
  BankWriter& MediaIndex(const std::vector<MediaIndexEntry>& entries);
  BankWriter& Data(std::span<const std::uint8_t> bytes);
  // `count` overrides the stored object count.
  BankWriter& Hirc(const std::vector<HircEntry>& objects, std::optional<std::uint32_t> count = {});
  BankWriter& GlobalSettings(const hv::audio::GlobalSettings& g);
  BankWriter& EnvironmentCurves(const hv::audio::EnvironmentCurves& e);
  BankWriter& BankNames(const std::vector<std::pair<std::uint32_t, std::string>>& names);
  BankWriter& Raw(std::span<const std::uint8_t> bytes);

  // Where the payload of the last chunk written begins.
  std::size_t LastPayloadOffset() const { return lastPayload_; }
  const std::vector<std::uint8_t>& Bytes() const { return w_.bytes; }

 private:
  ByteWriter w_;
  std::size_t lastPayload_ = 0;
};

}  // namespace hv::test::audio
