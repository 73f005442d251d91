# Run first by cmake --install and by cpack (install(SCRIPT)): makes the
# folders the files go to 0755 whatever the umask, as Debian policy asks.
# install() would make them with mkdir, which the umask narrows (0700 under
# umask 077). Each folder missing is made so; under a DESTDIR (a staging
# root, as cpack's) every folder from the prefix down is the package's own
# and is set so too, the prefix included (cpack makes it before installing);
# elsewhere a folder already there is left as it is.
# quorvel_install_folders: the destinations, relative to the prefix.
set(quorvel_folder_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(staged "$ENV{DESTDIR}")
foreach(folder IN LISTS quorvel_install_folders)
  set(path "${CMAKE_INSTALL_PREFIX}/${folder}")
  string(REGEX REPLACE "/+" "/" path "${path}")
  string(REGEX REPLACE "/(\\.)?$" "" path "${path}")
  # From the top down, so that each folder made has its parent.
  string(REPLACE "/" ";" parts "${path}")
  set(partial "")
  set(first TRUE)
  foreach(part IN LISTS parts)
    if(first)
      set(partial "${part}")
      set(first FALSE)
    else()
      set(partial "${partial}/${part}")
    endif()
    if(partial STREQUAL "")
      continue()   # the root of an absolute path
    endif()
    set(target "${staged}${partial}")
    if(NOT EXISTS "${target}")
      file(MAKE_DIRECTORY "${target}")
      file(CHMOD "${target}" PERMISSIONS ${quorvel_folder_mode})
    elseif(NOT staged STREQUAL "" AND IS_DIRECTORY "${target}")
      file(CHMOD "${target}" PERMISSIONS ${quorvel_folder_mode})
    endif()
  endforeach()
endforeach()
