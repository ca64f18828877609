# Run by `cmake --install` before anything is copied, and by scripts/install before it builds:
# refuses a prefix that the menu entry cannot name (a backslash, or a line break or other control
# character, which would break its Exec line or give it a second key), and a <prefix>/bin/vistaloom
# that is not the link an earlier install made (a user's own program is never replaced).
#   cmake -DCMAKE_INSTALL_PREFIX=PREFIX -P InstallChecks.cmake
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

function(refuse what)
  message(FATAL_ERROR "Vistaloom cannot be installed under a folder whose name holds ${what}: its "
                      "menu entry could not start it. Choose another prefix.")
endfunction()
# A backslash cannot stand in a list: it would escape the separator.
string(FIND "${root}" "\\" at)
if(NOT at EQUAL -1)
  refuse("a backslash")
endif()
string(ASCII 127 control)
foreach(code RANGE 1 31)
  string(ASCII ${code} character)
  list(APPEND control "${character}")
endforeach()
foreach(character IN LISTS control)
  string(FIND "${root}" "${character}" at)
  if(NOT at EQUAL -1)
    refuse("a line break or another control character")
  endif()
endforeach()

set(link "${root}/bin/vistaloom")
set(ours "../lib/vistaloom/vistaloom")
if(IS_SYMLINK "${link}")
  file(READ_SYMLINK "${link}" target)
  if(NOT target STREQUAL ours)
    message(FATAL_ERROR "${link} is a link to ${target}, not Vistaloom's own: it is left as it is. "
                        "Remove it, or choose another prefix.")
  endif()
elseif(EXISTS "${link}")
  message(FATAL_ERROR "${link} is not Vistaloom's: it is left as it is. Remove it, or choose another prefix.")
endif()
