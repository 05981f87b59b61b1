// Fuzz target: the animation self-test's reference reader, with every value
// of the document read back through views: elements by index, members by
// their own keys, and lookups past the end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/animtest/ref_document.h"

namespace {

using hv::animtest::RefDocument;
using hv::animtest::RefKind;
using hv::animtest::RefView;

double Read(RefView view) {
  return view.Number() + static_cast<double>(view.Text().size()) + (view.Boolean() ? 1.0 : 0.0) +
         (view.IsNull() ? 1.0 : 0.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RefDocument document;
  if (!document.LoadText(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  const auto& tokens = document.Tokens();
  double sink = Read(RefView::Root(document));
  for (std::uint32_t i = 0; i < tokens.size(); ++i) {
    const RefView view(&document, i, true);
    sink += Read(view) + view.Count();
    const std::uint32_t count = view.Count();
    if (view.Kind() == RefKind::Array) {
      for (std::uint32_t e = 0; e <= count; ++e) sink += Read(view.Element(e));
    } else if (view.Kind() == RefKind::Object) {
      for (std::uint32_t m = 0; m < count; ++m) {
        const RefView key(&document, static_cast<std::uint32_t>(tokens[i].payload + 2 * m), true);
        sink += Read(view.Member(key.Text()));
      }
      sink += Read(view.Element(0)) + Read(view.Member(""));
    }
  }
  volatile double keep = sink;
  (void)keep;
  return 0;
}
