# Every third-party library comes from Debian 12's packages (see scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED CONFIG)
find_package(nlohmann_json 3.11 REQUIRED CONFIG)
find_package(ZLIB REQUIRED)
find_package(SDL2 REQUIRED CONFIG)
find_package(SDL2_image REQUIRED CONFIG)
find_package(OpenGL REQUIRED)
find_package(GLEW REQUIRED)
find_package(assimp 5.2 REQUIRED CONFIG)
find_package(FastFloat REQUIRED CONFIG)
pkg_check_modules(LUA     REQUIRED IMPORTED_TARGET lua5.2-c++)
pkg_check_modules(SIGCPP  REQUIRED IMPORTED_TARGET sigc++-2.0)
pkg_check_modules(VORBIS  REQUIRED IMPORTED_TARGET vorbis vorbisfile)
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc ogg) # tests make their sound files
pkg_check_modules(LZ4     REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(XXHASH  REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(RSVG    REQUIRED IMPORTED_TARGET librsvg-2.0 cairo)
# The UI checks fonts with FreeType before ImGui's own reader sees them, and SVG documents with
# the XML parser the SVG library itself uses before they are rasterised.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(XML2    REQUIRED IMPORTED_TARGET libxml-2.0)

# libimgui.a holds the SDL2 backend, so it must come before libSDL2 on the link line; an imported
# static target that names SDL2 as its own dependency keeps that order whatever links it.
pkg_check_modules(IMGUI REQUIRED imgui)
find_library(IMGUI_A NAMES libimgui.a imgui REQUIRED)
if(NOT TARGET imgui::imgui)
  add_library(imgui::imgui STATIC IMPORTED)
  set_target_properties(imgui::imgui PROPERTIES IMPORTED_LOCATION "${IMGUI_A}"
    INTERFACE_INCLUDE_DIRECTORIES "${IMGUI_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "stb;SDL2::SDL2;${CMAKE_DL_LIBS}")
endif()

if(KX_BUILD_TESTS)
  find_package(GTest REQUIRED CONFIG)
  include(GoogleTest)
endif()
if(KX_BUILD_BENCH)
  find_package(benchmark REQUIRED CONFIG)
endif()
