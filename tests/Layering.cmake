# Fails when a folder includes a layer above it. From the bottom: core/; then
# exchange/, cloud/ and devicesync/ (their ui/ folders included), which never
# reach the interface folders, and whose own parts (outside ui/) use no
# controls either; controls/ sits below shell/ and views/, and views/ below
# shell/. The browser window (autofill/) is a target of its own that only the
# program links: nothing else includes it, and it includes none of the
# interface folders. The lock sound's player (sound/) is a module the program
# loads: nothing includes it, and it includes none of ours.
# Run with -DSRC=<source tree>; the build runs it, and so does CTest.
set(ui "shell/|views/|autofill/|sound/")
set(rules
  "core|*|exchange/|cloud/|devicesync/|controls/|${ui}"
  "exchange|*|controls/|${ui}"   "exchange/ui|**|${ui}"
  "cloud|*|controls/|${ui}"      "cloud/ui|**|${ui}"
  "devicesync|*|controls/|${ui}" "devicesync/ui|**|${ui}"
  "controls|**|${ui}"
  "views|**|shell/|autofill/|sound/"
  "shell|**|autofill/|sound/"
  "autofill|**|controls/|shell/|views/|exchange/|cloud/|devicesync/|sound/"
  "sound|**|core/|controls/|shell/|views/|exchange/|cloud/|devicesync/|autofill/")
set(bad "")
foreach(rule IN LISTS rules)
  # <folder>|<* for its own files, ** with its sub-folders>|<forbidden prefixes>
  string(REGEX MATCH "^([^|]+)\\|([*]+)\\|(.*)$" _ "${rule}")
  set(dir ${CMAKE_MATCH_1})
  set(forbidden ${CMAKE_MATCH_3})
  if(CMAKE_MATCH_2 STREQUAL "**")
    file(GLOB_RECURSE files ${SRC}/Vellkeeper/${dir}/*.h ${SRC}/Vellkeeper/${dir}/*.cpp)
  else()
    file(GLOB files ${SRC}/Vellkeeper/${dir}/*.h ${SRC}/Vellkeeper/${dir}/*.cpp)
  endif()
  foreach(f IN LISTS files)
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](${forbidden})")
    if(lines)
      string(APPEND bad "${f}: ${lines}\n")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "Includes against the layering:\n${bad}")
endif()
