# Fails when the object of a form built for a wider instruction set than the
# program's baseline (each of WIDE_FORMS, the names of their files) defines a
# weak function: an inline function left uninlined there, which the linker
# may pick for every file that uses it, so that a processor without that
# instruction set would run its code outside the form.
#
#   cmake -DNM=nm -DOBJECTS="a.o;b.o" -DWIDE_FORMS="avx2_form" -P tests/conversion/form_symbols.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT WIDE_FORMS)
  message(FATAL_ERROR "no wide form named")
endif()
foreach(form IN LISTS WIDE_FORMS)
  set(checked 0)
  foreach(object IN LISTS OBJECTS)
    if(NOT object MATCHES "${form}")
      continue()
    endif()
    execute_process(COMMAND "${NM}" --defined-only "${object}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${NM} could not read ${object}")
    endif()
    string(REGEX MATCHALL "[^\n]* [Ww] [^\n]*" weak "${symbols}")
    if(weak)
      string(REPLACE ";" "\n" weak "${weak}")
      message(FATAL_ERROR "${object} defines weak functions, which other files may end up calling:\n${weak}")
    endif()
    math(EXPR checked "${checked} + 1")
  endforeach()
  if(checked EQUAL 0)
    message(FATAL_ERROR "no object of the form ${form} among ${OBJECTS}")
  endif()
  message(STATUS "the object of ${form} defines no weak function")
endforeach()
