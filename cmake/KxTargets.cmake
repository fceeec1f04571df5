# Helpers that keep each subsystem's CMakeLists to a line or two.
#
# A subsystem is one static library built from the .cpp files of its folder; the folder's
# subfolders are added with SUBDIRS when they belong to the same library, and files of the folder
# that are not part of it (a program's main.cpp) are left out with EXCLUDE. Headers are included
# from src/ ("core/Log.h"), so the include root is the same for every target.

# Precompiled headers, off unless KX_PCH names a set: "heavy" (the JSON library and {fmt}) or
# "common" ({fmt}'s core, which core/Log.h pulls into nearly every file, and the standard headers
# most files use). Measured on a cold two-core build of core, core/files and drellic with their
# tests, "heavy" took 42% longer and "common" 10% longer than none: the JSON library is included
# by few files per target, and loading a large precompiled header into every file of a target
# costs more than parsing it in those few. So the default stays off; the switch is kept to
# measure again when a target has many files that include the same heavy header (ImGui).
set(KX_PCH "" CACHE STRING "Precompiled headers for libraries and tests: empty, heavy or common")
function(kx_precompile target)
  if(KX_PCH STREQUAL "heavy")
    target_precompile_headers(${target} PRIVATE <nlohmann/json.hpp> <fmt/format.h>)
  elseif(KX_PCH STREQUAL "common")
    target_precompile_headers(${target} PRIVATE <fmt/core.h> <string> <vector> <map> <memory> <functional>)
  elseif(NOT KX_PCH STREQUAL "")
    message(FATAL_ERROR "KX_PCH must be empty, heavy or common")
  endif()
endfunction()

function(kx_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;SUBDIRS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(sub IN LISTS ARG_SUBDIRS)
    file(GLOB more CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp")
    list(APPEND sources ${more})
  endforeach()
  foreach(file IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${file}")
  endforeach()
  if(NOT sources)
    # A subsystem whose code is all in headers so far.
    add_library(kx_${name} INTERFACE)
    target_include_directories(kx_${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(kx_${name} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    return()
  endif()
  add_library(kx_${name} STATIC ${sources})
  kx_precompile(kx_${name})
  target_include_directories(kx_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(kx_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Test programs are unity builds: their files are compiled a group at a time, as one source each.
# A test file is short and its headers (GoogleTest's, the subsystem's, the standard library's) are
# long, and the optimiser compiles GoogleTest's inline code again in every file: grouped, the test
# programs take about three fifths of the processor time to build (measured cold, without ccache, on
# the files of test_lua, test_game and test_ui: 352 s against 582 s). A file's group follows from its name alone
# (a hash of it, KX_UNITY_GROUPS of them), so that adding or removing a file never moves another.
# The files of a group share one scope: a test file's helpers (its anonymous namespace) that have
# the name of another's in its group are a compile error, or, with other parameters, overload each
# other, and a "using namespace" at file scope reaches the files after it. So give helpers names of
# their own within their program (what they do there), or, while that waits, name the file under
# ALONE to compile it by itself. GCC's warning of a class in a header deriving from one of the
# anonymous namespace (to it, a test fixture once its file is included) is off for them. With -DKX_UNITY_TESTS=OFF every file is compiled by itself, and a
# changed test file rebuilds alone.
option(KX_UNITY_TESTS "Build the test programs a group of files at a time" ON)
set(KX_UNITY_GROUPS 4)
function(kx_unity_tests target)
  cmake_parse_arguments(ARG "" "" "ALONE" ${ARGN})
  if(NOT KX_UNITY_TESTS)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  get_target_property(sources ${target} SOURCES)
  foreach(file IN LISTS sources)
    get_filename_component(name "${file}" NAME)
    if(NOT name MATCHES "\\.cpp$" OR name IN_LIST ARG_ALONE)
      continue() # a file with no group is compiled by itself
    endif()
    string(MD5 hash "${name}")
    string(SUBSTRING "${hash}" 0 6 hash)
    math(EXPR group "0x${hash} % ${KX_UNITY_GROUPS}")
    set_source_files_properties("${file}" PROPERTIES UNITY_GROUP "${group}")
  endforeach()
endfunction()

# The order ctest starts tests in while it has no times of its own (a fresh build, as CI's; it
# starts the highest COST first): the tests that hold the display lock first, as they run one at a
# time and so make the longest chain, then the long scenarios that draw nothing, then the rest,
# which fill the other cores around them and end soon after the last.
set(KX_TEST_COST_DISPLAY 300)
set(KX_TEST_COST_LONG 200)

# One test program per test folder: every *Test.cpp of the folder is linked into test_<name>;
# files named *GLTest.cpp draw and go into test_<name>_gl, labelled "gl" (run under Xvfb).
function(kx_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;ALONE" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp")
  file(GLOB gl CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*GLTest.cpp")
  set(plain ${all})
  if(gl)
    list(REMOVE_ITEM plain ${gl})
  endif()
  foreach(kind plain gl)
    if(NOT ${kind})
      continue()
    endif()
    set(target test_${name})
    set(labels unit)
    # One variable only: the test discovery writes a property's list out as separate arguments,
    # so every entry after the first of a longer ENVIRONMENT list was silently dropped.
    set(env "KESTRIX_NO_MESSAGEBOX=1")
    set(lock "")
    set(cost 0)
    if(kind STREQUAL "gl")
      set(target test_${name}_gl)
      set(labels gl)
      # One drawing test at a time: each Mesa context starts a software rasteriser thread per core,
      # and several at once on one virtual display starved each other into spurious failures.
      set(lock "display")
      set(cost ${KX_TEST_COST_DISPLAY})
    endif()
    add_executable(${target} ${${kind}})
    kx_precompile(${target})
    kx_unity_tests(${target} ALONE ${ARG_ALONE})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} kx_testsupport GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
      KX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KX_BINARY_DIR="${PROJECT_BINARY_DIR}")
    if(KX_SANITIZER_TEST_ENV)
      # The sanitizer options reach the tests (and their discovery) through env(1) in front of
      # the test program, which the discovery runs as it would an emulator.
      set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${KX_ENV_PROGRAM} ${KX_SANITIZER_TEST_ENV})
    endif()
    # An empty RESOURCE_LOCK value would vanish from the property list the discovery writes, and
    # the next word ("COST") would become the lock: every plain test then ran one at a time.
    set(properties LABELS "${labels}" ENVIRONMENT "${env}" COST ${cost})
    if(lock)
      list(APPEND properties RESOURCE_LOCK "${lock}")
    endif()
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
      PROPERTIES ${properties})
  endforeach()
endfunction()

# A benchmark program per bench/*.cpp file, built with the rest and never run by CI.
function(kx_benchmark file)
  get_filename_component(stem "${file}" NAME_WE)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(bench_${stem} "${file}")
  target_link_libraries(bench_${stem} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
