find_package(Threads REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/windows-manifest.cmake)

# A Windows cross-build on Debian has no Boost for its target: take Boost from
# a target tree when one is in the find root, else build it from the headers.
if(CMAKE_CROSSCOMPILING AND WIN32)
  find_package(Boost 1.81 QUIET CONFIG COMPONENTS json url)
  if(NOT Boost_FOUND)
    include(${CMAKE_CURRENT_LIST_DIR}/boost-from-headers.cmake)
  endif()
else()
  find_package(Boost 1.81 REQUIRED COMPONENTS json url)
endif()

if(ZARURED_WITH_TLS)
  find_package(OpenSSL REQUIRED)
endif()

if(ZARURED_BUILD_GUI)
  # The window's one font, DejaVu Sans (Debian: fonts-dejavu-core), compiled into the program.
  set(ZARURED_FONT_FILE /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
    CACHE FILEPATH "DejaVuSans.ttf, compiled into the program")
  if(NOT EXISTS ${ZARURED_FONT_FILE})
    message(FATAL_ERROR "DejaVuSans.ttf not found: set ZARURED_FONT_FILE (Debian: fonts-dejavu-core)")
  endif()
  include(${CMAKE_CURRENT_LIST_DIR}/embed-file.cmake)

  find_package(OpenGL REQUIRED)
  # vcpkg's imgui[glfw-binding,opengl3-binding] ships the backends inside imgui::imgui.
  find_package(imgui CONFIG QUIET)
  if(imgui_FOUND)
    find_package(glfw3 CONFIG REQUIRED)
    add_library(zarured_imgui INTERFACE)
    target_link_libraries(zarured_imgui INTERFACE imgui::imgui)
    add_library(zarured_imgui_backends INTERFACE)
    target_link_libraries(zarured_imgui_backends INTERFACE imgui::imgui glfw OpenGL::GL)
  else()
    # Debian: imgui and glfw3 through pkg-config, the backends compiled from their sources.
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(GLFW3 REQUIRED IMPORTED_TARGET glfw3)
    pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
    find_path(ZARURED_IMGUI_BACKENDS_SRC imgui_impl_glfw.cpp
      HINTS /usr/share/doc/libimgui-dev/examples/backends
      DOC "Folder with imgui_impl_glfw.cpp and imgui_impl_opengl3.cpp")
    find_path(ZARURED_IMGUI_BACKENDS_INC imgui_impl_glfw.h
      HINTS ${IMGUI_INCLUDE_DIRS} ${ZARURED_IMGUI_BACKENDS_SRC}
      PATH_SUFFIXES backends)
    if(NOT ZARURED_IMGUI_BACKENDS_SRC OR NOT ZARURED_IMGUI_BACKENDS_INC)
      message(FATAL_ERROR "Dear ImGui GLFW/OpenGL3 backends not found (set ZARURED_IMGUI_BACKENDS_SRC)")
    endif()
    # Dear ImGui itself, for the painter; the GLFW and OpenGL 3 backends, for the window.
    add_library(zarured_imgui INTERFACE)
    target_link_libraries(zarured_imgui INTERFACE PkgConfig::IMGUI)
    add_library(zarured_imgui_backends STATIC
      ${ZARURED_IMGUI_BACKENDS_SRC}/imgui_impl_glfw.cpp
      ${ZARURED_IMGUI_BACKENDS_SRC}/imgui_impl_opengl3.cpp)
    target_include_directories(zarured_imgui_backends PUBLIC ${ZARURED_IMGUI_BACKENDS_INC})
    target_link_libraries(zarured_imgui_backends PUBLIC zarured_imgui PkgConfig::GLFW3 OpenGL::GL ${CMAKE_DL_LIBS})
  endif()
endif()

if(ZARURED_BUILD_TESTS)
  if(CMAKE_CROSSCOMPILING)
    # No GoogleTest for the target: build it from Debian's sources.
    set(ZARURED_GOOGLETEST_SRC /usr/src/googletest CACHE PATH "GoogleTest source tree for cross-builds")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(${ZARURED_GOOGLETEST_SRC} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
    # As little optimized as the tests themselves (tests/CMakeLists.txt): -Og for Windows, where
    # GNU ld links a test program a third faster with it (3.3 s against 5.1 s), else -O0.
    if(WIN32)
      set(gtest_optimize -Og)
    else()
      set(gtest_optimize -O0)
    endif()
    foreach(gtest_target gtest gtest_main gmock gmock_main)
      target_compile_options(${gtest_target} PRIVATE ${gtest_optimize})
    endforeach()
    if(WIN32 AND CMAKE_HOST_UNIX)
      include(${CMAKE_CURRENT_LIST_DIR}/wine.cmake)
    endif()
  else()
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
endif()
if(ZARURED_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
