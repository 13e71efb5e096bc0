# Runs the program's report commands end to end and checks their exit statuses and output.
# Inputs: QUORVEL (the program), FINDINGS (a file with one QV003 finding), CLEAN (a clean file).

set(failures "")
string(ASCII 27 esc)
set(marker "●")

# Runs COMMAND... and records a failure unless it exits with STATUS and its standard output
# matches the regular expression MATCHES.
function(expect)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "STATUS;MATCHES" "COMMAND")
  execute_process(COMMAND ${ARG_COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT status STREQUAL ARG_STATUS OR NOT out MATCHES "${ARG_MATCHES}")
    string(APPEND failures "${ARG_COMMAND}\n  exited ${status} (expected ${ARG_STATUS})\n"
           "  stdout: ${out}\n  stderr: ${err}\n")
    set(failures "${failures}" PARENT_SCOPE)
  endif()
endfunction()

expect(STATUS 1 MATCHES "^\\[\n  {\n    \"code\": \"QV003\",\n.*\"file\": \"report_findings.py\",\n"
       COMMAND "${QUORVEL}" check --format json "${FINDINGS}")
expect(STATUS 0 MATCHES "^\\[\\]\n$" COMMAND "${QUORVEL}" check --format json "${CLEAN}")
expect(STATUS 1 MATCHES "\"ruleId\": \"QV003\"" COMMAND "${QUORVEL}" check --format sarif "${FINDINGS}")
expect(STATUS 0 MATCHES "\"results\": \\[\\]\n" COMMAND "${QUORVEL}" check --format sarif "${CLEAN}")

expect(STATUS 0 MATCHES "^Scan statistics:\n  Files scanned:        2\n.*  Total findings:       1\n"
       COMMAND "${QUORVEL}" stats "${FINDINGS}" "${CLEAN}")
expect(STATUS 0 MATCHES "^{\n  \"files_scanned\": 1,\n" COMMAND "${QUORVEL}" stats --format json "${FINDINGS}")
expect(STATUS 2 MATCHES "^$" COMMAND "${QUORVEL}" stats --format sarif "${FINDINGS}")
expect(STATUS 2 MATCHES "^$" COMMAND "${QUORVEL}" overview --format sarif "${FINDINGS}")

# Standard output is a pipe here, so the overview is never coloured.
expect(STATUS 0
       MATCHES "^Overview: 2 files, 1 findings in 1 files\n\n[^\n]*report_findings.py  1 finding\n  ${marker} 1:1  QV003 no-assertion  [^${esc}]*1 clean files not shown.\n\nFindings are not verdicts"
       COMMAND "${QUORVEL}" overview "${FINDINGS}" "${CLEAN}")
expect(STATUS 0 MATCHES "^{\n  \"summary\": {\n.*\"clean_files\": \\[\n    \"[^\n]*report_clean.py\"\n  \\]\n}\n$"
       COMMAND "${QUORVEL}" overview --format json "${FINDINGS}" "${CLEAN}")

# On a terminal (script(1) provides one) colour follows NO_COLOR.
find_program(SCRIPT_EXECUTABLE script)
if(SCRIPT_EXECUTABLE)
  set(overview "'${QUORVEL}' overview '${FINDINGS}'")
  expect(STATUS 0 MATCHES "${esc}\\[33m${marker}${esc}\\[0m 1:1"
         COMMAND "${CMAKE_COMMAND}" -E env --unset=NO_COLOR "${SCRIPT_EXECUTABLE}" -qec "${overview}" /dev/null)
  expect(STATUS 0 MATCHES "${esc}\\[33m${marker}${esc}\\[0m 1:1"
         COMMAND "${CMAKE_COMMAND}" -E env NO_COLOR= "${SCRIPT_EXECUTABLE}" -qec "${overview}" /dev/null)
  expect(STATUS 0 MATCHES "^[^${esc}]*  ${marker} 1:1[^${esc}]*$"
         COMMAND "${CMAKE_COMMAND}" -E env NO_COLOR=1 "${SCRIPT_EXECUTABLE}" -qec "${overview}" /dev/null)
else()
  message("script(1) is not installed: the terminal colour checks did not run")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
