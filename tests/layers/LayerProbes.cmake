# The layer table of CONTRIBUTING.md, checked by the compiler. tarp_layer_probe(<name> <target>
# ALLOWED <header> FORBIDDEN <header>...) makes, out of the normal build, one object library per
# header that compiles probe.cpp with <target>'s include flags, and a test per library: the
# ALLOWED header (one of the layer's own) must compile, each FORBIDDEN one (of a higher layer)
# must not be found, so a layer whose include path grows past the table fails the test.
function(tarp_layer_probe name target)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "ALLOWED" "FORBIDDEN")
  get_target_property(type ${target} TYPE)
  set(headers "${arg_ALLOWED}" ${arg_FORBIDDEN})
  set(index 0)
  foreach(header IN LISTS headers)
    set(probe layer_probe_${name}_${index})
    add_library(${probe} OBJECT EXCLUDE_FROM_ALL "${TARP_LAYER_PROBE_SOURCE}")
    target_compile_definitions(${probe} PRIVATE "TARP_PROBE_HEADER=\"${header}\"")
    if(type STREQUAL "INTERFACE_LIBRARY")
      # A header-only layer has no flags of its own: what it passes on is its include path.
      target_link_libraries(${probe} PRIVATE ${target})
    else()
      target_include_directories(${probe} PRIVATE
        "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
      target_compile_definitions(${probe} PRIVATE
        "$<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>")
    endif()
    if(index EQUAL 0)
      set(test_name "Layers.${name}_includes_${header}")
    else()
      set(test_name "Layers.${name}_cannot_include_${header}")
    endif()
    add_test(NAME "${test_name}"
             COMMAND "${CMAKE_COMMAND}" --build "${CMAKE_BINARY_DIR}" --target ${probe})
    # One build at a time in the build folder.
    set_tests_properties("${test_name}" PROPERTIES
      LABELS "${TARP_LAYER_PROBE_LABEL}" TIMEOUT 120 RESOURCE_LOCK build_folder)
    if(NOT index EQUAL 0)
      set_tests_properties("${test_name}" PROPERTIES WILL_FAIL TRUE)
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()
set(TARP_LAYER_PROBE_SOURCE "${CMAKE_CURRENT_LIST_DIR}/probe.cpp")
