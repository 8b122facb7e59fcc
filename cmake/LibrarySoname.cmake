# tarp_library_soname(<variable> <library>...): the name that the first shared library among
# <library>... (files, as pkg-config's *_LINK_LIBRARIES give them) carries for the dynamic
# loader (its SONAME), under which a program that does not link it loads it at run time.
function(tarp_library_soname variable)
  foreach(library IN LISTS ARGN)
    if(library MATCHES "\\.so($|\\.)")
      get_filename_component(real "${library}" REALPATH)
      execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${real}" OUTPUT_VARIABLE dump
                      RESULT_VARIABLE failed ERROR_QUIET)
      if(NOT failed AND dump MATCHES "SONAME +([^ \t\r\n]+)")
        set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
        return()
      endif()
      message(FATAL_ERROR "cannot read the SONAME of ${real}")
    endif()
  endforeach()
  message(FATAL_ERROR "no shared library among: ${ARGN}")
endfunction()
