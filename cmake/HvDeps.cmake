# Third-party packages, all from Debian (scripts/install-deps.sh installs them).
find_package(fmt REQUIRED)
find_package(SDL2 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA51 REQUIRED IMPORTED_TARGET lua5.1-c++)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbis vorbisfile ogg)
# The encoder makes the Ogg fixtures of the tests.
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc)
find_package(Vulkan REQUIRED)
find_package(Threads REQUIRED)
# The HTTP client (src/update/net).
find_package(CURL REQUIRED)
# SHA-256 through OpenSSL's EVP interface (the updater's file hash).
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
# The fuzz build has no tests but links test writers that need GoogleTest's
# library (tests/support/common).
if(HV_TESTS OR HV_FUZZ)
  find_package(GTest REQUIRED)
endif()
# libsbc is the independent SBC reference of the tests and benchmarks only.
if(HV_TESTS OR HV_BENCH)
  pkg_check_modules(SBC REQUIRED IMPORTED_TARGET sbc)
endif()
if(HV_BENCH)
  find_package(benchmark REQUIRED)
endif()

# stb and glm are header-only.
add_library(hv_stb INTERFACE)
target_include_directories(hv_stb SYSTEM INTERFACE /usr/include/stb)
add_library(hv_glm INTERFACE)
target_compile_definitions(hv_glm INTERFACE GLM_FORCE_DEPTH_ZERO_TO_ONE GLM_ENABLE_EXPERIMENTAL)

# volk ships as one source file; it is compiled once here. Vulkan is loaded
# at run time through it, never linked.
add_library(hv_volk STATIC /usr/include/volk.c)
target_include_directories(hv_volk SYSTEM PUBLIC /usr/include)
target_compile_definitions(hv_volk PUBLIC VK_NO_PROTOTYPES)
target_link_libraries(hv_volk PUBLIC Vulkan::Headers ${CMAKE_DL_LIBS})

# The font layer of src/platform/fonts: glyph rendering, shaping and the
# bidirectional order of shaped lines.
find_package(Freetype REQUIRED)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)

# Dear ImGui: Debian ships its headers (/usr/include/imgui) and one static
# library with the core and the backends, no sources. That library's font
# atlas builder calls stb_truetype and stb_rect_pack, which it leaves to the
# user: hv_imgui_stb compiles them once. Link hv_imgui to use Dear ImGui.
find_path(HV_IMGUI_INCLUDE_DIR imgui.h PATHS /usr/include/imgui NO_DEFAULT_PATH REQUIRED)
find_library(HV_IMGUI_LIBRARY NAMES libimgui.a imgui REQUIRED)
add_library(hv_imgui_stb STATIC ${PROJECT_SOURCE_DIR}/cmake/imgui_stb.c)
target_include_directories(hv_imgui_stb SYSTEM PRIVATE /usr/include/stb)
add_library(hv_imgui INTERFACE)
target_include_directories(hv_imgui SYSTEM INTERFACE ${HV_IMGUI_INCLUDE_DIR})
# The library's SDL2 platform backend calls SDL, so SDL follows it on the line.
target_link_libraries(hv_imgui INTERFACE ${HV_IMGUI_LIBRARY} hv_imgui_stb SDL2::SDL2 m)

# Dear ImGui's SDL renderer backend, which libimgui.a lacks, compiled from the
# source the package ships (the setup wizard draws through it, also into a
# picture with SDL's software renderer). The SDL2 platform backend it pairs
# with is the archive's.
set(HV_IMGUI_SDLRENDERER_SOURCE /usr/share/doc/libimgui-dev/examples/backends/imgui_impl_sdlrenderer.cpp)
if(NOT EXISTS ${HV_IMGUI_SDLRENDERER_SOURCE})
  message(FATAL_ERROR "Dear ImGui's SDL renderer backend source is missing: ${HV_IMGUI_SDLRENDERER_SOURCE} (libimgui-dev)")
endif()
add_library(hv_imgui_sdlrenderer STATIC ${HV_IMGUI_SDLRENDERER_SOURCE})
target_include_directories(hv_imgui_sdlrenderer SYSTEM PUBLIC ${HV_IMGUI_INCLUDE_DIR}/backends)
# Not our code: its warnings are not ours to fix.
target_compile_options(hv_imgui_sdlrenderer PRIVATE -w)
target_link_libraries(hv_imgui_sdlrenderer PUBLIC hv_imgui SDL2::SDL2)

# Dear ImGui's Vulkan backend, compiled here from the source the package
# ships: the copy inside libimgui.a calls Vulkan's prototypes, and this program
# links no Vulkan library (volk loads it at run time and owns those names as
# function-pointer variables, which that copy would call as code). Built
# without prototypes, the backend takes its functions from
# ImGui_ImplVulkan_LoadFunctions. cmake/imgui_impl_vulkan.cpp wraps the
# source and adds one symbol that the renderer calls, so this object is always
# linked; had the archive's member been pulled in as well, the link would fail
# on the symbols both define instead of running the wrong one.
set(HV_IMGUI_VULKAN_SOURCE /usr/share/doc/libimgui-dev/examples/backends/imgui_impl_vulkan.cpp)
if(NOT EXISTS ${HV_IMGUI_VULKAN_SOURCE})
  message(FATAL_ERROR "Dear ImGui's Vulkan backend source is missing: ${HV_IMGUI_VULKAN_SOURCE} (libimgui-dev)")
endif()
add_library(hv_imgui_vulkan STATIC ${PROJECT_SOURCE_DIR}/cmake/imgui_impl_vulkan.cpp)
target_compile_definitions(hv_imgui_vulkan PRIVATE HV_IMGUI_VULKAN_SOURCE="${HV_IMGUI_VULKAN_SOURCE}")
target_compile_definitions(hv_imgui_vulkan PUBLIC IMGUI_IMPL_VULKAN_NO_PROTOTYPES)
target_include_directories(hv_imgui_vulkan SYSTEM PUBLIC ${HV_IMGUI_INCLUDE_DIR}/backends)
# Not our code: its warnings are not ours to fix.
target_compile_options(hv_imgui_vulkan PRIVATE -w)
target_link_libraries(hv_imgui_vulkan PUBLIC hv_imgui Vulkan::Headers)
# The OpenXR headers; the loader library is loaded at run time from the
# program's folder (src/xr/host puts Debian's there).
find_package(OpenXR REQUIRED)

# The Direct3D 12 headers and their interface IDs (the DirectX 12 back end
# loads the runtime at run time and links none). vkd3d, Direct3D 12 over
# Vulkan, is one of the DirectX 12 tests' two runtimes; the program never
# links it.
pkg_check_modules(DIRECTX_HEADERS REQUIRED IMPORTED_TARGET DirectX-Headers)
if(HV_TESTS OR HV_BENCH OR HV_FUZZ)
  pkg_check_modules(VKD3D REQUIRED IMPORTED_TARGET libvkd3d libvkd3d-utils)
endif()
