// Dear ImGui's Vulkan backend, built from the source the libimgui-dev package
// ships, without Vulkan prototypes (IMGUI_IMPL_VULKAN_NO_PROTOTYPES): its
// functions come from ImGui_ImplVulkan_LoadFunctions. See cmake/HvDeps.cmake
// for why the prebuilt copy in libimgui.a is not used.
#include HV_IMGUI_VULKAN_SOURCE

// Called by the renderer before it starts the backend, so this object (and
// not the archive's member) is always the one linked.
extern "C" int HvImGuiVulkanWithoutPrototypes() { return 1; }
