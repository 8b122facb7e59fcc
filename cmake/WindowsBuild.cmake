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

# The Windows files of the plugins that need the core stand on the Windows services alone:
# they are linked here on their own and tested under Wine.
add_library(tarp_plugins_windows_files STATIC
  platform/plugins/window_state/user_folder_windows.cpp
  platform/plugins/window_state/replace_file_windows.cpp
  platform/plugins/updater/installer_windows.cpp)
target_include_directories(tarp_plugins_windows_files PUBLIC
  "${PROJECT_SOURCE_DIR}/platform/plugins/window_state" "${PROJECT_SOURCE_DIR}/platform/plugins/updater")
target_link_libraries(tarp_plugins_windows_files
  PUBLIC tarp_unlinked_headers PRIVATE tarp_win32 tolvaren_warnings)
# The same holds for the core's Windows file: the web view's profile folders.
add_library(tarp_core_windows_files STATIC platform/core/src/profile_windows.cpp)
target_include_directories(tarp_core_windows_files PUBLIC "${PROJECT_SOURCE_DIR}/platform/core/src")
target_link_libraries(tarp_core_windows_files
  PUBLIC tarp_unlinked_headers PRIVATE tarp_win32 tolvaren_warnings)
if(TOLVAREN_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()

# The portable libraries that cannot be linked for Windows here, because Debian ships ICU and
# Brotli only for the build machine, are compiled all the same, so code that only builds on
# Linux is caught. Their headers are staged like nlohmann-json's.
file(COPY /usr/include/unicode /usr/include/brotli /usr/include/sodium /usr/include/sodium.h
     DESTINATION "${TOLVAREN_STAGED_INCLUDE}")
set(portable_sources)
foreach(dir IN ITEMS platform/icu platform/url platform/urlpattern platform/acl platform/assets
                     platform/core/src platform/plugins/deep_link platform/plugins/dialog
                     platform/plugins/opener platform/plugins/single_instance
                     platform/plugins/updater platform/plugins/window_state
                     src/context/manifests src/main)
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
  list(APPEND portable_sources ${sources})
endforeach()
# Files of another system have a Windows twin that is compiled in their place.
list(FILTER portable_sources EXCLUDE REGEX "_(linux|posix)\\.cpp$")
list(APPEND portable_sources "${PROJECT_SOURCE_DIR}/src/context/context.cpp"
     "${PROJECT_SOURCE_DIR}/src/context/icon_pixels.cpp")
add_library(tolvaren_portable_compile_check OBJECT ${portable_sources})
target_compile_definitions(tolvaren_portable_compile_check PRIVATE
  TARP_UPDATER_VERSION="${PROJECT_VERSION}" TARP_BROTLIDEC_LIBRARY="libbrotlidec.dll"
  TARP_SODIUM_LIBRARY="libsodium.dll")
target_include_directories(tolvaren_portable_compile_check PRIVATE
  "${PROJECT_SOURCE_DIR}/platform/core/src" "${PROJECT_SOURCE_DIR}/platform/urlpattern" "${PROJECT_SOURCE_DIR}/platform/url"
  "${PROJECT_SOURCE_DIR}/platform/url/internal"
  "${PROJECT_SOURCE_DIR}/src/main" "${PROJECT_SOURCE_DIR}/src/context/include"
  "${PROJECT_SOURCE_DIR}/src/context/manifests/include")
target_link_libraries(tolvaren_portable_compile_check PRIVATE
  tarp_unlinked_headers tarp_win32 tarp_scripts tarp_single_instance_message tolvaren_warnings)
