find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED COMPONENTS json url)
find_package(OpenSSL REQUIRED)

if(ZARURED_BUILD_GUI)
  find_package(PkgConfig REQUIRED)
  find_package(OpenGL REQUIRED)
  pkg_check_modules(GLFW3 REQUIRED IMPORTED_TARGET glfw3)
  pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
  # Debian ships the platform and renderer backends as sources only.
  find_path(ZARURED_IMGUI_BACKENDS_SRC imgui_impl_glfw.cpp
    PATHS /usr/share/doc/libimgui-dev/examples/backends
    DOC "Folder with imgui_impl_glfw.cpp and imgui_impl_opengl3.cpp")
  find_path(ZARURED_IMGUI_BACKENDS_INC imgui_impl_glfw.h
    PATHS /usr/include/imgui/backends ${ZARURED_IMGUI_BACKENDS_SRC})
  if(NOT ZARURED_IMGUI_BACKENDS_SRC OR NOT ZARURED_IMGUI_BACKENDS_INC)
    message(FATAL_ERROR "Dear ImGui GLFW/OpenGL3 backends not found")
  endif()
  add_library(zarured_imgui_backends STATIC
    ${ZARURED_IMGUI_BACKENDS_SRC}/imgui_impl_glfw.cpp
    ${ZARURED_IMGUI_BACKENDS_SRC}/imgui_impl_opengl3.cpp)
  target_include_directories(zarured_imgui_backends PUBLIC ${ZARURED_IMGUI_BACKENDS_INC})
  target_link_libraries(zarured_imgui_backends PUBLIC PkgConfig::IMGUI PkgConfig::GLFW3 OpenGL::GL ${CMAKE_DL_LIBS})
endif()

if(ZARURED_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(ZARURED_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
