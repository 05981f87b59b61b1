// The event comparison of the cutscene stream test: the stream's events in
// their play order (first loop only, stable by start frame) against the
// reference's "events" array, matched by position. Command events
// ("ExecCommand") compare their functor, length, interpolation, raw integer
// count and parameters; every other event its integer, float and string
// lists.
#pragma once

#include "tools/animtest/metric_block.h"
#include "tools/animtest/ref_document.h"

namespace hv {
class DemoStream;
}

namespace hv::animtest {

// Values of a stream event a parameter accessor did not find.
inline constexpr double kMissingEventValue = -12345.0;

// `stream` is a parsed stream (its file filled by DemoStreamFile::Parse).
void CompareDemoEvents(const DemoStream& stream, RefView events, MetricBlock& block);

}  // namespace hv::animtest
