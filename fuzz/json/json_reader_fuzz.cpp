// Fuzzes the update side's lenient JSON reader and its checked scalar
// conversions. A document that the duplicate-refusing parse accepts must
// also parse leniently into the same tree.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_reader.h"

namespace {

// Compares two trees node by node: text and kind flags first, then the child counts, then the
// children recursively.
bool Same(const hv::JsonNode& a, const hv::JsonNode& b) {
  if (a.text != b.text || a.is_object != b.is_object || a.is_string != b.is_string) return false;
  if (a.items.size() != b.items.size() || a.members.size() != b.members.size()) return false;
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    if (!Same(a.items[i], b.items[i])) return false;
  }
  // The equal member counts checked above let this iterator advance in step with the loop over a
  // without passing b's end.
  auto ib = b.members.begin();
  for (const auto& [key, node] : a.members) {
    if (key != ib->first || !Same(node, ib->second)) return false;
    ++ib;
  }
  return true;
}

// Runs the three conversions on each scalar in the tree and drops the results, since only a crash
// matters here.
void Convert(const hv::JsonNode& node) {
  if (node.IsScalar()) {
    (void)hv::JsonToUint64(node);
    (void)hv::JsonToInt64(node);
    (void)hv::JsonToDouble(node);
  }
  for (const auto& item : node.items) Convert(item);
  for (const auto& [key, member] : node.members) Convert(member);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  hv::JsonNode lenient;
  hv::JsonReader reader(text);
  const bool ok = reader.ParseDocument(lenient);
  hv::JsonNode strict;
  const bool signedOk = hv::ParseSignedJsonDocument(text, strict);
  // The check runs one way: a document that only the lenient reader accepts is no failure, but one
  // that the strict parse accepts must give an equal lenient tree.
  if (signedOk && (!ok || !Same(lenient, strict))) std::abort();
  if (ok) Convert(lenient);
  return 0;
}
