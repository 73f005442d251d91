# Fails unless the proof's reader tests reach every path a sample line may
# be read by: each line of src/reader whose comment says "reader path:" must
# have run. Registered in a build with clang's coverage counters
# (-fprofile-instr-generate -fcoverage-mapping), which
# scripts/test-stages/20-sanitizers.sh makes; it prints each path's count.
#
#   cmake -DPROOF=proof_tests -DPROFDATA=llvm-profdata -DCOV=llvm-cov
#         -DSOURCE_DIR=src -DWORK=folder -P tests/proof/reader_paths.cmake
cmake_minimum_required(VERSION 3.20)

set(raw "${WORK}/reader_proof.profraw")
set(merged "${WORK}/reader_proof.profdata")
file(REMOVE "${raw}" "${merged}")
set(ENV{LLVM_PROFILE_FILE} "${raw}")
execute_process(COMMAND "${PROOF}" --gtest_filter=ReaderProof.* OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the proof's reader tests failed (${status}): run ${PROOF} --gtest_filter=ReaderProof.*")
endif()
execute_process(COMMAND "${PROFDATA}" merge -sparse -o "${merged}" "${raw}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROFDATA} could not merge ${raw}")
endif()

file(GLOB_RECURSE sources "${SOURCE_DIR}/reader/*.h" "${SOURCE_DIR}/reader/*.cpp")
list(SORT sources)
# One line a source line: number | count | text; the count is blank where
# the line holds no code.
execute_process(COMMAND "${COV}" show "${PROOF}" -instr-profile=${merged} -show-instantiations=false ${sources}
                OUTPUT_VARIABLE shown RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${COV} show failed")
endif()
# A semicolon would split the lines of a CMake list.
string(REPLACE ";" "," shown "${shown}")
string(REGEX MATCHALL "[^\n]*// reader path: [^\n]*" marked "${shown}")
if(NOT marked)
  message(FATAL_ERROR "no line of ${SOURCE_DIR}/reader is marked \"// reader path:\"")
endif()
set(failures 0)
foreach(line IN LISTS marked)
  string(REGEX REPLACE "^ *([0-9]+)\\|([^|]*)\\|.*// reader path: (.*)$" "\\1;\\2;\\3" fields "${line}")
  list(GET fields 0 number)
  list(GET fields 1 count)
  list(GET fields 2 path)
  string(STRIP "${count}" count)
  if(count STREQUAL "" OR count STREQUAL "0")
    message(SEND_ERROR "the proof reads no line by ${path} (line ${number} never ran)")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "lines read by ${path}: ${count}")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of the reader's paths are not reached by the proof")
endif()
