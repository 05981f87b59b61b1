/*
 * Walks the stream's events and the reference's side by side and records each comparison in the
 * caller's MetricBlock. CompareDemoEvents checks type and sections of a pair, then hands it to the
 * command or the list comparison according to the stream's type, not the reference's. Where two
 * lengths differ, that is a failed check of its own and only the common part is compared, so
 * indexing stays in range. Functor, parameter and string texts of the reference are turned into
 * ids first, because the stream holds ids.
 */
#include "tools/animtest/demo_event_test.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formats/demo/demo_stream.h"
#include "formats/demo/event_block.h"
#include "tools/animtest/motion_track_test.h"

namespace hv::animtest {

namespace {

// Compares in 64 bits, so that a reference number outside the range of a stream field shows as a
// mismatch instead of wrapping into a match.
std::int64_t Int(RefView value) { return TruncateNumber(value.Number()); }

void CompareSections(const DemoEvent& e, RefView r, const std::string& label, MetricBlock& block) {
  const RefView sections = r.Member("sections");
  block.CheckWith(e.sections.size() == sections.Count(), [&] { return label + " section count"; });
  const std::size_t n = std::min<std::size_t>(e.sections.size(), sections.Count());
  for (std::size_t s = 0; s < n; ++s) {
    const DemoEventSection& mine = e.sections[s];
    const RefView q = sections.Element(static_cast<std::uint32_t>(s));
    block.CheckWith(mine.start == Int(q.Member("start")), [&] { return label + " section start"; });
    block.CheckWith(mine.end == Int(q.Member("end")), [&] { return label + " section end"; });
    block.CheckWith(mine.startFlag == q.Member("startOutsideBlock").Boolean(), [&] { return label + " start flag"; });
    block.CheckWith(mine.endFlag == q.Member("endOutsideBlock").Boolean(), [&] { return label + " end flag"; });
  }
}

// The declared type is tested before the JSON kind, because an "int" value is a JSON number too
// and would otherwise be compared as a float within 1e-5.
void CompareParameter(const DemoEvent& e, std::string_view key, RefView v, const std::string& label,
                      MetricBlock& block) {
  const std::uint32_t id = IdFromText32(key);
  const DemoEventParam* param = e.FindParam(id);
  if (!param) {
    block.CheckWith(false, [&] { return fmt::format("{} param {} missing", label, key); });
    return;
  }
  // A parameter the reference does not give as an object is checked for presence only.
  if (v.Kind() != RefKind::Object) return;
  const RefView value = v.Member("value");
  const std::string_view type = v.Member("type").Text();
  if (type == "int" || type == "bool") {
    // GetInt gives -12345 when it finds no value, which fails against a reference with any other
    // number; a null reference value fails outright.
    const bool passed =
        !value.IsNull() && e.GetInt(id, static_cast<std::int32_t>(kMissingEventValue)) == Int(value);
    block.CheckWith(passed, [&] { return fmt::format("{} param {} int", label, key); });
  } else if (type == "file" || type == "string") {
    const bool passed = !value.IsNull() && e.GetU64(id, ~std::uint64_t{0}) == IdFromText64(value.Text());
    block.CheckWith(passed, [&] { return fmt::format("{} param {} string", label, key); });
  } else if (value.Kind() == RefKind::Array) {
    const std::uint32_t n = value.Count();
    for (std::uint32_t j = 0; j < n; ++j) {
      // An array parameter lies in consecutive entries of the event's float list: with valueIndex
      // 6, element 2 is floats[8]. An index past the list compares as -12345, so a reference array
      // longer than the data fails instead of reading out of range.
      const std::size_t at = std::size_t{param->valueIndex} + j;
      const double mine = at < e.floats.size() ? static_cast<double>(e.floats[at]) : kMissingEventValue;
      block.NearWith(mine, value.Element(j).Number(), 1e-5,
                     [&] { return fmt::format("{} param {}[{}]", label, key, j); });
    }
  } else if (value.Kind() == RefKind::Number) {
    block.NearWith(e.GetFloat(id, static_cast<float>(kMissingEventValue), false), value.Number(), 1e-5,
                   [&] { return fmt::format("{} param {}", label, key); });
  }
}

void CompareCommand(const DemoEvent& e, RefView r, const std::string& label, MetricBlock& block) {
  const RefView functor = r.Member("functor");
  if (!functor.IsNull()) {
    block.CheckWith(IdFromText64(functor.Text()) == e.functorCode,
                    [&] { return fmt::format("{} functor {}", label, functor.Text()); });
  }
  const RefView lengthRef = r.Member("length");
  // No length in the reference means -1, and no interpolation block means a count of 0; the
  // stream's fields must hold those same values.
  const std::int64_t length = lengthRef.IsNull() ? -1 : Int(lengthRef);
  block.CheckWith(length == e.length, [&] { return label + " length"; });
  const RefView interpolated = r.Member("interpolated");
  const std::int64_t interp = interpolated.IsNull() ? 0 : Int(interpolated.Member("count"));
  block.CheckWith(interp == e.interpolatedCount, [&] { return label + " interp"; });
  block.CheckWith(r.Member("rawInts").Count() == e.rawIntCount, [&] { return label + " raw int count"; });

  const RefView params = r.Member("params");
  block.CheckWith(e.params.size() == params.Count(), [&] {
    return fmt::format("{} param count mine {} ref {}", label, e.params.size(), params.Count());
  });
  if (params.Kind() != RefKind::Object) return;
  // Members are the object's key and value tokens in turn.
  const std::uint32_t members = params.Count();
  // Goes through the reference's parameters, so one that only the stream has shows up just in the
  // count check above.
  for (std::uint32_t m = 0; m < members; ++m) {
    CompareParameter(e, params.MemberKey(m), params.MemberValue(m), label, block);
  }
}

void CompareLists(const DemoEvent& e, RefView r, const std::string& label, MetricBlock& block) {
  const RefView ints = r.Member("ints");
  const RefView floats = r.Member("floats");
  const RefView strings = r.Member("strings");
  block.CheckWith(ints.Count() == e.ints.size() && floats.Count() == e.floats.size() &&
                      strings.Count() == e.strings.size(),
                  [&] { return label + " array sizes"; });
  const std::size_t ni = std::min<std::size_t>(e.ints.size(), ints.Count());
  for (std::size_t j = 0; j < ni; ++j) {
    block.CheckWith(e.ints[j] == Int(ints.Element(static_cast<std::uint32_t>(j))), [&] { return label + " int"; });
  }
  const std::size_t nf = std::min<std::size_t>(e.floats.size(), floats.Count());
  for (std::size_t j = 0; j < nf; ++j) {
    block.NearWith(e.floats[j], floats.Element(static_cast<std::uint32_t>(j)).Number(), 1e-5,
                   [&] { return label + " float"; });
  }
  const std::size_t ns = std::min<std::size_t>(e.strings.size(), strings.Count());
  for (std::size_t j = 0; j < ns; ++j) {
    const std::string_view text = strings.Element(static_cast<std::uint32_t>(j)).Text();
    block.CheckWith(IdFromText64(text) == e.strings[j], [&] { return fmt::format("{} string {}", label, text); });
  }
}

}  // namespace

void CompareDemoEvents(const DemoStream& stream, RefView events, MetricBlock& block) {
  const std::vector<const DemoEvent*> mine = stream.EventsInOrder();
  const std::uint32_t refCount = events.Count();
  block.CheckWith(mine.size() == refCount,
                  [&] { return fmt::format("event count mine {} ref {}", mine.size(), refCount); });
  const std::size_t n = std::min<std::size_t>(mine.size(), refCount);
  // An event missing on one side shifts the pairs after it, so one early gap can produce many
  // failures; the count message is then the one to read first.
  for (std::size_t i = 0; i < n; ++i) {
    const DemoEvent& e = *mine[i];
    const RefView r = events.Element(static_cast<std::uint32_t>(i));
    const std::string_view typeText = r.Member("type").Text();
    const std::string label = fmt::format("event {} ({})", i, typeText);
    const std::string_view known = DemoEventName(e.type);
    // A type without a known name has no text to compare, so the reference's text is turned into
    // an id and compared with the raw type.
    const bool typeMatches = known.empty() ? IdFromText32(typeText) == e.type : typeText == known;
    block.CheckWith(typeMatches, [&] { return label + " type"; });
    CompareSections(e, r, label, block);
    if (e.type == kEventExecCommand) {
      CompareCommand(e, r, label, block);
    } else {
      CompareLists(e, r, label, block);
    }
  }
}

}  // namespace hv::animtest
