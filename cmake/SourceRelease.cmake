include_guard(GLOBAL)

# Unpacks the upstream source release of `name` `version` into the build tree, after checking
# the tarball against the pinned `sha256` whatever the mirror says, and sets `out_var` to the
# directory it was unpacked into. The tarball is the one Debian's source package carries
# (`apt-get source --download-only`, which scripts/source-release runs); the cache entry
# `cache_var` holds its path. Further arguments are passed to file(ARCHIVE_EXTRACT).
function(unpack_source_release name version sha256 cache_var out_var)
  set(tarball "${${cache_var}}")
  if(NOT EXISTS "${tarball}")
    message(FATAL_ERROR "QUORVEL_PORTABLE needs ${cache_var}, the ${name} ${version} source "
                        "tarball; scripts/source-release fetches it")
  endif()
  file(SHA256 "${tarball}" actual)
  if(NOT actual STREQUAL sha256)
    message(FATAL_ERROR "${tarball}: sha256 ${actual} does not match the pinned ${sha256}")
  endif()
  set(unpacked "${CMAKE_BINARY_DIR}/_deps/${name}-${version}")
  # The marker records what was extracted, so that a change of the patterns extracts again.
  set(extracted "${sha256} ${ARGN}")
  set(marker "")
  if(EXISTS "${unpacked}/verified")
    file(READ "${unpacked}/verified" marker)
  endif()
  if(NOT marker STREQUAL extracted)
    file(REMOVE_RECURSE "${unpacked}")
    file(ARCHIVE_EXTRACT INPUT "${tarball}" DESTINATION "${unpacked}" ${ARGN})
    file(WRITE "${unpacked}/verified" "${extracted}")
  endif()
  set(${out_var} "${unpacked}" PARENT_SCOPE)
endfunction()
