# The benchmark's layouts of line compare like with like: egi_generate's
# layout options at their defaults write what the recorder writes; the
# layouts that only lay the same values out otherwise (line ends, further
# columns, tabs, padding, a '+', 17 significant digits) convert to the
# default layout's records and summary line; and every line of every other
# layout is read, one record a line.
#
#   cmake -DGENERATE=egi_generate -DQUORVEL=quorvel -DWORK_DIR=DIR -P bench/layouts_test.cmake
cmake_minimum_required(VERSION 3.20)
set(lines 20000)  # past several of the converter's read blocks
file(MAKE_DIRECTORY "${WORK_DIR}")
set(failures 0)

function(generate name)
  execute_process(COMMAND "${GENERATE}" --lines ${lines} ${ARGN} OUTPUT_FILE "${WORK_DIR}/${name}.txt"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "egi_generate ${ARGN}: status ${status}")
  endif()
endfunction()

# Converts the layout's input; sets summary_NAME.
function(convert name)
  execute_process(COMMAND "${QUORVEL}" "${WORK_DIR}/${name}.txt" "${WORK_DIR}/${name}.zvo" 5 18
    OUTPUT_VARIABLE summary OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "quorvel on the layout ${name}: status ${status}")
  endif()
  set(summary_${name} "${summary}" PARENT_SCOPE)
endfunction()

generate(default)
generate(defaults --time-decimals 3 --decimals 7 --width 0)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK_DIR}/default.txt" "${WORK_DIR}/defaults.txt"
  RESULT_VARIABLE differ)
if(differ)
  message(SEND_ERROR "the layout options at their defaults write other lines than the recorder's")
  math(EXPR failures "${failures} + 1")
endif()
convert(default)

# A layout is NAME:OPTIONS, the options separated by commas.
set(same_values "crlf:--crlf" "status:--status" "tabs:--tabs" "padded:--width,12" "plus:--plus" "exact:--exact")
set(other_values "hover:--hover" "flip:--flip" "six:--time-decimals,6,--decimals,6" "eight:--decimals,8"
  "nine:--decimals,9" "exponent:--exponent")
foreach(layout IN LISTS same_values other_values)
  string(REGEX REPLACE ":.*$" "" name "${layout}")
  string(REGEX REPLACE "^[^:]*:" "" arguments "${layout}")
  string(REPLACE "," ";" arguments "${arguments}")
  generate(${name} ${arguments})
  convert(${name})
  if(layout IN_LIST same_values)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${WORK_DIR}/default.zvo" "${WORK_DIR}/${name}.zvo"
      RESULT_VARIABLE differ)
    if(differ OR NOT summary_${name} STREQUAL summary_default)
      message(SEND_ERROR "the layout ${name} (${arguments}) converts to other records or another summary line"
        " than the default layout ('${summary_${name}}' against '${summary_default}')")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    file(SIZE "${WORK_DIR}/${name}.zvo" size)
    math(EXPR expected "${lines} * 60")
    if(NOT size EQUAL expected)
      message(SEND_ERROR "the layout ${name} (${arguments}) gives ${size} bytes of records, not ${expected}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layouts failed")
endif()
