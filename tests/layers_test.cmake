# Fails when a file of src/ includes a header of a layer above its own, or
# when quorvel-dump's code reaches past the record format; and when a test
# reaches above the layer of its folder. The layers, from the bottom:
# platform, numeric, reader (with its line/ folder), record, conversion
# (with a folder for each form of the hot loop), programs. Every project
# header is named from src/ ("numeric/uint128.h") or from tests/
# ("support/random.h"); the proof's own headers from its folder.
#
# A test in a layer's folder of tests/ (tests/reader/line/ is the reader's)
# includes only that layer's headers and those below, whether directly or
# through the headers of tests/ it includes (support/ has no layer of its
# own: what its headers include counts for each test that includes them).
# The other folders of tests/ (proof/, cross/, support/'s programs) test the
# programs whole and may include any layer.
#
#   cmake -DSOURCE_DIR="$PWD/src" -DTESTS_DIR="$PWD/tests" -P tests/layers_test.cmake
cmake_minimum_required(VERSION 3.20)
set(layers platform numeric reader record conversion programs)

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
list(SORT files)
set(failures 0)
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  list(FIND layers "${folder}" rank)
  if(rank LESS 0)
    message(SEND_ERROR "src/${file}: ${folder}/ is no layer (${layers})")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(includes_of_${file} "")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
    list(APPEND includes_of_${file} "${header}")
    if(NOT EXISTS "${SOURCE_DIR}/${header}")
      message(SEND_ERROR "src/${file} includes \"${header}\", which is not named from src/")
      math(EXPR failures "${failures} + 1")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" header_folder "${header}")
    list(FIND layers "${header_folder}" header_rank)
    if(header_rank GREATER rank)
      message(SEND_ERROR "src/${file} (layer ${folder}) includes \"${header}\" from the layer above, ${header_folder}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()

# quorvel-dump links the record format and the platform, not the reader or
# the encoder: whatever its code includes, directly or not, must be there.
set(reached programs/quorvel_dump.cpp programs/record_dump.cpp)
set(pending ${reached})
while(pending)
  list(POP_FRONT pending file)
  foreach(header IN LISTS includes_of_${file})
    if(NOT header IN_LIST reached)
      list(APPEND reached "${header}")
      list(APPEND pending "${header}")
    endif()
  endforeach()
endwhile()
foreach(file IN LISTS reached)
  if(file MATCHES "^reader/" OR (file MATCHES "^record/" AND NOT file STREQUAL "record/attitude_record.h"))
    message(SEND_ERROR "quorvel-dump's code reaches src/${file}, beyond the record format")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# The tests. Each include, resolved to src/ or tests/ (or the includer's own
# folder), is file "src:PATH" or "tests:PATH"; its layer is its first folder's.
file(GLOB_RECURSE test_files RELATIVE "${TESTS_DIR}" "${TESTS_DIR}/*.h" "${TESTS_DIR}/*.cpp")
list(SORT test_files)
foreach(file IN LISTS test_files)
  get_filename_component(own_folder "${file}" DIRECTORY)
  file(STRINGS "${TESTS_DIR}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(resolved_of_${file} "")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
    if(EXISTS "${SOURCE_DIR}/${header}")
      list(APPEND resolved_of_${file} "src:${header}")
    elseif(EXISTS "${TESTS_DIR}/${header}")
      list(APPEND resolved_of_${file} "tests:${header}")
    elseif(own_folder AND EXISTS "${TESTS_DIR}/${own_folder}/${header}")
      list(APPEND resolved_of_${file} "tests:${own_folder}/${header}")
    else()
      message(SEND_ERROR "tests/${file} includes \"${header}\", which is named from neither src/ nor tests/")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()

set(tests_checked 0)
foreach(file IN LISTS test_files)
  string(REGEX MATCH "^[^/]+" folder "${file}")
  list(FIND layers "${folder}" rank)
  if(rank LESS 0)
    continue()
  endif()
  math(EXPR tests_checked "${tests_checked} + 1")
  # What the test reaches: its includes, and those of every header of tests/
  # among them, on and on; the headers of src/ hold to the layers themselves.
  set(reached "")
  set(pending ${resolved_of_${file}})
  while(pending)
    list(POP_FRONT pending included)
    if(included IN_LIST reached)
      continue()
    endif()
    list(APPEND reached "${included}")
    if(included MATCHES "^tests:(.*)$")
      list(APPEND pending ${resolved_of_${CMAKE_MATCH_1}})
    endif()
  endwhile()
  foreach(included IN LISTS reached)
    string(REGEX REPLACE "^[a-z]+:" "" path "${included}")
    string(REGEX MATCH "^[^/]+" header_folder "${path}")
    list(FIND layers "${header_folder}" header_rank)
    if(header_rank GREATER rank)
      if(included IN_LIST resolved_of_${file})
        set(how "")
      else()
        set(how " through the headers of tests/ it includes")
      endif()
      string(REGEX REPLACE "^src:" "" shown "${included}")
      string(REGEX REPLACE "^tests:" "tests/" shown "${shown}")
      message(SEND_ERROR "tests/${file} (layer ${folder}) reaches \"${shown}\"${how}, of the layer above, ${header_folder}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} includes break the layers")
endif()
list(LENGTH files count)
message(STATUS "${count} files of src/ include only their own layer and those below; "
  "so do ${tests_checked} files in the layers' folders of tests/")
