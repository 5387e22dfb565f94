# The parts of src/ may include only the parts they declare. Each row builds
# one file that includes HEADER, compiled as part PART sees the headers: a
# refused include must fail to compile for want of the header, an allowed
# one must compile. The probes build in this tree one at a time, after the
# main build.
set(tarnwick_include_rules
  "model|queries/graph_index.h|refused"
  "text|model/records.h|refused"
  "io|model/records.h|refused"
  "queries|parsers/code/language_table.h|refused"
  "model|io/file_layer.h|refused"
  "store|engine/build.h|refused"
  "linkers|resolvers/resolver_index.h|refused"
  "parsers|extractors/extractor_table.h|refused"
  "extractors|parsers/code/language_table.h|refused"
  "engine|store/sharded_store.h|refused"
  "queries|model/repo_graph.h|allowed"
  "engine|parsers/code/language_table.h|allowed"
  "linkers|io/free_pages.h|allowed")
set(rule_index 0)
foreach(rule ${tarnwick_include_rules})
  string(REPLACE "|" ";" fields "${rule}")
  list(GET fields 0 part)
  list(GET fields 1 header)
  list(GET fields 2 verdict)
  if(NOT EXISTS "${CMAKE_SOURCE_DIR}/src/${header}")
    message(FATAL_ERROR "include rule names ${header}, which src/ does not hold")
  endif()
  math(EXPR rule_index "${rule_index} + 1")
  set(probe "tarnwick_include_probe_${rule_index}")
  set(probe_source "${CMAKE_BINARY_DIR}/include_probes/${probe}.cpp")
  file(WRITE "${probe_source}" "#include \"${header}\"\n")
  add_library(${probe} OBJECT EXCLUDE_FROM_ALL "${probe_source}")
  string(REPLACE "-" "_" part_target "tarnwick_${part}")
  # What the part's own sources see: the part and every part it declares.
  get_target_property(part_uses ${part_target} LINK_LIBRARIES)
  if(NOT part_uses)
    set(part_uses "")
  endif()
  target_link_libraries(${probe} PRIVATE ${part_target} ${part_uses})
  set(test_name "IncludeRules.${part}_${verdict}_${header}")
  add_test(NAME "${test_name}" COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${probe})
  set_tests_properties("${test_name}" PROPERTIES RUN_SERIAL TRUE)
  if(verdict STREQUAL "refused")
    # Failing for another cause (a syntax error, a broken build) is no pass.
    string(REPLACE "." "\\." header_pattern "${header}")
    set_tests_properties("${test_name}" PROPERTIES
      PASS_REGULAR_EXPRESSION "${header_pattern}: No such file or directory|'${header_pattern}' file not found")
  endif()
endforeach()
