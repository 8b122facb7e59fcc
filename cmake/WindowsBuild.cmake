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
