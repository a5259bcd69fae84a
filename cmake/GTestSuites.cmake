# Read by CTest before it runs the tests (see vk_test_dir): lists the cases of
# one GoogleTest program and writes the CTest tests that run them, one test per
# suite, so a suite's cases share one start of the program (a sanitized test
# program spends most of a second starting and ending, more than most cases
# take). A failing test's output names every failing case ("[  FAILED  ]").
# A suite with a single case is a test named after the case; the suites in
# VK_PER_CASE (matched by name, with or without the prefix of an instantiation)
# keep one test per case, so that their long cases spread over CTest's jobs.
#
# Inputs: VK_EXE, VK_WORKDIR, VK_LABEL, VK_CASE_TIMEOUT (one case's limit in
# seconds), VK_PER_CASE, VK_OUT (the file written).

function(vk_gtest_suites)
  execute_process(COMMAND "${VK_EXE}" --gtest_list_tests
                  WORKING_DIRECTORY "${VK_WORKDIR}"
                  TIMEOUT 60
                  OUTPUT_VARIABLE out
                  ERROR_VARIABLE err
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${VK_EXE} --gtest_list_tests failed (${rc}):\n${out}\n${err}")
  endif()
  # Parameters are shown after '#' and may hold any character: drop them first.
  string(REGEX REPLACE "[ \t]*#[^\n]*" "" out "${out}")
  string(REPLACE ";" "" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")

  set(suites)
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set("cases_${suite}")
    elseif(line MATCHES "^ +([^ ]+)$" AND NOT suite STREQUAL "")
      list(APPEND "cases_${suite}" "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(script "")
  set(names)
  foreach(suite IN LISTS suites)
    set(cases ${cases_${suite}})
    list(FILTER cases EXCLUDE REGEX "^DISABLED_")
    list(LENGTH cases n)
    if(n EQUAL 0 OR suite MATCHES "(^|/)DISABLED_")
      continue()
    endif()
    set(per_case FALSE)
    foreach(p IN LISTS VK_PER_CASE)
      if(suite MATCHES "(^|/)${p}(/[0-9]+)?$")
        set(per_case TRUE)
      endif()
    endforeach()
    if(per_case OR n EQUAL 1)
      # CTest starts the costliest tests first (until it has timed a run).
      if(per_case)
        set(cost 20)
      else()
        set(cost 1)
      endif()
      foreach(c IN LISTS cases)
        set(name "${suite}.${c}")
        list(APPEND names "${name}")
        # A single case keeps a case's limit; a skipped one shows as skipped.
        string(APPEND script
          "add_test([==[${name}]==] [==[${VK_EXE}]==] [==[--gtest_filter=${name}]==])\n"
          "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${VK_WORKDIR}]==]"
          " LABELS ${VK_LABEL} TIMEOUT ${VK_CASE_TIMEOUT} COST ${cost}"
          " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
      endforeach()
    else()
      # No skip pattern here: one skipped case must not hide a failed one.
      # The limit grows by a tenth of a case's limit for every further case,
      # up to three cases' limits, so that a hang still ends the test.
      set(name "${suite}.*")
      list(APPEND names "${name}")
      math(EXPR timeout "${VK_CASE_TIMEOUT} + ${VK_CASE_TIMEOUT} / 10 * (${n} - 1)")
      math(EXPR most "3 * ${VK_CASE_TIMEOUT}")
      if(timeout GREATER most)
        set(timeout ${most})
      endif()
      string(APPEND script
        "add_test([==[${name}]==] [==[${VK_EXE}]==] [==[--gtest_filter=${name}]==])\n"
        "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${VK_WORKDIR}]==]"
        " LABELS ${VK_LABEL} TIMEOUT ${timeout} COST ${n})\n")
    endif()
  endforeach()
  string(APPEND script "set(${VK_LABEL}_TESTS [==[${names}]==])\n")
  file(WRITE "${VK_OUT}" "${script}")
endfunction()

vk_gtest_suites()
