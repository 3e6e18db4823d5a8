# add_step_library(<name> <core>): the loadable step library <name>, made from
# the steps.def of the calling directory and the static library <core> that
# holds its steps. steps.def drives everything: the steps' headers (each
# step's header takes its configuration name), the factories and type
# functions (framework/step_library_exports.cpp) and the version script that
# exports exactly those and set_handles. The library is written next to `run`.
function(add_step_library name core)
  set(list_file ${CMAKE_CURRENT_SOURCE_DIR}/steps.def)
  file(STRINGS ${list_file} step_lines REGEX "^STEP\\(")
  set(exported "set_handles;")
  set(headers "// Generated from steps.def.\n")
  foreach(line IN LISTS step_lines)
    string(REGEX REPLACE "^STEP\\(([A-Za-z0-9_]+),.*" "\\1" step "${line}")
    string(APPEND exported " create_${step}; getTypeIn${step}; getTypeOut${step};")
    string(APPEND headers "#include \"${step}.h\"\n")
  endforeach()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
  file(CONFIGURE OUTPUT ${generated}/step_headers.h CONTENT "${headers}")
  set(version_script ${generated}/${name}.map)
  file(CONFIGURE OUTPUT ${version_script} CONTENT "{\n  global: ${exported}\n  local: *;\n};\n")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})

  add_library(${name} MODULE ${CMAKE_SOURCE_DIR}/framework/step_library_exports.cpp)
  target_include_directories(${name} PRIVATE ${generated} ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${core})
  target_link_options(${name} PRIVATE -Wl,--version-script=${version_script} -Wl,--undefined=set_handles)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${version_script}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/run)
endfunction()
