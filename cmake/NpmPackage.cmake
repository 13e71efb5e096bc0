# fetch_npm_package(PACKAGE VERSION SHA512 DIR OUT_DIR OUT_ERROR)
#
# Packs PACKAGE@VERSION from the npm registry into DIR with `npm pack`, checks the tarball
# against the pinned SHA512 digest (hex) and unpacks it once. A source distribution carries
# the tarballs in npm-packages/ (cmake/fetch_npm_sources.cmake puts them there), which are
# taken instead, checked the same way. OUT_DIR receives the unpacked package directory.
# When npm is missing or the package cannot be fetched, OUT_ERROR receives the reason (it
# is empty on success); a digest mismatch is always fatal.
set(QUORVEL_CARRIED_NPM_PACKAGES "${CMAKE_CURRENT_LIST_DIR}/../npm-packages")

function(fetch_npm_package package version sha512 dir out_dir out_error)
  string(REGEX REPLACE "^@" "" flat "${package}")
  string(REPLACE "/" "-" flat "${flat}")
  set(unpacked "${dir}/${flat}-${version}")
  set(${out_dir} "${unpacked}/package" PARENT_SCOPE)
  set(${out_error} "" PARENT_SCOPE)
  if(EXISTS "${unpacked}/verified")
    return()
  endif()

  set(tarball "${dir}/${flat}-${version}.tgz")
  file(MAKE_DIRECTORY "${dir}")
  set(carried "${QUORVEL_CARRIED_NPM_PACKAGES}/${flat}-${version}.tgz")
  if(NOT EXISTS "${tarball}" AND EXISTS "${carried}")
    file(COPY_FILE "${carried}" "${tarball}")
  endif()
  if(NOT EXISTS "${tarball}")
    find_program(NPM_EXECUTABLE npm)
    if(NOT NPM_EXECUTABLE)
      set(${out_error} "npm is not installed" PARENT_SCOPE)
      return()
    endif()
    execute_process(
      COMMAND "${NPM_EXECUTABLE}" pack "${package}@${version}" --silent --pack-destination "${dir}"
      RESULT_VARIABLE status
      OUTPUT_QUIET
      ERROR_VARIABLE npm_error)
    if(NOT status EQUAL 0 OR NOT EXISTS "${tarball}")
      set(${out_error} "npm pack ${package}@${version} failed (${status}): ${npm_error}" PARENT_SCOPE)
      return()
    endif()
  endif()
  file(SHA512 "${tarball}" actual)
  if(NOT actual STREQUAL sha512)
    file(REMOVE "${tarball}")
    message(FATAL_ERROR "${package}@${version}: sha512 ${actual} does not match the pinned ${sha512}")
  endif()
  file(REMOVE_RECURSE "${unpacked}")
  file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${unpacked}")
  file(TOUCH "${unpacked}/verified")
endfunction()
