# The Windows build: the portable platform libraries, the Windows services and the default
# window icon, cross-built with mingw-w64 (cmake/toolchains/x86_64-w64-mingw32.cmake) and
# tested under Wine. The Windows web view host needs the WebView2 SDK, which Debian does not
# ship, so the Windows program itself is not linked here.

# Windows 10 API level, and no min/max macros from windows.h.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000 NOMINMAX
                        UNICODE _UNICODE WIN32_LEAN_AND_MEAN)

# nlohmann-json is header-only; its Debian headers are copied into the build so that the
# cross compiler never searches the build machine's own include folder.
set(TOLVAREN_STAGED_INCLUDE "${CMAKE_BINARY_DIR}/staged-include")
file(COPY /usr/include/nlohmann DESTINATION "${TOLVAREN_STAGED_INCLUDE}")
add_library(nlohmann_json_staged INTERFACE)
target_include_directories(nlohmann_json_staged SYSTEM INTERFACE "${TOLVAREN_STAGED_INCLUDE}")
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json_staged)

add_subdirectory(platform)
add_subdirectory(src/context/windows)
if(TOLVAREN_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()

# The portable libraries that cannot be linked for Windows here, because Debian ships ICU and
# Brotli only for the build machine, are compiled all the same, so code that only builds on
# Linux is caught. Their headers are staged like nlohmann-json's.
file(COPY /usr/include/unicode /usr/include/brotli DESTINATION "${TOLVAREN_STAGED_INCLUDE}")
set(portable_sources)
foreach(dir IN ITEMS platform/url platform/urlpattern platform/acl platform/assets
                     platform/core/src src/context/manifests src/main)
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
  list(APPEND portable_sources ${sources})
endforeach()
list(APPEND portable_sources "${PROJECT_SOURCE_DIR}/src/context/context.cpp"
     "${PROJECT_SOURCE_DIR}/src/context/icon_pixels.cpp")
add_library(tolvaren_portable_compile_check OBJECT ${portable_sources})
target_include_directories(tolvaren_portable_compile_check PRIVATE
  "${PROJECT_SOURCE_DIR}/platform/core/include" "${PROJECT_SOURCE_DIR}/platform/core/src"
  "${PROJECT_SOURCE_DIR}/platform/urlpattern" "${PROJECT_SOURCE_DIR}/platform/url"
  "${PROJECT_SOURCE_DIR}/src/main" "${PROJECT_SOURCE_DIR}/src/context/include"
  "${PROJECT_SOURCE_DIR}/src/context/manifests/include")
target_link_libraries(tolvaren_portable_compile_check PRIVATE
  tarp_headers tarp_scripts nlohmann_json::nlohmann_json tolvaren_warnings)
