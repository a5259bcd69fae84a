# Small helpers so that every folder's CMakeLists stays short and new files
# are picked up without editing shared lists.

# vk_library(<name> <STATIC|SHARED> DIRS <dir>... [EXCLUDE <regex>])
# Collects the .cpp files of the given folders (not recursive).
function(vk_sources out)
  cmake_parse_arguments(A "" "EXCLUDE" "DIRS" ${ARGN})
  set(files)
  foreach(d IN LISTS A_DIRS)
    file(GLOB f CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.h)
    list(APPEND files ${f})
  endforeach()
  if(A_EXCLUDE)
    list(FILTER files EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(vk_warnings target)
  target_compile_options(${target} PRIVATE ${VK_WARNINGS})
endfunction()

# Precompiled headers: the library headers most files of a target include
# (the standard library, Qt, GoogleTest), parsed once per target instead of
# once per file. Only outside headers: a change to one of ours never remakes
# a whole target's header. Qt's headers define its keyword macros ("slots",
# "signals", "emit"), which plain code may use as names: only targets whose
# files are widgets' files anyway take the Qt sets.
set(VK_PCH_STD <algorithm> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory> <mutex>
    <optional> <set> <string> <string_view> <thread> <vector>)
set(VK_PCH_QTCORE <QByteArray> <QDateTime> <QString> <QStringList>)
set(VK_PCH_QTWIDGETS <QApplication> <QCheckBox> <QDialog> <QGridLayout> <QHBoxLayout> <QKeyEvent> <QLabel>
    <QLineEdit> <QListWidget> <QPainter> <QPointer> <QPushButton> <QTimer> <QVBoxLayout> <QWidget>)
set(VK_PCH_GTEST <gtest/gtest.h>)
set(VK_PCH_QTTEST <QSignalSpy> <QTest>)

# vk_precompile(<target> <set>...): the sets are STD, QTCORE, QTWIDGETS, GTEST
# and QTTEST, the lists above; the target must see their headers.
function(vk_precompile target)
  set(headers)
  foreach(set IN LISTS ARGN)
    list(APPEND headers ${VK_PCH_${set}})
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
  # The file of the target's moc output is empty where no class of the target
  # needs moc (every test program), and loading the header takes a compile
  # seconds (ten for the widget tests'): that file is compiled without it.
  get_target_property(bin ${target} BINARY_DIR)
  set_source_files_properties(${bin}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# Tests never see the real user's home: HOME is a folder of the build tree and
# the XDG variables are empty, so preferences, documents and temporary files
# written by a test stay inside the build.
set(VK_TEST_HOME ${CMAKE_BINARY_DIR}/test-home)
file(MAKE_DIRECTORY ${VK_TEST_HOME})
set(VK_TEST_HOME_ENV "HOME=${VK_TEST_HOME};XDG_CONFIG_HOME=;XDG_STATE_HOME=;XDG_CACHE_HOME=;XDG_DATA_HOME=;XDG_RUNTIME_DIR=")
# How the sanitizers report in every test: stop at the first fault, with its stack.
set(VK_TEST_SANITIZER_ENV "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:die_after_fork=0")
# die_after_fork=0: a test that starts a tool (QProcess) forks a program with
# threads, and its child only execs.
# What every GoogleTest program runs with: that home, the offscreen platform
# and those options. ThreadSanitizer ignores what the uninstrumented libraries
# (Qt, libcurl) do inside themselves; every access of our code stays checked.
set(VK_TEST_ENV "${VK_TEST_HOME_ENV};QT_QPA_PLATFORM=offscreen;${VK_TEST_SANITIZER_ENV}")
# ThreadSanitizer runs a case five to fifteen times slower; the largest list
# cases then need more than the usual limit on a loaded machine.
if(VELLKEEP_TSAN)
  set(VK_TEST_TIMEOUT 900)
else()
  set(VK_TEST_TIMEOUT 300)
endif()

# vk_test_dir(<name> DIR <dir> LIBS <libs>... [PCH <set>...] [EXCLUDE <regex>] [ENV <var=value>...]
#             [PER_CASE <suite>...])
# One GoogleTest program per test folder; every .cpp in it is part of it but
# those whose path matches EXCLUDE (built once elsewhere).
# Tests are listed when CTest runs (cmake/GTestSuites.cmake): one CTest test
# per suite, named "<Suite>.*" (or after its case when it has one), labelled
# with the program's name; the suites named in PER_CASE, whose cases are long,
# run one case per test so that CTest's jobs share them out.
# PCH names the precompiled header sets (see vk_precompile) beside STD and
# GTEST, which every test program takes.
# ENV adds to (or, for a variable named again, overrides) VK_TEST_ENV.
function(vk_test_dir name)
  cmake_parse_arguments(A "" "DIR;EXCLUDE" "LIBS;PCH;ENV;PER_CASE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  if(A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  if(NOT srcs)
    return()
  endif()
  if(VELLKEEP_TSAN)
    list(APPEND srcs ${CMAKE_SOURCE_DIR}/tests/support/TsanClockLock.cpp)
  endif()
  add_executable(${name} ${srcs})
  vk_warnings(${name})
  vk_precompile(${name} STD GTEST ${A_PCH})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    VK_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}/tests"
    VK_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Listed again whenever the program (or this listing) is newer than the list.
  set(tests_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.cmake)
  set(list_script ${CMAKE_SOURCE_DIR}/cmake/GTestSuites.cmake)
  string(CONCAT include_content
    "if(EXISTS [==[$<TARGET_FILE:${name}>]==])\n"
    "  if(NOT EXISTS [==[${tests_file}]==] OR\n"
    "     NOT [==[${tests_file}]==] IS_NEWER_THAN [==[$<TARGET_FILE:${name}>]==] OR\n"
    "     NOT [==[${tests_file}]==] IS_NEWER_THAN [==[${list_script}]==] OR\n"
    "     NOT [==[${tests_file}]==] IS_NEWER_THAN \${CMAKE_CURRENT_LIST_FILE})\n"
    "    set(VK_EXE [==[$<TARGET_FILE:${name}>]==])\n"
    "    set(VK_WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "    set(VK_LABEL ${name})\n"
    "    set(VK_CASE_TIMEOUT ${VK_TEST_TIMEOUT})\n"
    "    set(VK_PER_CASE [==[${A_PER_CASE}]==])\n"
    "    set(VK_OUT [==[${tests_file}]==])\n"
    "    include([==[${list_script}]==])\n"
    "  endif()\n"
    "  include([==[${tests_file}]==])\n"
    "else()\n"
    "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake CONTENT "${include_content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  # The environment is a list, set whole by a script CTest reads after the tests.
  set(env ${VK_TEST_ENV})
  if(A_ENV)
    list(APPEND env ${A_ENV})
  endif()
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake)
  file(WRITE ${env_file}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${env}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
endfunction()

# vk_compile_alone(<target> <file>...): the files (paths from the top of the
# source tree) are compiled on their own, outside the target's unity batches.
# For a file whose file-local names collide with another file of its target.
function(vk_compile_alone target)
  if(NOT TARGET ${target})
    return()
  endif()
  foreach(f IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${f})
      message(FATAL_ERROR "cmake/CompileAlone.cmake names ${f}, which does not exist: take it out of the list")
    endif()
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${f} TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# vk_compile_together(<target> <file>...): the files (paths from the top of the
# source tree) are compiled in one batch of their own, apart from the target's
# other batches: for files whose file-local names collide with files of the
# target's batches but not with each other. vk_unity_groups() (at the end of
# cmake/CompileAlone.cmake) then batches the target's other files as batch mode does.
function(vk_compile_together target)
  if(NOT TARGET ${target})
    return()
  endif()
  get_property(groups GLOBAL PROPERTY VK_TOGETHER_${target})
  if(NOT groups)
    set(groups 0)
    set_property(GLOBAL APPEND PROPERTY VK_TOGETHER_TARGETS ${target})
  endif()
  math(EXPR groups "${groups} + 1")
  set_property(GLOBAL PROPERTY VK_TOGETHER_${target} ${groups})
  foreach(f IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${f})
      message(FATAL_ERROR "cmake/CompileAlone.cmake names ${f}, which does not exist: take it out of the list")
    endif()
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${f} TARGET_DIRECTORY ${target}
                                PROPERTIES UNITY_GROUP together${groups})
  endforeach()
endfunction()

# A target with files compiled together is built in CMake's group mode, where
# a file in no group is compiled alone: its other files (those not compiled
# alone) get batches of VK_UNITY_BATCH_SIZE in the order of its sources, as in
# batch mode.
function(vk_unity_groups)
  get_property(targets GLOBAL PROPERTY VK_TOGETHER_TARGETS)
  foreach(target IN LISTS targets)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
    get_target_property(srcs ${target} SOURCES)
    get_target_property(dir ${target} SOURCE_DIR)
    set(i 0)
    foreach(s IN LISTS srcs)
      if(NOT s MATCHES "\\.(cpp|cxx|cc)$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY ${dir})
      get_source_file_property(group ${s} TARGET_DIRECTORY ${target} UNITY_GROUP)
      get_source_file_property(alone ${s} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
      if(group OR alone)
        continue()
      endif()
      math(EXPR batch "${i} / ${VK_UNITY_BATCH_SIZE}")
      set_source_files_properties(${s} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP batch${batch})
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
endfunction()
