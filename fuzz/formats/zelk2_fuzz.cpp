// Fuzz target: entity data set loading and every property accessor.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/entity/zelk2.h"

// Loads the input as an entity data set and, if accepted, feeds each entity's own name and
// property names back into the set's lookups. Results are discarded, so only a crash or sanitizer
// report marks a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::zelk2::DataSetFile set;
  if (!set.Load("fuzz.zelk2", std::span<const std::uint8_t>(data, size))) return 0;
  for (const hv::zelk2::Entity& e : set.entities) {
    (void)set.FindEntity(set.EntityName(e));
    (void)set.WorldTransform(e);
    for (const auto* list : {&e.staticProperties, &e.dynamicProperties}) {
      for (const hv::zelk2::Property& p : *list) {
        // Runs one index past the last value: a Count() of 2 gives i = 0, 1, 2, and an empty
        // property still gets index 0. From Count() 8 up, the cap stops before the end.
        for (std::size_t i = 0; i < p.Count() + 1 && i < 8; ++i) {
          (void)set.GetInt(e, p.name, i, 3);
          (void)set.GetFloat(e, p.name, i, 0.5f);
          (void)set.GetString(e, p.name, i);
          (void)set.GetVector(e, p.name, i);
          (void)set.GetEntityLink(e, p.name, i);
          (void)set.ResolveEntityRef(p, i);
          (void)set.MapKey(p, i);
        }
        (void)set.GetEntityMap(e, p.name);
      }
    }
  }
  return 0;
}
