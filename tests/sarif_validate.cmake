# Checks the SARIF logs of scans with findings and of a clean scan with the SARIF SDK's
# validator, installed from npm into the build tree at a pinned version whose tarball must
# match the digest npm records for it. Prints "SKIPPED:" and stops when the package cannot
# be fetched; any error-level validation result fails.
#
# Inputs: QUORVEL (the program), FINDINGS and CLEAN (Python files), WORK_DIR.

set(version 5.7.0)
set(sha512
  37151ba6ae884825a84d0fcd7ce604c040caab51de91afeb3282794792ccc9d7006505ff5fb8399961dc8310ee6fed0cd3b2c2f7ab59e4b647bc5d50cb78234c)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/NpmPackage.cmake)
fetch_npm_package(@microsoft/sarif-multitool-linux ${version} ${sha512} "${WORK_DIR}" package error)
if(error)
  message("SKIPPED: ${error}")
  return()
endif()
set(multitool "${package}/Sarif.Multitool")
file(CHMOD "${multitool}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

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
