# Boost for a Windows cross-build on Debian, which has no Boost built for the
# target. Boost's headers are platform-neutral: the host's are used, through a
# folder that holds only a link to them, so that no other host header reaches
# the cross compiler. Boost.JSON and Boost.URL are compiled from their
# single-source headers, one translation unit each, unless the libraries of the
# Windows libraries' folder (scripts/windows-deps.sh, in the find root) hold
# them built from the same Boost version.
# Defines Boost::headers, Boost::json and Boost::url like find_package(Boost).

set(ZARURED_BOOST_HEADERS /usr/include/boost CACHE PATH "The 'boost' folder of the Boost 1.81 headers")
if(NOT EXISTS ${ZARURED_BOOST_HEADERS}/version.hpp)
  message(FATAL_ERROR "Boost headers not found in ZARURED_BOOST_HEADERS=${ZARURED_BOOST_HEADERS}")
endif()
file(STRINGS ${ZARURED_BOOST_HEADERS}/version.hpp boost_version_line REGEX "^#define BOOST_VERSION [0-9]+")
string(REGEX REPLACE "^#define BOOST_VERSION ([0-9]+).*" "\\1" boost_version "${boost_version_line}")
if(boost_version LESS 108100)
  message(FATAL_ERROR "Boost 1.81 or newer needed; ${ZARURED_BOOST_HEADERS} holds ${boost_version}")
endif()

set(boost_include ${CMAKE_BINARY_DIR}/boost-headers)
file(MAKE_DIRECTORY ${boost_include})
file(CREATE_LINK ${ZARURED_BOOST_HEADERS} ${boost_include}/boost SYMBOLIC)

add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${boost_include}
  # No auto-linking: the libraries below are part of the build.
  INTERFACE_COMPILE_DEFINITIONS BOOST_ALL_NO_LIB)

# Built before: the version they were built from, in a file beside them.
set(prebuilt_version "")
if(NOT ZARURED_BOOST_FROM_SOURCE)
  find_library(ZARURED_BOOST_json_LIBRARY zarured_boost_json)
  find_library(ZARURED_BOOST_url_LIBRARY zarured_boost_url)
  if(ZARURED_BOOST_json_LIBRARY AND ZARURED_BOOST_url_LIBRARY)
    get_filename_component(prebuilt_dir ${ZARURED_BOOST_json_LIBRARY} DIRECTORY)
    if(EXISTS ${prebuilt_dir}/zarured-boost-version.txt)
      file(STRINGS ${prebuilt_dir}/zarured-boost-version.txt prebuilt_version LIMIT_COUNT 1)
    endif()
  endif()
endif()

foreach(lib json url)
  if(prebuilt_version STREQUAL boost_version)
    add_library(zarured_boost_${lib} STATIC IMPORTED)
    set_target_properties(zarured_boost_${lib} PROPERTIES
      IMPORTED_LOCATION ${ZARURED_BOOST_${lib}_LIBRARY} INTERFACE_LINK_LIBRARIES Boost::headers)
  else()
    set(source ${CMAKE_BINARY_DIR}/boost-src/boost_${lib}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include <boost/${lib}/src.hpp>\n")
    add_library(zarured_boost_${lib} STATIC ${source})
    target_link_libraries(zarured_boost_${lib} PUBLIC Boost::headers)
  endif()
  add_library(Boost::${lib} ALIAS zarured_boost_${lib})
endforeach()
if(ZARURED_BOOST_FROM_SOURCE)
  file(WRITE ${CMAKE_BINARY_DIR}/zarured-boost-version.txt "${boost_version}\n")
endif()
if(prebuilt_version STREQUAL boost_version)
  message(STATUS "Boost.JSON and Boost.URL: built before, in ${prebuilt_dir}")
endif()
