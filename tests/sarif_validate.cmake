# Checks the SARIF logs of scans with findings and of a clean scan with the SARIF SDK's
# validator, installed from npm into the build tree at a pinned version whose tarball must
# match the digest npm records for it. Prints "SKIPPED:" and stops when the package cannot
# be fetched; any error-level validation result fails.
#
# Inputs: QUORVEL (the program), FINDINGS and CLEAN (Python files), WORK_DIR.

set(version 5.7.0)
set(sha512
  37151ba6ae884825a84d0fcd7ce604c040caab51de91afeb3282794792ccc9d7006505ff5fb8399961dc8310ee6fed0cd3b2c2f7ab59e4b647bc5d50cb78234c)
set(unpacked "${WORK_DIR}/sarif-multitool-linux-${version}")
set(multitool "${unpacked}/package/Sarif.Multitool")

if(NOT EXISTS "${unpacked}/verified")
  find_program(NPM_EXECUTABLE npm)
  if(NOT NPM_EXECUTABLE)
    message("SKIPPED: npm is not installed, so @microsoft/sarif-multitool-linux cannot be fetched")
    return()
  endif()
  set(tarball "${WORK_DIR}/microsoft-sarif-multitool-linux-${version}.tgz")
  file(MAKE_DIRECTORY "${WORK_DIR}")
  if(NOT EXISTS "${tarball}")
    execute_process(
      COMMAND "${NPM_EXECUTABLE}" pack "@microsoft/sarif-multitool-linux@${version}" --silent
              --pack-destination "${WORK_DIR}"
      RESULT_VARIABLE status
      OUTPUT_QUIET
      ERROR_VARIABLE npm_error)
    if(NOT status EQUAL 0 OR NOT EXISTS "${tarball}")
      message("SKIPPED: npm pack @microsoft/sarif-multitool-linux@${version} failed: ${npm_error}")
      return()
    endif()
  endif()
  file(SHA512 "${tarball}" actual)
  if(NOT actual STREQUAL sha512)
    file(REMOVE "${tarball}")
    message(FATAL_ERROR "sarif-multitool-linux@${version}: sha512 ${actual} does not match the pinned ${sha512}")
  endif()
  file(REMOVE_RECURSE "${unpacked}")
  file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${unpacked}")
  file(CHMOD "${multitool}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  file(TOUCH "${unpacked}/verified")
endif()

# Each log comes from the program itself, with the exit status its findings call for.
function(write_sarif source expected_status output)
  execute_process(
    COMMAND "${QUORVEL}" check --format sarif "${source}"
    RESULT_VARIABLE status
    OUTPUT_FILE "${output}"
    ERROR_VARIABLE error)
  if(NOT status EQUAL expected_status)
    message(FATAL_ERROR "quorvel check --format sarif ${source} exited ${status}, expected ${expected_status}: ${error}")
  endif()
endfunction()
# A file name that is not a valid URI as it stands.
set(odd_name "${WORK_DIR}/odd name #1 %zz.py")
file(COPY_FILE "${FINDINGS}" "${odd_name}")
write_sarif("${FINDINGS}" 1 "${WORK_DIR}/findings.sarif")
write_sarif("${odd_name}" 1 "${WORK_DIR}/odd-name.sarif")
write_sarif("${CLEAN}" 0 "${WORK_DIR}/clean.sarif")

set(verdict "${WORK_DIR}/validation.sarif")
file(REMOVE "${verdict}")
execute_process(
  COMMAND "${multitool}" validate "${WORK_DIR}/findings.sarif" "${WORK_DIR}/odd-name.sarif"
          "${WORK_DIR}/clean.sarif"
          --output "${verdict}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE console
  ERROR_VARIABLE console)
if(NOT status EQUAL 0 OR NOT EXISTS "${verdict}")
  message(FATAL_ERROR "Sarif.Multitool validate failed (${status}):\n${console}")
endif()

file(READ "${verdict}" log)
string(JSON result_count LENGTH "${log}" runs 0 results)
set(errors "")
if(result_count GREATER 0)
  math(EXPR last "${result_count} - 1")
  foreach(index RANGE ${last})
    string(JSON level ERROR_VARIABLE missing GET "${log}" runs 0 results ${index} level)
    if(level STREQUAL "error")
      string(JSON rule GET "${log}" runs 0 results ${index} ruleId)
      string(JSON arguments GET "${log}" runs 0 results ${index} message arguments)
      string(APPEND errors "  ${rule} ${arguments}\n")
    endif()
  endforeach()
endif()
if(errors)
  message(FATAL_ERROR "the validator rejected our SARIF:\n${errors}\n${console}")
endif()
message("every SARIF log passed validation (${result_count} results below error level)")
