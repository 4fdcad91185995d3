# Included by the top-level CMakeLists. When clang and its libFuzzer runtime
# are installed, the fuzz project (this folder) is built with clang into
# <build>/fuzz and each target gets a short bounded run in the test suite;
# without them those tests are reported as skipped.
find_program(ORVO_CLANGXX NAMES clang++ clang++-14)
set(ORVO_FUZZ_AVAILABLE OFF)
if(ORVO_CLANGXX)
  set(probe_dir ${CMAKE_BINARY_DIR}/fuzz-probe)
  file(WRITE ${probe_dir}/probe.cpp
    "extern \"C\" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }\n")
  execute_process(COMMAND ${ORVO_CLANGXX} -fsanitize=fuzzer,address,undefined probe.cpp -o probe
                  WORKING_DIRECTORY ${probe_dir} RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
  if(probe_result EQUAL 0)
    set(ORVO_FUZZ_AVAILABLE ON)
  endif()
endif()

set(ORVO_FUZZ_TARGETS portal_answer preferences_file m3u_playlist xmltv_guide guide_answer cast_frames)
set(ORVO_FUZZ_SECONDS 10 CACHE STRING "Seconds each fuzz target runs in the test suite")

if(ORVO_FUZZ_AVAILABLE)
  include(ExternalProject)
  set(fuzz_args -DCMAKE_CXX_COMPILER=${ORVO_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND fuzz_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
  ExternalProject_Add(orvo_fuzz
    SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz
    CMAKE_ARGS ${fuzz_args}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON) # it reads the app's sources, which the parent build does not track for it
  foreach(target ${ORVO_FUZZ_TARGETS})
    set(work ${CMAKE_BINARY_DIR}/fuzz/corpus-work/${target})
    # New inputs go to the work folder; the seeds in the source tree are only read.
    add_test(NAME fuzz_${target}
             COMMAND sh -c "mkdir -p '${work}' && exec '${CMAKE_BINARY_DIR}/fuzz/fuzz_${target}' '${work}' '${CMAKE_CURRENT_LIST_DIR}/corpus/${target}' -max_total_time=${ORVO_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1")
    set_tests_properties(fuzz_${target} PROPERTIES TIMEOUT 300)
  endforeach()
else()
  foreach(target ${ORVO_FUZZ_TARGETS})
    add_test(NAME fuzz_${target}
             COMMAND sh -c "echo 'clang with libFuzzer (libclang-rt-14-dev) not found: fuzz run skipped'; exit 77")
    set_tests_properties(fuzz_${target} PROPERTIES SKIP_RETURN_CODE 77)
  endforeach()
endif()
