# Read by cpack before it builds a package (CPACK_PROJECT_CONFIG_FILE): the
# time of every file and archive member in the .deb and the Windows zip.
# cpack takes it from SOURCE_DATE_EPOCH, so that two builds of one source
# give the same bytes; when the caller has not set it, it is the commit's
# time when the source is a git checkout, else the time of the changelog's
# newest entry.
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  return()
endif()

set(quorvel_source_date "")
find_program(quorvel_git git)
if(quorvel_git)
  # The checkout must be the source's own, not a folder that holds an
  # unpacked source.
  execute_process(COMMAND "${quorvel_git}" -C "${CPACK_QUORVEL_SOURCE_DIR}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(status EQUAL 0 AND EXISTS "${top}")
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${CPACK_QUORVEL_SOURCE_DIR}" source)
    if(top STREQUAL source)
      execute_process(COMMAND "${quorvel_git}" -C "${source}" log -1 --format=%ct
        OUTPUT_VARIABLE quorvel_source_date RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(NOT status EQUAL 0 OR NOT quorvel_source_date MATCHES "^[0-9]+$")
        set(quorvel_source_date "")
      endif()
    endif()
  endif()
endif()

if(quorvel_source_date STREQUAL "")
  # The signature line of the newest entry: " -- Name <address>  Thu, 17 Dec 2026 06:00:00 +0000".
  file(STRINGS "${CPACK_QUORVEL_SOURCE_DIR}/packaging/changelog.in" signature REGEX "^ -- " LIMIT_COUNT 1)
  set(date_pattern "  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-])([0-9][0-9])([0-9][0-9])$")
  if(NOT signature MATCHES "${date_pattern}")
    message(FATAL_ERROR "packaging/changelog.in: no date in its first signature line '${signature}'")
  endif()
  set(day ${CMAKE_MATCH_1})
  set(clock ${CMAKE_MATCH_4} ${CMAKE_MATCH_5} ${CMAKE_MATCH_6})
  set(zone ${CMAKE_MATCH_7} ${CMAKE_MATCH_8} ${CMAKE_MATCH_9})
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months "${CMAKE_MATCH_2}" month)
  if(month LESS 0)
    message(FATAL_ERROR "packaging/changelog.in: no month '${CMAKE_MATCH_2}'")
  endif()
  math(EXPR month "${month} + 1")
  set(year ${CMAKE_MATCH_3})
  # Days since 1970-01-01 of a date of the Gregorian calendar (the years
  # counted from March, so that the leap day comes last).
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  list(GET clock 0 hours)
  list(GET clock 1 minutes)
  list(GET clock 2 seconds)
  list(GET zone 1 zone_hours)
  list(GET zone 2 zone_minutes)
  math(EXPR offset "(${zone_hours} * 60 + ${zone_minutes}) * 60")
  list(GET zone 0 zone_sign)
  if(zone_sign STREQUAL "-")
    math(EXPR offset "-${offset}")
  endif()
  math(EXPR quorvel_source_date
    "${days} * 86400 + ${hours} * 3600 + ${minutes} * 60 + ${seconds} - ${offset}")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${quorvel_source_date}")
