# Files compiled into the program as byte arrays, made at build time from the
# file itself (nothing generated is committed).
#
# zarured_embed_file(TARGET FILE NAMESPACE SYMBOL) adds to TARGET a source that defines
#   extern const unsigned char SYMBOL[];      // the bytes of FILE
#   extern const std::size_t SYMBOL_size;
# in NAMESPACE; it is made again when FILE changes. Run as a script
# (cmake -DINPUT=... -DOUTPUT=... -DNAMESPACE=... -DSYMBOL=... -P embed-file.cmake)
# it writes that source.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${INPUT} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Sixteen bytes a line (CMake's expressions have no counted repeat).
  string(REPEAT "0x..," 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
  file(WRITE ${OUTPUT}.new
    "// Made from ${INPUT} by cmake/embed-file.cmake.\n"
    "#include <cstddef>\n\n"
    "namespace ${NAMESPACE} {\n\n"
    "extern const unsigned char ${SYMBOL}[];\n"
    "extern const std::size_t ${SYMBOL}_size;\n\n"
    "const unsigned char ${SYMBOL}[] = {\n${bytes}};\n"
    "const std::size_t ${SYMBOL}_size = sizeof ${SYMBOL};\n\n"
    "}  // namespace ${NAMESPACE}\n")
  file(RENAME ${OUTPUT}.new ${OUTPUT})
  return()
endif()

set(ZARURED_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(zarured_embed_file target file namespace symbol)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${symbol}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${output} -DNAMESPACE=${namespace} -DSYMBOL=${symbol}
      -P ${ZARURED_EMBED_SCRIPT}
    DEPENDS ${file} ${ZARURED_EMBED_SCRIPT}
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
