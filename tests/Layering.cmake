# Fails when a folder includes a layer above it: controls/ sits below shell/
# and views/, and views/ below shell/. The browser window (autofill/) is a
# target of its own that only the program links: nothing else includes it,
# and it includes none of the interface folders.
set(bad "")
foreach(rule "controls;shell/|views/|autofill/" "views;shell/|autofill/" "shell;autofill/"
             "autofill;controls/|shell/|views/|exchange/|cloud/|devicesync/")
  list(GET rule 0 dir)
  list(GET rule 1 forbidden)
  file(GLOB files ${SRC}/Vellkeeper/${dir}/*.h ${SRC}/Vellkeeper/${dir}/*.cpp)
  foreach(f IN LISTS files)
    file(STRINGS ${f} lines REGEX "^#include \"(${forbidden})")
    if(lines)
      string(APPEND bad "${f}: ${lines}\n")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "Includes against the layering:\n${bad}")
endif()
