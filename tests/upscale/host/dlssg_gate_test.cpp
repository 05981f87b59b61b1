// The DLSS Frame Generation gate of the upscale host over fakes for NGX, the
// scheduling query, Streamline and the program folder's files: the Vulkan
// form's rules in order, the DirectX 12 form with its stored adapter, the
// failed mark and its re-probe, and what Shutdown keeps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "display/scoped_env.h"
#include "gpu/vulkan/context.h"
#include "support/common/log_capture.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using test::ScopedEnv;

// Probes whether DLSS Frame Generation may run by building a Gate, changing a field or two, and
// reading back dlssgStatus, the captured log and the questions the host asked. The Gate's makers
// are lambdas over its own fields and read them at the moment of the call, so a field has to be
// spoiled before the probe. Vulkan probes enter through DeviceCreated and DirectX 12 probes
// through ProbeDlssFrameGenerationD3d12; both write the same status, so the later probe replaces
// the earlier result. A log capture has to exist before the probe whose lines it checks.
const std::set<std::string> kVulkanFiles{"sl.interposer.dll", "sl.dlss_g.dll", "nvngx_dlssg.dll"};
// DirectX 12 needs sl.reflex.dll and sl.pcl.dll on top of the three Vulkan files, so this larger
// set satisfies both forms and serves as the Gate's default.
const std::set<std::string> kD3d12Files{"sl.interposer.dll", "sl.dlss_g.dll", "sl.reflex.dll", "sl.pcl.dll",
                                        "nvngx_dlssg.dll"};

// A host on a fabricated NVIDIA Ada GPU where every check passes; each test
// spoils what it is about.
struct Gate {
  UpscaleHost host;
  vk::Context context;
  // NGX: nullopt fails with code `ngxCode`, else answers these flags.
  std::optional<std::uint32_t> ngxFlags = 0;
  // Only reaches the detail text, as in "query failed 0x1", and is read only while ngxFlags is
  // empty.
  std::uint32_t ngxCode = 0x1;
  // With false the lambda still writes 0x1234 but reports failure, so a host that ignored the
  // result would go on to the scheduling query.
  bool luidValid = true;
  // 1 is on, 0 is off and -1 is unknown. Only 0 refuses; unknown lets the probe go on.
  int scheduling = 1;
  // Two separate answers: a Streamline refusal counts on Vulkan only with the first one set, and
  // on DirectX 12 only with the second.
  bool streamline = false, streamlineD3d12 = false;
  bool slSupported = true;
  // Words in this text pick the note key: a text about scheduling gives the hags note, one about
  // the driver the driver note, and "adapter not supported" the gpu note.
  std::string slText;
  std::set<std::string> files = kD3d12Files;
  std::vector<std::string> asked;  // NGX and file questions, in order
  // Tells where the LUID came from: 0x1234 is from the deviceLuid maker on Vulkan, while DirectX
  // 12 probes pass their own, such as 0x77 or 0x99.
  std::vector<std::uint64_t> schedulingLuids;
  // Keeps an override set in the tester's shell from letting refused GPUs pass. Tests that want
  // the override create their own ScopedEnv after the Gate, so theirs takes effect last and is
  // destroyed first.
  ScopedEnv noOverride{"HV_DLSSG_ALLOW_UNSUPPORTED", std::nullopt};

  // The makers capture this, so a Gate has to stay where it was built; a copied or moved one would
  // carry lambdas that still read the old object.
  Gate() {
    context.properties.vendorID = kPciVendorNvidia;
    // 0x2684 lies above the 0x2600 boundary, so the device-id rule passes unless a test lowers the
    // id.
    context.properties.deviceID = 0x2684;
    UpscaleMakers& m = host.makers;
    m.ngxFrameGenerationSupport = [this](VkInstance, VkPhysicalDevice, std::uint32_t& flags, std::string& detail) {
      asked.push_back("ngx");
      // A failed query leaves flags untouched and returns only text, which the host then quotes in
      // parentheses inside its reason.
      if (!ngxFlags) {
        detail = "query failed " + Hex(ngxCode);
        return false;
      }
      flags = *ngxFlags;
      // The expected reasons in RulesInOrder spell this text out, for example 4 | 2 becoming
      // "0x6", so both have to change together.
      detail = "NGX support bits " + Hex(flags) + ", minimum architecture 0x190, minimum OS 10.0";
      return true;
    };
    m.deviceLuid = [this](VkPhysicalDevice, std::uint64_t& luid) {
      luid = 0x1234;
      return luidValid;
    };
    m.hardwareScheduling = [this](std::uint64_t luid) {
      schedulingLuids.push_back(luid);
      return scheduling;
    };
    m.streamlineLoaded = [this] { return streamline; };
    m.streamlineLoadedForD3d12 = [this] { return streamlineD3d12; };
    m.frameGenerationSupported = [this](std::string* text) {
      // The caller may pass null when it wants only the verdict, hence the check before writing.
      if (text != nullptr) *text = slSupported ? "" : slText;
      return slSupported;
    };
    m.runtimeFileExists = [this](const std::string& file) {
      // Recorded before the answer is known, so a missing file is in the list too; it is the last
      // entry when the check stops there.
      asked.push_back(file);
      return files.count(file) != 0;
    };
    m.reportDeviceSupport = [](VkInstance, VkPhysicalDevice, VkDevice) {};
    m.streamlineShutdown = [] {};
  }
  static std::string Hex(std::uint32_t v) {
    char text[16];
    // The # flag adds the 0x prefix for nonzero values only: 6 gives "0x6" but 0 gives "0". The
    // longest result, 0x and eight digits, fits the 16 bytes.
    std::snprintf(text, sizeof(text), "%#x", v);
    return text;
  }
  // Returns a reference into the host, so a later probe or a changed failed mark shows through it;
  // copy the status to compare before and after.
  const DlssFrameGenerationStatus& Probe() {
    host.DeviceCreated(context);
    return host.dlssgStatus;
  }
};

// Each row spoils a fresh Gate and checks the whole status. supported turns true only once the
// files are all that is left to check, and filesPresent stays false when an earlier rule ended the
// probe, even though the Gate's set still holds every file.
TEST(DlssgGateVulkan, RulesInOrder) {
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, which is why the Gate is
    // passed in as an argument.
    void (*spoil)(Gate&);
    // Empty means available; the loop derives both the expected Available() and the log line from
    // it.
    std::string reason;
    std::string note;
    bool supported;
    bool files;
  };
  const std::string gpu = "needs an NVIDIA GeForce RTX 40 series or newer GPU";
  const std::string hags = "needs hardware-accelerated GPU scheduling (Windows graphics settings)";
  const std::vector<Case> cases = {
      {"AMD", [](Gate& g) { g.context.properties.vendorID = 0x1002; }, gpu, "pc_note_dlssg_gpu", false, false},
      {"Intel", [](Gate& g) { g.context.properties.vendorID = 0x8086; }, gpu, "pc_note_dlssg_gpu", false, false},
      {"NGX fails before Ada",
       [](Gate& g) {
         g.ngxFlags.reset();
         // 0x2504 is below 0x2600, so once NGX gives no answer the device id refuses. The next row
         // keeps 0x2684 with the same NGX failure and passes.
         g.context.properties.deviceID = 0x2504;
       },
       gpu + " (query failed 0x1; PCI device 0x2504, before Ada (0x2600))", "pc_note_dlssg_gpu", false, false},
      {"NGX fails from Ada", [](Gate& g) { g.ngxFlags.reset(); }, "", "", true, true},
      {"NGX adapter flag", [](Gate& g) { g.ngxFlags = 4 | 2; },
       gpu + " (NGX support bits 0x6, minimum architecture 0x190, minimum OS 10.0)", "pc_note_dlssg_gpu", false,
       false},
      {"NGX driver flag", [](Gate& g) { g.ngxFlags = 2; },
       "needs a newer NVIDIA driver (NGX support bits 0x2, minimum architecture 0x190, minimum OS 10.0)",
       "pc_note_dlssg_driver", false, false},
      {"NGX other flag", [](Gate& g) { g.ngxFlags = 8; },
       "not supported on this system (NGX support bits 0x8, minimum architecture 0x190, minimum OS 10.0)",
       "pc_note_dlssg_driver", false, false},
      {"scheduling off comes before the failed mark",
       [](Gate& g) {
         g.scheduling = 0;
         // Both rules would refuse here; getting the hags note shows that scheduling is judged
         // before the mark.
         g.host.dlssgFailedAtStart = true;
       },
       hags, "pc_note_dlssg_hags", false, false},
      {"scheduling off without a valid LUID is not asked",
       [](Gate& g) {
         g.scheduling = 0;
         g.luidValid = false;
       },
       "", "", true, true},
      {"scheduling unknown", [](Gate& g) { g.scheduling = -1; }, "", "", true, true},
      {"failed mark", [](Gate& g) { g.host.dlssgFailedAtStart = true; }, "could not start and was turned off",
       "pc_note_dlssg_failed", false, false},
      {"Streamline: scheduling",
       [](Gate& g) {
         g.streamline = true;
         g.slSupported = false;
         g.slText = "hardware-accelerated GPU scheduling is off";
       },
       "Streamline: hardware-accelerated GPU scheduling is off", "pc_note_dlssg_hags", false, false},
      {"Streamline: driver",
       [](Gate& g) {
         g.streamline = true;
         g.slSupported = false;
         g.slText = "driver out of date";
       },
       "Streamline: driver out of date", "pc_note_dlssg_driver", false, false},
      {"Streamline: other",
       [](Gate& g) {
         g.streamline = true;
         g.slSupported = false;
         g.slText = "adapter not supported";
       },
       "Streamline: adapter not supported", "pc_note_dlssg_gpu", false, false},
      {"Streamline's verdict counts only when loaded",
       [](Gate& g) {
         // streamline stays false, so this refusal must have no effect on the result.
         g.slSupported = false;
         g.slText = "Streamline is not loaded";
       },
       "", "", true, true},
      {"Streamline supports it", [](Gate& g) { g.streamline = true; }, "", "", true, true},
      {"sl.dlss_g.dll missing", [](Gate& g) { g.files.erase("sl.dlss_g.dll"); }, "not in this build",
       "pc_note_dlssg_missing", true, false},
      {"nvngx_dlssg.dll missing", [](Gate& g) { g.files.erase("nvngx_dlssg.dll"); }, "not in this build",
       "pc_note_dlssg_missing", true, false},
      {"the three files are enough", [](Gate& g) { g.files = kVulkanFiles; }, "", "", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Gate per row, because the failed mark and the attached context live in the host and
    // would leak into the next row.
    Gate g;
    c.spoil(g);
    test::LogCapture log;
    const DlssFrameGenerationStatus& s = g.Probe();
    EXPECT_TRUE(s.probed);
    EXPECT_EQ(s.reason, c.reason);
    EXPECT_EQ(s.noteKey, c.note);
    EXPECT_EQ(s.supported, c.supported);
    EXPECT_EQ(s.filesPresent, c.files);
    EXPECT_EQ(s.Available(), c.reason.empty());
    const std::string line = c.reason.empty()
                                 ? "frame generation: NVIDIA DLSS Frame Generation available"
                                 : "frame generation: NVIDIA DLSS Frame Generation unavailable: " + c.reason;
    // Matching the full list, not just one line, also proves that a probe writes its verdict once.
    EXPECT_THAT(log.LinesStartingWith("frame generation: NVIDIA"), ElementsAre(line));
  }
}

TEST(DlssgGateVulkan, WhatIsAskedAndWhen) {
  {
    Gate g;  // not NVIDIA: neither NGX nor the files
    g.context.properties.vendorID = 0x10005;
    g.Probe();
    EXPECT_THAT(g.asked, IsEmpty());
    // The vendor rule ends the probe before the scheduling query as well, so no LUID was passed
    // on.
    EXPECT_THAT(g.schedulingLuids, IsEmpty());
  }
  {
    Gate g;  // files checked in order, the first missing one ends the check
    g.files = {"sl.interposer.dll", "nvngx_dlssg.dll"};
    // DeviceCreated probes last, after Streamline's device report.
    g.streamline = true;
    // Writes into the same list as the NGX and file questions, which makes the order of the device
    // report against the probe visible.
    g.host.makers.reportDeviceSupport = [&g](VkInstance, VkPhysicalDevice, VkDevice) { g.asked.push_back("report"); };
    g.Probe();
    // nvngx_dlssg.dll is present but never asked for, because the missing sl.dlss_g.dll already
    // settled the result.
    EXPECT_THAT(g.asked, ElementsAre("report", "ngx", "sl.interposer.dll", "sl.dlss_g.dll"));
    EXPECT_THAT(g.schedulingLuids, ElementsAre(0x1234u));
  }
}

// The device-id rule's boundary: below 0x2600 is before Ada, 0x2600 itself
// passes, on Vulkan without NGX's answer and on DirectX 12 alike.
TEST(DlssgGate, DeviceIdsBelow0x2600AreRefusedAnd0x2600Passes) {
  struct Case {
    std::uint32_t device;
    bool passes;
  };
  for (const Case& c : {Case{0x25FF, false}, Case{0x2600, true}, Case{0x2601, true}}) {
    SCOPED_TRACE(Gate::Hex(c.device));
    // The width of 6 counts the 0x prefix, so 0x25FF prints as "0x25ff", in the lower-case form
    // the host uses.
    const std::string refused = fmt::format(
        "needs an NVIDIA GeForce RTX 40 series or newer GPU (PCI device {:#06x}, before Ada (0x2600))", c.device);
    {
      Gate g;
      // NGX has to fail for the device id to decide on Vulkan.
      g.ngxFlags.reset();
      g.context.properties.deviceID = c.device;
      const DlssFrameGenerationStatus& status = g.Probe();
      EXPECT_EQ(status.Available(), c.passes) << status.reason;
      // The Vulkan reason puts NGX's "query failed 0x1; " ahead of the PCI text and so differs
      // from refused; only the note key is compared here.
      if (!c.passes) {
        EXPECT_EQ(status.noteKey, "pc_note_dlssg_gpu");
      }
    }
    {
      Gate g;
      test::LogCapture log;
      g.host.ProbeDlssFrameGenerationD3d12(0x10DE, c.device, 0x77);
      // Comparing the match with !c.passes checks both directions: a refused id must give exactly
      // this text, and a passing id must not.
      EXPECT_EQ(g.host.dlssgStatus.reason == refused, !c.passes) << g.host.dlssgStatus.reason;
      EXPECT_EQ(g.host.dlssgStatus.noteKey == "pc_note_dlssg_gpu", !c.passes);
    }
  }
}

TEST(DlssgGateVulkan, OverrideSkipsGpuAndDriverChecksWithOneWarning) {
  struct Case {
    std::optional<std::uint32_t> ngx;
    std::uint32_t device;
  };
  // The three rows are a failed query on an old id, the driver flag alone, and 6, which is the
  // adapter and driver flags together. The last still gives a single warning.
  for (const Case& c : {Case{std::nullopt, 0x2504}, Case{2u, 0x2684}, Case{6u, 0x2684}}) {
    Gate g;
    // Has to come after the Gate, whose constructor sets the same variable to no value.
    ScopedEnv allow("HV_DLSSG_ALLOW_UNSUPPORTED", "1");
    g.ngxFlags = c.ngx;
    g.context.properties.deviceID = c.device;
    test::LogCapture log;
    EXPECT_TRUE(g.Probe().Available()) << g.host.dlssgStatus.reason;
    EXPECT_THAT(log.Lines("warn"),
                ElementsAre("frame generation: HV_DLSSG_ALLOW_UNSUPPORTED set, skipping DLSS-G GPU and driver checks"));
  }
  {
    // Other flags stay, and a passing GPU writes no warning.
    Gate g;
    ScopedEnv allow("HV_DLSSG_ALLOW_UNSUPPORTED", "1");
    // 8 is neither the driver flag 2 nor the adapter flag 4, so the override does not cover it.
    g.ngxFlags = 8;
    test::LogCapture log;
    EXPECT_EQ(g.Probe().noteKey, "pc_note_dlssg_driver");
    EXPECT_THAT(log.Lines("warn"), IsEmpty());
  }
  {
    Gate g;  // not for other vendors
    ScopedEnv allow("HV_DLSSG_ALLOW_UNSUPPORTED", "1");
    g.context.properties.vendorID = 0x1002;
    test::LogCapture log;
    EXPECT_EQ(g.Probe().noteKey, "pc_note_dlssg_gpu");
    EXPECT_THAT(log.Lines("warn"), IsEmpty());
  }
}

TEST(DlssgGateVulkan, WithoutAContextNothingIsProbed) {
  Gate g;
  test::LogCapture log;
  // Called directly, without DeviceCreated, so the host has no context to probe.
  g.host.ProbeDlssFrameGeneration();
  EXPECT_FALSE(g.host.dlssgStatus.probed);
  g.host.SetDlssFrameGenerationFailed(true);  // no context, no DirectX 12 identity
  EXPECT_FALSE(g.host.dlssgStatus.probed);
  // The mark is stored even when there is nothing to probe again, so a later probe will see it.
  EXPECT_TRUE(g.host.dlssgFailedAtStart);
  EXPECT_THAT(log.LinesStartingWith("frame generation: "), IsEmpty());
}

TEST(DlssgGateDirectX12, GpuRuleStoredIdentityAndFiles) {
  const std::string before = "needs an NVIDIA GeForce RTX 40 series or newer GPU (PCI device 0x2504, before Ada (0x2600))";
  {
    Gate g;
    test::LogCapture log;
    g.host.ProbeDlssFrameGenerationD3d12(0x10DE, 0x2504, 0x77);
    // The adapter is stored although it is refused, so a changed mark can probe it again without
    // the caller naming it once more.
    EXPECT_TRUE(g.host.d3d12Adapter.known);
    EXPECT_EQ(g.host.d3d12Adapter.vendorId, 0x10DEu);
    EXPECT_EQ(g.host.d3d12Adapter.deviceId, 0x2504u);
    EXPECT_EQ(g.host.d3d12Adapter.luid, 0x77u);
    EXPECT_EQ(g.host.dlssgStatus.reason, before);
    EXPECT_EQ(g.host.dlssgStatus.noteKey, "pc_note_dlssg_gpu");
    EXPECT_THAT(log.LinesStartingWith("frame generation: "),
                ElementsAre("frame generation: NVIDIA DLSS Frame Generation on DirectX 12 unavailable: " + before));
    EXPECT_THAT(g.asked, IsEmpty());
  }
  {
    Gate g;
    test::LogCapture log;
    g.host.ProbeDlssFrameGenerationD3d12(0x1002, 0x73BF, 0x77);
    // The text compares only the id, and 0x73bf is above 0x2600, so it reads "from Ada" although
    // the vendor is what refused it.
    EXPECT_EQ(g.host.dlssgStatus.reason,
              "needs an NVIDIA GeForce RTX 40 series or newer GPU (PCI device 0x73bf, from Ada (0x2600))");
    ScopedEnv allow("HV_DLSSG_ALLOW_UNSUPPORTED", "1");  // only NVIDIA may step past
    g.host.ProbeDlssFrameGenerationD3d12(0x1002, 0x73BF, 0x77);
    EXPECT_EQ(g.host.dlssgStatus.noteKey, "pc_note_dlssg_gpu");
    EXPECT_THAT(log.Lines("warn"), IsEmpty());
  }
  {
    Gate g;
    ScopedEnv allow("HV_DLSSG_ALLOW_UNSUPPORTED", "1");
    test::LogCapture log;
    g.host.ProbeDlssFrameGenerationD3d12(0x10DE, 0x2504, 0x77);
    EXPECT_TRUE(g.host.dlssgStatus.Available());
    EXPECT_THAT(log.Lines("warn"),
                ElementsAre("frame generation: HV_DLSSG_ALLOW_UNSUPPORTED set, skipping the DLSS-G GPU check (DirectX "
                            "12)"));
  }
  {
    // No driver rule here: NGX is never asked.
    Gate g;
    // On Vulkan this flag would refuse with the driver note; here the probe must pass regardless.
    g.ngxFlags = 2;
    g.host.ProbeDlssFrameGenerationD3d12(0x10DE, 0x2684, 0x77);
    EXPECT_TRUE(g.host.dlssgStatus.Available());
    // DirectX 12 uses the LUID given by the caller, not the 0x1234 that the deviceLuid maker would
    // return.
    EXPECT_THAT(g.schedulingLuids, ElementsAre(0x77u));
    EXPECT_EQ(std::count(g.asked.begin(), g.asked.end(), "ngx"), 0);
  }
  {
    // Every file but sl.pcl.dll: DirectX 12 needs it, Vulkan does not.
    Gate g;
    g.files.erase("sl.pcl.dll");
    g.host.ProbeDlssFrameGenerationD3d12(0x10DE, 0x2684, 0x77);
    EXPECT_FALSE(g.host.dlssgStatus.Available());
    EXPECT_TRUE(g.host.dlssgStatus.supported);
    EXPECT_EQ(g.host.dlssgStatus.reason, "not in this build");
    EXPECT_EQ(g.host.dlssgStatus.noteKey, "pc_note_dlssg_missing");
    // The check stops at the missing sl.pcl.dll, so nvngx_dlssg.dll is not reached.
    EXPECT_THAT(g.asked, ElementsAre("sl.interposer.dll", "sl.dlss_g.dll", "sl.reflex.dll", "sl.pcl.dll"));
    // The same file set now passes the Vulkan probe, which overwrites the DirectX 12 refusal in
    // the status.
    EXPECT_TRUE(g.Probe().Available());
  }
}

TEST(DlssgGateDirectX12, RulesAfterTheGpuAndTheLogLine) {
  const std::string line = "frame generation: NVIDIA DLSS Frame Generation on DirectX 12 ";
  struct Case {
    const char* name;
    void (*spoil)(Gate&);
    // The whole expected line. An available result carries the "next start" suffix until
    // Streamline is loaded for DirectX 12.
    std::string logged;
    std::string note;
  };
  const std::vector<Case> cases = {
      {"Streamline not yet loaded", [](Gate&) {},
       line + "available (Streamline loads at the next start with it selected)", ""},
      {"Streamline loaded for DirectX 12", [](Gate& g) { g.streamlineD3d12 = true; }, line + "available", ""},
      {"scheduling off before the failed mark",
       [](Gate& g) {
         g.scheduling = 0;
         g.host.dlssgFailedAtStart = true;
       },
       line + "unavailable: needs hardware-accelerated GPU scheduling (Windows graphics settings)",
       "pc_note_dlssg_hags"},
      {"scheduling unknown", [](Gate& g) { g.scheduling = -1; },
       line + "available (Streamline loads at the next start with it selected)", ""},
      {"failed mark", [](Gate& g) { g.host.dlssgFailedAtStart = true; },
       line + "unavailable: could not start and was turned off", "pc_note_dlssg_failed"},
      {"Streamline refuses",
       [](Gate& g) {
         g.streamlineD3d12 = true;
         g.slSupported = false;
         g.slText = "driver out of date";
       },
       line + "unavailable: Streamline: driver out of date", "pc_note_dlssg_driver"},
      {"Streamline loaded for Vulkan does not count",
       [](Gate& g) {
         // Only the Vulkan flag is set, so the refusal is ignored and the line still says that
         // Streamline loads at the next start.
         g.streamline = true;
         g.slSupported = false;
         g.slText = "driver out of date";
       },
       line + "available (Streamline loads at the next start with it selected)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gate g;
    c.spoil(g);
    test::LogCapture log;
    g.host.ProbeDlssFrameGenerationD3d12(0x10DE, 0x2684, 0x77);
    EXPECT_EQ(g.host.dlssgStatus.noteKey, c.note);
    EXPECT_THAT(log.LinesStartingWith("frame generation: "), ElementsAre(c.logged));
  }
}

TEST(DlssgGate, FailedMarkProbesAgainAndSurvivesShutdown) {
  {
    Gate g;
    g.Probe();
    ASSERT_TRUE(g.host.dlssgStatus.Available());
    // Started after the first probe, so the two expected lines come from the two calls that change
    // the mark.
    test::LogCapture log;
    g.host.SetDlssFrameGenerationFailed(true);
    EXPECT_EQ(g.host.dlssgStatus.noteKey, "pc_note_dlssg_failed");
    g.host.SetDlssFrameGenerationFailed(false);
    EXPECT_TRUE(g.host.dlssgStatus.Available());
    EXPECT_THAT(log.LinesStartingWith("frame generation: "),
                ElementsAre("frame generation: NVIDIA DLSS Frame Generation unavailable: could not start and was "
                            "turned off",
                            "frame generation: NVIDIA DLSS Frame Generation available"));
    // Shutdown detaches the context and keeps the mark and the status.
    g.host.SetDlssFrameGenerationFailed(true);
    g.host.Shutdown();
    EXPECT_TRUE(g.host.dlssgFailedAtStart);
    EXPECT_TRUE(g.host.dlssgStatus.probed);
    EXPECT_EQ(g.host.dlssgStatus.reason, "could not start and was turned off");
    EXPECT_EQ(g.host.VulkanContext(), nullptr);
  }
  {
    // Without a context the stored DirectX 12 adapter is probed again.
    Gate g;
    g.host.ProbeDlssFrameGenerationD3d12(0x10DE, 0x2704, 0x99);
    ASSERT_TRUE(g.host.dlssgStatus.Available());
    // Drops the first probe's question, so the 0x99 found below can only come from the repeated
    // probe and its stored adapter.
    g.schedulingLuids.clear();
    test::LogCapture log;
    g.host.SetDlssFrameGenerationFailed(true);
    EXPECT_EQ(g.host.dlssgStatus.noteKey, "pc_note_dlssg_failed");
    EXPECT_THAT(g.schedulingLuids, ElementsAre(0x99u));
    g.host.SetDlssFrameGenerationFailed(false);
    EXPECT_TRUE(g.host.dlssgStatus.Available());
    EXPECT_EQ(log.LinesStartingWith("frame generation: NVIDIA DLSS Frame Generation on DirectX 12").size(), 2u);
    g.host.Shutdown();
    EXPECT_TRUE(g.host.d3d12Adapter.known);
  }
  {
    // With both, the attached Vulkan context wins.
    Gate g;
    // An AMD adapter that DirectX 12 refuses. If the re-probe picked it over the Vulkan context,
    // the line below would say unavailable.
    g.host.ProbeDlssFrameGenerationD3d12(0x1002, 0x73BF, 0x99);
    g.Probe();
    test::LogCapture log;
    // The mark was already false; setting it to the same value still probes and logs again.
    g.host.SetDlssFrameGenerationFailed(false);
    EXPECT_THAT(log.LinesStartingWith("frame generation: "),
                ElementsAre("frame generation: NVIDIA DLSS Frame Generation available"));
  }
}

}  // namespace
}  // namespace hv
