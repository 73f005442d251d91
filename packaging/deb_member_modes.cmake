# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS).
# cpack gives the members of a .deb (debian-binary, control.tar.gz,
# data.tar.gz) the modes of the files it made them from, which the
# builder's umask chose: here each gets 0644, as dpkg-deb writes them, so
# that the .deb has the same bytes under any umask. An ar member's header is
# 60 bytes of text, its mode 8 of them from byte 40, its size 10 from byte
# 48; the members follow the 8 bytes of "!<arch>\n", each padded to an even
# length.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" size)
  set(offset 8)
  while(offset LESS size)
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 length)
    string(STRIP "${length}" length)
    if(NOT length MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${offset}")
    endif()
    math(EXPR mode_at "${offset} + 40")
    execute_process(
      COMMAND sh -c "printf '%-8s' 100644 | dd of=\"$0\" bs=1 seek=\"$1\" conv=notrunc status=none" "${package}" "${mode_at}"
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${package}: cannot set the mode of the ar member at byte ${offset}")
    endif()
    math(EXPR offset "${offset} + 60 + ${length} + ${length} % 2")
  endwhile()
endforeach()
