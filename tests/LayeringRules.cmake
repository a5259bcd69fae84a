# Runs the layering check (-DCHECK=<Layering.cmake>) over small trees made
# under -DWORK=<folder>: each tree holds one file with one include, and the
# check must refuse exactly those that reach a layer above their folder.
set(cases
  # <file under Vellkeeper/>|<include line>|<1 refused, 0 accepted>
  "core/A.cpp|#include \"views/GraphCtrl.h\"|1"
  "core/A.h|#include \"controls/AppMetrics.h\"|1"
  "core/A.cpp|#include \"cloud/CloudClient.h\"|1"
  "exchange/A.cpp|#include <shell/MainFrame.h>|1"
  "exchange/A.cpp|#include \"controls/AppMetrics.h\"|1"
  "exchange/ui/A.cpp|#include \"views/MyListBox.h\"|1"
  "cloud/A.h|  #  include \"shell/App.h\"|1"
  "cloud/ui/A.cpp|#include \"views/PercentIndicator.h\"|1"
  "cloud/ui/A.h|#include \"shell/MainFrame.h\"|1"
  "devicesync/A.cpp|#include \"views/RecordIndex.h\"|1"
  "devicesync/ui/A.cpp|#include \"shell/MainFrame.h\"|1"
  "controls/A.cpp|#include \"views/RecordIndex.h\"|1"
  "views/A.cpp|#include \"shell/MainFrame.h\"|1"
  "shell/A.cpp|#include \"autofill/WebLoginWindow.h\"|1"
  "autofill/A.cpp|#include \"controls/AppMetrics.h\"|1"
  "core/A.cpp|#include \"core/Bytes.h\"|0"
  "cloud/ui/A.cpp|#include \"controls/GraphCtrl.h\"|0"
  "devicesync/ui/A.cpp|#include \"controls/ProgressDlg.h\"|0"
  "views/A.cpp|#include \"controls/MyListBox.h\"|0"
  "shell/A.cpp|#include \"views/RecordListPane.h\"|0"
  "cloud/A.cpp|// #include \"views/GraphCtrl.h\" was here|0")
set(failures "")
set(n 0)
foreach(c IN LISTS cases)
  string(REGEX MATCH "^([^|]+)\\|(.*)\\|([01])$" _ "${c}")
  set(file ${CMAKE_MATCH_1})
  set(line ${CMAKE_MATCH_2})
  set(refused ${CMAKE_MATCH_3})
  math(EXPR n "${n} + 1")
  set(tree ${WORK}/layering-${n})
  file(REMOVE_RECURSE ${tree})
  file(WRITE ${tree}/Vellkeeper/${file} "${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSRC=${tree} -P ${CHECK}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(got 0)
  else()
    set(got 1)
  endif()
  if(NOT got EQUAL refused)
    string(APPEND failures "${file}: '${line}' refused=${got}, expected ${refused}\n")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
if(failures)
  message(FATAL_ERROR "The layering check judged wrongly:\n${failures}")
endif()
