# libFuzzer targets and the sanitizer build.
#
# TOLVAREN_FUZZ (clang only): every library is built with coverage instrumentation,
# AddressSanitizer and UndefinedBehaviorSanitizer, and tests/fuzz adds one libFuzzer program per
# target. Each target gets a CTest test (label "fuzz") that runs it once over its seed corpus
# and its saved crash inputs, so a fixed crash stays fixed.
#
# TOLVAREN_SANITIZE: every target is built with AddressSanitizer and UndefinedBehaviorSanitizer
# (any compiler that has them), for running the unit tests under them.

set(TOLVAREN_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
                             -fno-omit-frame-pointer)

if(TOLVAREN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TOLVAREN_FUZZ needs clang (configure with CXX=clang++ CC=clang)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link ${TOLVAREN_SANITIZER_FLAGS})
  add_link_options(${TOLVAREN_SANITIZER_FLAGS})
elseif(TOLVAREN_SANITIZE)
  add_compile_options(${TOLVAREN_SANITIZER_FLAGS})
  add_link_options(${TOLVAREN_SANITIZER_FLAGS})
endif()
# GCC's flow analysis sees the sanitizers' checks as paths that read uninitialised values
# (in std::function and std::regex, say); those warnings are false in such a build.
if((TOLVAREN_FUZZ OR TOLVAREN_SANITIZE) AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(tolvaren_warnings INTERFACE -Wno-maybe-uninitialized)
endif()

# Every fuzzer; `cmake --build <dir> --target tolvaren_fuzzers` builds them all.
if(TOLVAREN_FUZZ AND NOT TARGET tolvaren_fuzzers)
  add_custom_target(tolvaren_fuzzers)
endif()

# tolvaren_add_fuzzer(<name> SOURCES <file>... [LINK <target>...])
#
# Adds the fuzzer fuzz_<name> from SOURCES (which define LLVMFuzzerTestOneInput), linked with
# LINK. Its seed corpus is the folder corpus/<name> beside the calling CMakeLists.txt and its
# saved crash inputs are crashes/<name>; either may be missing or empty.
function(tolvaren_add_fuzzer name)
  if(NOT TOLVAREN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINK")
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "tolvaren_add_fuzzer(${name}): no SOURCES")
  endif()
  set(target fuzz_${name})
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LINK} tolvaren_warnings)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/fuzz")
  add_dependencies(tolvaren_fuzzers ${target})

  set(corpus "${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
  set(crashes "${CMAKE_CURRENT_SOURCE_DIR}/crashes/${name}")
  add_test(NAME fuzz.${name}
           COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/run_inputs.sh" $<TARGET_FILE:${target}>
                   "${corpus}" "${crashes}")
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()
