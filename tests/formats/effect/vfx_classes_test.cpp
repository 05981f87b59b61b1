/*
 * Checks the built-in table of effect node classes against the rules that file reading relies on:
 * ids that follow from names, unique ids, name order, and parameter types and counts. The tests
 * walk the table from NodeClasses() and look entries up again with FindNodeClass and ParamKey.
 */
#include "formats/effect/vfx_classes.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "core/name_hash.h"

namespace hv::vfx {
namespace {

// Classes whose table id is not the hash of their name; every other class id
// must be the low 32 bits of HashName48(class name).
const std::set<std::string> kIdsNotFromName = {
    "QorvScalableScrollAnimationMaterialNode", "QuonLensFlareProgramEffectNode",
    "QuonLiquidMaterial2HNMNode", "QuonLiquidMaterial2Node", "QuonLiquidMaterialNode",
};

TEST(VfxClasses, IdsDerivedFromNamesMatchTheHash) {
  for (const NodeClass& cls : NodeClasses()) {
    const std::uint32_t hashed = HashName32(cls.name);
    if (kIdsNotFromName.count(std::string(cls.name))) {
      // The exceptions are checked too, so a class whose id does match its name cannot stay on the
      // list unnoticed.
      EXPECT_NE(cls.id, hashed) << cls.name << " is listed as keeping its own id";
    } else {
      EXPECT_EQ(cls.id, hashed) << cls.name;
    }
  }
}

TEST(VfxClasses, TableHas93ClassesWithUniqueIdsInNameOrder) {
  const auto table = NodeClasses();
  ASSERT_EQ(table.size(), 93u);
  std::set<std::uint32_t> ids;
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_TRUE(ids.insert(table[i].id).second) << table[i].name;
    if (i > 0) {
      // Strictly less, so this rules out duplicate names as well as a wrong order.
      EXPECT_LT(table[i - 1].name, table[i].name);
    }
    // Compares addresses, not contents: the lookup must return the table's own entry.
    EXPECT_EQ(FindNodeClass(table[i].id), &table[i]);
  }
  EXPECT_EQ(FindNodeClass(0), nullptr);
  EXPECT_EQ(FindNodeClass(0xDEADBEEF), nullptr);
}

TEST(VfxClasses, ParamKeysAreTheLow32BitsOfTheNameHash) {
  EXPECT_EQ(ParamKey("ExecCommand"), 0x2379C011u);
  const NodeClass* life = FindNodeClass(HashName32("FxConstLifeNode"));
  ASSERT_NE(life, nullptr);
  ASSERT_EQ(life->params.size(), 1u);
  EXPECT_EQ(life->params[0].key, ParamKey("lifeFrame"));
  EXPECT_EQ(life->params[0].type, ParamType::kUint);
}

TEST(VfxClasses, CodeParametersAreFileReferencesExceptOneOfTheModuleGraph) {
  for (const NodeClass& cls : NodeClasses()) {
    for (const ParamSpec& p : cls.params) {
      if (p.type == ParamType::kCode) {
        EXPECT_EQ(cls.name, "FxModuleGraph");
        EXPECT_EQ(p.key, 0x9BA4FB3Bu);
      }
      if (p.type == ParamType::kFileCode) {
        // A file reference under a new key has to be added here, or the test fails.
        EXPECT_TRUE(p.key == ParamKey("modelFile") || p.key == 0xA70631A0u) << cls.name;
      }
    }
  }
}

TEST(VfxClasses, ParameterShapesOfSampleClasses) {
  struct Case {
    const char* name;
    std::size_t count;
  };
  const Case cases[] = {
      {"FxBulletLineProgramEffectNode", 68}, {"FxFirstLoopOnlyEmitNode", 0}, {"FxModuleGraph", 11},
      {"FxSpotLightShapeNode", 29},          {"FxKeyframeVectorNode", 15},   {"QuonLiquidMaterial2Node", 22},
  };
  for (const Case& c : cases) {
    // Searches by name instead of hashing it, because QuonLiquidMaterial2Node has an id that does
    // not follow from its name and a hashed lookup would not find it.
    const NodeClass* cls = nullptr;
    for (const NodeClass& k : NodeClasses()) {
      if (k.name == c.name) cls = &k;
    }
    ASSERT_NE(cls, nullptr) << c.name;
    EXPECT_EQ(cls->params.size(), c.count) << c.name;
  }
}

}  // namespace
}  // namespace hv::vfx
