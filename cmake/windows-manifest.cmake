# zarured_windows_manifest(TARGET): gives a Windows executable the program's
# manifest (cmake/windows/zarured.manifest): Windows 10 and 11, the user's own
# rights, per-monitor DPI awareness. MSVC's linker merges a .manifest source;
# MinGW links it as a resource.
set(ZARURED_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/windows/zarured.manifest)

function(zarured_windows_manifest target)
  if(MSVC)
    target_sources(${target} PRIVATE ${ZARURED_MANIFEST})
  else()
    # 1 RT_MANIFEST: the manifest Windows reads when it starts the program.
    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}-manifest.rc)
    file(CONFIGURE OUTPUT ${rc} CONTENT "1 24 \"${ZARURED_MANIFEST}\"\n")
    target_sources(${target} PRIVATE ${rc})
    set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${ZARURED_MANIFEST})
  endif()
endfunction()
