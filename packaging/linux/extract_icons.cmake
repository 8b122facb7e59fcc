# Writes every image of a Windows icon file as <OUTPUT>/<n>x<n>/apps/<NAME>.png, the layout of
# the hicolor icon theme. Of several images of one size, the deepest colour wins.
#   cmake -DICOTOOL=<icotool> -DICON=<file.ico> -DOUTPUT=<folder> -DNAME=<name> -P extract_icons.cmake
foreach(var IN ITEMS ICOTOOL ICON OUTPUT NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "extract_icons.cmake: ${var} is not set")
  endif()
endforeach()

set(work "${OUTPUT}/.extracted")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
execute_process(COMMAND "${ICOTOOL}" --extract "--output=${work}" "${ICON}"
                RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "icotool could not read ${ICON}: ${error}")
endif()

# icotool names each image <base>_<index>_<width>x<height>x<depth>.png.
file(GLOB images "${work}/*.png")
foreach(image IN LISTS images)
  get_filename_component(file_name "${image}" NAME)
  if(NOT file_name MATCHES "_([0-9]+)x([0-9]+)x([0-9]+)\\.png$")
    message(FATAL_ERROR "icotool wrote an image of an unknown name: ${file_name}")
  endif()
  set(size "${CMAKE_MATCH_1}x${CMAKE_MATCH_2}")
  set(depth "${CMAKE_MATCH_3}")
  if(NOT DEFINED best_depth_${size} OR depth GREATER best_depth_${size})
    set(best_depth_${size} "${depth}")
    set(best_image_${size} "${image}")
    list(APPEND sizes "${size}")
  endif()
endforeach()
list(REMOVE_DUPLICATES sizes)
foreach(size IN LISTS sizes)
  file(MAKE_DIRECTORY "${OUTPUT}/${size}/apps")
  file(COPY_FILE "${best_image_${size}}" "${OUTPUT}/${size}/apps/${NAME}.png" ONLY_IF_DIFFERENT)
endforeach()
file(REMOVE_RECURSE "${work}")
