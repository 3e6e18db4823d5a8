# Shader texts (or any text files) embedded byte for byte into a target.
#
# include(embed_text.cmake) defines
#   embed_texts(<target> <directory> <file>:<symbol> ...)
# which adds to <target> one generated source per file: the bytes of
# <directory>/<file>, exactly, as `extern const char <symbol>[]`, followed by
# one terminating zero. The sources are regenerated when a file changes.
#
# Run as a script, it writes one such source:
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -P embed_text.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${INPUT} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(WRITE ${OUTPUT} "// Generated from ${INPUT}.\nextern const char ${SYMBOL}[] = {${bytes}0x00};\n")
  return()
endif()

function(embed_texts target directory)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_FILE})
  foreach(entry IN LISTS ARGN)
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 file)
    list(GET parts 1 symbol)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}/${file}.cpp)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${directory}/${file} -DOUTPUT=${output}
              -DSYMBOL=${symbol} -P ${script}
      DEPENDS ${directory}/${file} ${script}
      COMMENT "Embedding ${file}")
    target_sources(${target} PRIVATE ${output})
  endforeach()
endfunction()
