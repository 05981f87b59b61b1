# Build helpers shared by every folder.
#
# Each source folder is one static library. A folder's CMakeLists.txt calls
#   hv_library(<name> [DEPS <targets...>])
# which compiles every .cpp in that folder (not in subfolders; a subfolder with
# its own CMakeLists.txt is its own library, added by hv_add_subdirectories()).
# Tests, benchmarks and fuzz targets follow the same pattern with hv_test,
# hv_bench and hv_fuzz.

set(HV_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

if(HV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(HV_FUZZ)
  # Every library is instrumented for coverage; only fuzz targets link libFuzzer.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(HV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Adds every immediate subfolder of the current source folder that has a
# CMakeLists.txt, in name order.
function(hv_add_subdirectories)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(child IN_LIST ARG_EXCLUDE)
      continue()
    endif()
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Every library under src/ is recorded in the global property HV_LIBRARIES,
# so the game program can link all of them. Libraries of the updater program
# (updater/) are not: the game links none of them. They include their headers
# from the source root ("updater/entry/setup_hooks.h").
function(hv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  # A prefix test of the relative path, not a regular expression: the source
  # folder's own path may hold characters that a pattern would read.
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(extra_includes)
  if(relative MATCHES "^src/")
    set_property(GLOBAL APPEND PROPERTY HV_LIBRARIES ${name})
  elseif(relative MATCHES "^updater(/|$)")
    set(extra_includes ${PROJECT_SOURCE_DIR})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${ex})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests ${extra_includes})
    target_compile_options(${name} PRIVATE ${HV_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests ${extra_includes})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One test executable per test folder: every *.cpp in it, linked with GoogleTest.
#   hv_test(<name> LIBS <targets...> [LABELS <labels...>]
#           [TSAN_SKIP <GoogleTest patterns> TSAN_SKIP_REASON <why>]
#           [LEAK_CHECK_OFF_REASON <why>] [NO_INDEXING <patterns>]
#           [PROGRAM_RUNS <GoogleTest patterns>])
# Label "tsan" marks tests that the ThreadSanitizer configuration also runs.
# TSAN_SKIP names the tests of such an executable that the ThreadSanitizer
# configuration leaves out (patterns as --gtest_filter takes them, joined by
# ':'): they are not registered there, and the reason goes to
# <build>/tsan-skips/<name>.txt, which scripts/test.sh prints after that run.
# The tests' Vulkan driver, which scripts/install-deps.sh --test-driver
# unpacks (support/common/test_driver.h).
set(HV_TEST_VULKAN_ICD "${PROJECT_SOURCE_DIR}/.deps/mesa-vulkan/lvp_icd.json")

# Memory. Every test takes megabytes of the ctest resource "memory", which
# scripts/test.sh sizes from the machine's available memory, so that ctest
# never starts more tests together than the memory holds: a plain test takes
# HV_TEST_MB; one whose executable links the Vulkan device (it makes one on
# the software driver, with the validation layer) HV_DEVICE_TEST_MB; the tests
# that PROGRAM_RUNS names (patterns as --gtest_filter takes them, joined by
# ':'), which run the game program, HV_PROGRAM_RUN_MB. Each figure is the
# largest peak measured for one test of its kind in that build (the test
# process and its largest child together) with room to spare: a run with
# HV_TEST_PEAK_LOG=<file> records every test's peak (support/peak_log). In
# the sanitizer builds, the tests measured above their kind's figure (the
# path tracer's, whose shaders the software driver compiles with gigabytes,
# the largest program runs) have their own, from the build's table (below).
if(HV_TSAN)
  # Measured: plain tests up to 290 MB; Vulkan tests up to 290 MB; the tests
  # that run the game 2.6 GB at the median, 3.0 GB at the 90th percentile,
  # at most 3.4 GB. Those above are listed in the build's table.
  set(HV_TEST_MB 300)
  set(HV_DEVICE_TEST_MB 800)
  set(HV_PROGRAM_RUN_MB 3000)
elseif(HV_SANITIZE)
  # Measured: plain tests 32 MB at the median, 224 MB at the 99th
  # percentile; Vulkan tests mostly under 950 MB; the tests that run the
  # game 1.8 GB at the median, 2.0 GB at the 90th percentile, the test
  # process included, the path tracer's runs up to 3.5 GB. Those above are
  # listed in the build's table: each program run's own figure keeps the
  # pool's share of them close to what they use.
  set(HV_TEST_MB 300)
  set(HV_DEVICE_TEST_MB 1100)
  set(HV_PROGRAM_RUN_MB 2200)
else()
  set(HV_TEST_MB 100)
  set(HV_DEVICE_TEST_MB 400)
  set(HV_PROGRAM_RUN_MB 1200)
endif()
# Tests measured above their kind's figure get their own in the sanitizer
# builds, from a table per build (made by scripts/memory_figures.py; see
# hv_memory_figures): tests/memory_figures.txt for the test build,
# tests/memory_figures_tsan.txt for the ThreadSanitizer build, whose shadow
# memory makes other tests the large ones.
set(HV_LARGEST_TEST_MB ${HV_PROGRAM_RUN_MB})
set(HV_MEMORY_FIGURES "")
if(HV_TSAN)
  set(HV_MEMORY_FIGURES "${PROJECT_SOURCE_DIR}/tests/memory_figures_tsan.txt")
elseif(HV_SANITIZE)
  set(HV_MEMORY_FIGURES "${PROJECT_SOURCE_DIR}/tests/memory_figures.txt")
endif()
if(HV_MEMORY_FIGURES)
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${HV_MEMORY_FIGURES}")
  file(STRINGS "${HV_MEMORY_FIGURES}" figure_lines REGEX "^[^# ]+ [^ ]+ [0-9]+")
  foreach(line IN LISTS figure_lines)
    string(REGEX MATCH "^[^ ]+ [^ ]+ ([0-9]+)" figure_match "${line}")
    if(CMAKE_MATCH_1 GREATER HV_LARGEST_TEST_MB)
      set(HV_LARGEST_TEST_MB ${CMAKE_MATCH_1})
    endif()
  endforeach()
endif()
# scripts/test.sh reads the largest test's figure from here: the pool holds
# at least one.
file(WRITE "${PROJECT_BINARY_DIR}/program-run-mb.txt" "${HV_LARGEST_TEST_MB}\n")

# True in `out` when `target` links the Vulkan device library, directly or
# through the libraries it links.
function(hv_links_vulkan_device target out)
  set(queue ${target})
  set(seen "")
  set(found FALSE)
  while(queue)
    list(POP_FRONT queue t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" t "${t}")
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    if(t STREQUAL "hv_gpu_vulkan" OR t STREQUAL "hv_gpu_vk")
      set(found TRUE)
      break()
    endif()
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_target_property(links ${t} LINK_LIBRARIES)
    else()
      get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
    endif()
    if(links)
      list(APPEND queue ${links})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(hv_test name)
  # PARSE_ARGV keeps a reason's own semicolons: through ${ARGN} they split it
  # into list items and everything after the first was lost.
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TSAN_SKIP;TSAN_SKIP_REASON;LEAK_CHECK_OFF_REASON;NO_INDEXING;PROGRAM_RUNS"
                        "LIBS;LABELS")
  if(NOT HV_TESTS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources})
  # GCC 12 reports false "maybe uninitialized" warnings inside <regex> and
  # <functional> under the sanitizers; tests use both freely.
  target_compile_options(${name} PRIVATE ${HV_WARNINGS} -Wno-maybe-uninitialized)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} hv_support_common hv_support_peak_log hv_support_test_program
                        GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    HV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" HV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(labels ${ARG_LABELS})
  if(HV_TSAN)
    if(NOT "tsan" IN_LIST labels)
      # The ThreadSanitizer build runs only the thread-heavy tests: the others
      # are not built there unless asked for by name.
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
      # Nor are the skips of an earlier configure printed for it.
      file(REMOVE ${PROJECT_BINARY_DIR}/tsan-skips/${name}.txt)
      return()
    endif()
  endif()
  # A hang guard, not a speed check: the program runs of the test build (the
  # game under the sanitizers, rendering every frame on the software device)
  # take minutes each when ctest starts the longest of them together.
  set(props TIMEOUT 600)
  hv_links_vulkan_device(${name} device)
  if(device)
    set(test_mb ${HV_DEVICE_TEST_MB})
  else()
    set(test_mb ${HV_TEST_MB})
  endif()
  if(labels)
    list(APPEND props LABELS "${labels}")
  endif()
  # LEAK_CHECK_OFF_REASON: the executable's tests run without
  # LeakSanitizer's exit check (AddressSanitizer still checks every access),
  # for the reason given.
  if(HV_SANITIZE AND ARG_LEAK_CHECK_OFF_REASON)
    list(APPEND props ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
  endif()
  # Every discovered test is named as gtest names it, the form its --gtest_filter
  # and the peak log use: by default a value-parameterized test's ctest name
  # carries its value ("…/hdr_on  # GetParam() = 24-byte object <…>", bytes
  # of a pointer among them), which matched no line of the memory figures, so
  # those tests ran on their kind's share whatever they measured.
  set(names DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
  set(discovery ${names})
  if(HV_TSAN AND ARG_TSAN_SKIP)
    list(APPEND discovery TEST_FILTER "-${ARG_TSAN_SKIP}")
    file(WRITE ${PROJECT_BINARY_DIR}/tsan-skips/${name}.txt
         "${name}: ${ARG_TSAN_SKIP} not run under ThreadSanitizer: ${ARG_TSAN_SKIP_REASON}\n")
  elseif(HV_TSAN)
    # A skip dropped since an earlier configure of this folder is not printed
    # after the run any more.
    file(REMOVE ${PROJECT_BINARY_DIR}/tsan-skips/${name}.txt)
  endif()
  set(skip "")
  if(HV_TSAN AND ARG_TSAN_SKIP)
    set(skip "${ARG_TSAN_SKIP}")
  endif()
  set(run_props ${props})
  list(APPEND run_props RESOURCE_GROUPS "memory:${HV_PROGRAM_RUN_MB}")
  list(APPEND props RESOURCE_GROUPS "memory:${test_mb}")
  # NO_INDEXING: a gtest filter of tests that also run with the Vulkan
  # device told to hide descriptor indexing (HV_VK_NO_DESCRIPTOR_INDEXING=1),
  # for the path of devices without it; the tests' device has it. Those runs
  # are named "no_indexing:" + the test.
  if(ARG_NO_INDEXING)
    set(no_indexing_filter "${ARG_NO_INDEXING}")
    if(skip)
      set(no_indexing_filter "${ARG_NO_INDEXING}-${skip}")
    endif()
    # The runs without indexing of an executable with program runs count as
    # program runs (they are the swatch-wall and device runs).
    if(ARG_PROGRAM_RUNS)
      set(no_indexing_props ${run_props})
    else()
      set(no_indexing_props ${props})
    endif()
    list(APPEND no_indexing_props ENVIRONMENT "HV_VK_NO_DESCRIPTOR_INDEXING=1")
    gtest_discover_tests(${name} ${names} TEST_FILTER "${no_indexing_filter}"
                         TEST_PREFIX "no_indexing:" PROPERTIES ${no_indexing_props})
  endif()
  if(ARG_PROGRAM_RUNS)
    # Two discoveries of one executable: its program runs with their memory,
    # and the rest.
    set(runs_filter "${ARG_PROGRAM_RUNS}")
    if(skip)
      set(runs_filter "${ARG_PROGRAM_RUNS}-${skip}")
    endif()
    gtest_discover_tests(${name} ${names} TEST_FILTER "${runs_filter}" PROPERTIES ${run_props})
    if(NOT ARG_PROGRAM_RUNS STREQUAL "*")
      set(rest_filter "-${ARG_PROGRAM_RUNS}")
      if(skip)
        set(rest_filter "-${ARG_PROGRAM_RUNS}:${skip}")
      endif()
      gtest_discover_tests(${name} ${names} TEST_FILTER "${rest_filter}" PROPERTIES ${props})
    endif()
  else()
    gtest_discover_tests(${name} ${discovery} PROPERTIES ${props})
  endif()
  if(HV_MEMORY_FIGURES)
    hv_memory_figures(${name} ${test_mb} "${ARG_PROGRAM_RUNS}")
  endif()
endfunction()

# The tests of executable `name` that the build's table lists (their
# measured peak is above their kind's share, `share` or, for those that the
# gtest patterns `runs` name, HV_PROGRAM_RUN_MB) take the rest of their
# figure as a second share of the pool: ctest adds a test's shares together.
# The figures are the build's own (HV_MEMORY_FIGURES); the discovered tests
# get them through a ctest include file read after the discoveries'.
function(hv_memory_figures name share runs)
  set(table "${HV_MEMORY_FIGURES}")
  file(STRINGS "${table}" lines REGEX "^${name} ")
  if(NOT lines)
    return()
  endif()
  set(run_regex "")
  if(runs)
    string(REPLACE ":" ";" patterns "${runs}")
    set(alternatives "")
    foreach(pattern IN LISTS patterns)
      string(REPLACE "." "\\." pattern "${pattern}")
      string(REPLACE "*" ".*" pattern "${pattern}")
      string(REPLACE "?" "." pattern "${pattern}")
      list(APPEND alternatives "${pattern}")
    endforeach()
    list(JOIN alternatives "|" run_regex)
    set(run_regex "^(${run_regex})$")
  endif()
  set(text "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[^ ]+ ([^ ]+) ([0-9]+)")
      message(FATAL_ERROR "${table}: a line not of the form <executable> <test> <megabytes>: ${line}")
    endif()
    set(test "${CMAKE_MATCH_1}")
    set(figure "${CMAKE_MATCH_2}")
    set(base ${share})
    if(run_regex AND test MATCHES "${run_regex}")
      set(base ${HV_PROGRAM_RUN_MB})
    endif()
    math(EXPR extra "${figure} - ${base}")
    if(extra LESS_EQUAL 0)
      continue()
    endif()
    # A name that the build does not have is passed over by ctest.
    foreach(n "${test}" "no_indexing:${test}")
      string(APPEND text "set_tests_properties([=[${n}]=] PROPERTIES RESOURCE_GROUPS \"memory:${extra}\")\n")
    endforeach()
  endforeach()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${name}_memory_figures.cmake")
  file(WRITE "${file}" "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

#   hv_bench(<name> SOURCES <files> LIBS <targets...>)
function(hv_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT HV_BENCH OR HV_TSAN)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  # Loops start on 32-byte boundaries, so a reference's tight loop runs at
  # the same speed whatever code around it changes; otherwise a loop that
  # happens to straddle a fetch boundary runs up to twice as slow.
  target_compile_options(${name} PRIVATE ${HV_WARNINGS} -falign-loops=32)
  # hv_bench_support (bench/support): the scratch folder for the files a
  # benchmark writes, and the main that ends with status 1 when a run
  # reported an error (the library's own main always returns 0).
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} hv_bench_support benchmark::benchmark)
  # The benchmarks' Vulkan device is the tests' (support/common/test_driver.h).
  target_compile_definitions(${name} PRIVATE HV_TEST_VULKAN_ICD="${HV_TEST_VULKAN_ICD}")
endfunction()

# A fuzz target: a file that defines LLVMFuzzerTestOneInput.
# With HV_FUZZ (clang) it links libFuzzer; otherwise it links a small replay
# driver and CTest runs it over the target's seed folder fuzz/corpus/<name>,
# so every regression seed is replayed by the normal test run. Either way it
# gets the shared set-up of fuzz/fuzz_support.cpp (the log silenced).
function(hv_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(HV_TSAN)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} hv_fuzz_support)
  set_property(GLOBAL APPEND PROPERTY HV_FUZZ_TARGETS ${name})
  if(HV_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE hv_fuzz_replay)
    set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
    if(HV_TESTS)
      add_test(NAME fuzz_replay.${name} COMMAND ${name} ${corpus})
      set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS "fuzz" TIMEOUT 300)
    endif()
  endif()
endfunction()
