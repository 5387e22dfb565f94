# One static library per folder of src/: a part of the system. A part's
# headers are included as "<folder>/<file>.h", and that path resolves only
# inside the part itself and in the parts that name it in USES or
# USES_PRIVATELY, so an include of a part it does not name fails to build.
#
#   tarnwick_part(<folder> [USES part...] [USES_PRIVATELY part...] [LINKS target...])
#
# USES: parts its headers include (passed on to whoever uses this part);
# USES_PRIVATELY: parts only its sources include; LINKS: other targets its
# headers need (the grammars). A folder with no sources is a header-only part.
function(tarnwick_part folder)
  cmake_parse_arguments(PART "" "" "USES;USES_PRIVATELY;LINKS" ${ARGN})
  set(source_dir "${CMAKE_SOURCE_DIR}/src/${folder}")
  string(REPLACE "-" "_" name "tarnwick_${folder}")
  # The part's include root holds one entry, a link named after the folder,
  # so that no other folder of src/ can be reached through it.
  set(root "${CMAKE_BINARY_DIR}/parts/${folder}")
  file(MAKE_DIRECTORY "${root}")
  file(CREATE_LINK "${source_dir}" "${root}/${folder}" SYMBOLIC)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${source_dir}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/src/binding/python/")
  list(TRANSFORM PART_USES PREPEND tarnwick_)
  list(TRANSFORM PART_USES REPLACE "-" "_")
  list(TRANSFORM PART_USES_PRIVATELY PREPEND tarnwick_)
  list(TRANSFORM PART_USES_PRIVATELY REPLACE "-" "_")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${root}")
    target_compile_options(${name} PRIVATE ${TARNWICK_WARNING_OPTIONS})
    target_link_libraries(${name} PUBLIC ${PART_USES} ${PART_LINKS} PRIVATE ${PART_USES_PRIVATELY})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${root}")
    target_link_libraries(${name} INTERFACE ${PART_USES} ${PART_LINKS})
  endif()
endfunction()
