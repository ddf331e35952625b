# Fuzz tests: a target under libFuzzer when clang has it (built with clang
# apart from the project's compiler, with ASan and UBSan), otherwise under
# the small mutation driver of tests/support/ built with the project's
# compiler. Either way one ctest test, bounded in time.
find_program(CLANGXX NAMES clang++)
set(ZORVA_LIBFUZZER OFF)
if(CLANGXX)
  # Whether -fsanitize=fuzzer links (Debian has libFuzzer in libclang-rt-*-dev).
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/libfuzzer_probe.cpp
       "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
  execute_process(
    COMMAND ${CLANGXX} -fsanitize=fuzzer ${CMAKE_CURRENT_BINARY_DIR}/libfuzzer_probe.cpp
            -o ${CMAKE_CURRENT_BINARY_DIR}/libfuzzer_probe
    RESULT_VARIABLE probe OUTPUT_QUIET ERROR_QUIET)
  if(probe EQUAL 0)
    set(ZORVA_LIBFUZZER ON)
  endif()
endif()

# zorva_add_fuzz_test(NAME test TARGET name FUZZER file [SOURCES sources...]
#   [LIBRARIES libraries...] [DEPENDS headers...] [INCLUDES dirs...]
#   SEEDS dir SEED_GLOB pattern SECONDS s RUNS n [OPTIONS libFuzzer options...])
# SECONDS bounds a libFuzzer run, RUNS the driver's; the driver takes the
# seeds that SEED_GLOB matches, libFuzzer the whole seed directory. The
# driver links LIBRARIES; libFuzzer's clang builds them from the sources
# each names in its ZORVA_FUZZ_SOURCES property.
function(zorva_add_fuzz_test)
  cmake_parse_arguments(f "" "NAME;TARGET;FUZZER;SEEDS;SEED_GLOB;SECONDS;RUNS"
                        "SOURCES;LIBRARIES;DEPENDS;INCLUDES;OPTIONS" ${ARGN})
  if(ZORVA_LIBFUZZER)
    set(bin ${CMAKE_CURRENT_BINARY_DIR}/${f_TARGET})
    set(includes)
    foreach(dir ${f_INCLUDES})
      list(APPEND includes -I${dir})
    endforeach()
    set(sources ${f_SOURCES})
    foreach(library ${f_LIBRARIES})
      list(APPEND sources "$<TARGET_PROPERTY:${library},ZORVA_FUZZ_SOURCES>")
    endforeach()
    add_custom_command(
      OUTPUT ${bin}
      COMMAND ${CLANGXX} -std=c++20 -g -O1 ${includes}
              -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
              ${f_FUZZER} ${sources} -o ${bin}
      DEPENDS ${f_FUZZER} ${sources} ${f_DEPENDS}
      COMMAND_EXPAND_LISTS
      COMMENT "libFuzzer target ${f_TARGET}")
    add_custom_target(${f_TARGET} ALL DEPENDS ${bin})
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${f_TARGET}-corpus)
    file(MAKE_DIRECTORY ${corpus})
    add_test(NAME ${f_NAME} COMMAND ${bin} -max_total_time=${f_SECONDS} ${f_OPTIONS} ${corpus} ${f_SEEDS})
  else()
    add_executable(${f_TARGET} ${f_FUZZER} ${PROJECT_SOURCE_DIR}/tests/support/fuzz_driver.cpp
                               ${f_SOURCES})
    target_include_directories(${f_TARGET} PRIVATE ${f_INCLUDES})
    target_link_libraries(${f_TARGET} PRIVATE ${f_LIBRARIES})
    file(GLOB seed_files ${f_SEEDS}/${f_SEED_GLOB})
    add_test(NAME ${f_NAME} COMMAND ${f_TARGET} -runs=${f_RUNS} ${seed_files})
  endif()
  set_tests_properties(${f_NAME} PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED zorva_suite
                       ENVIRONMENT "${ZORVA_TEST_ENV}")
endfunction()
