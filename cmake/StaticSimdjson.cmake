# Builds simdjson as a static library from its upstream source release, for a binary that
# must not load libsimdjson from the system. Debian ships only a shared libsimdjson; its
# source package carries the upstream release tarball (`apt-get source --download-only
# simdjson`, which scripts/build-wheel runs), whose single-file amalgamation is compiled here.
# The digest below pins that tarball whatever the mirror says.
set(QUORVEL_SIMDJSON_VERSION 3.0.1)
set(QUORVEL_SIMDJSON_SHA256 156b1bc5eb0561b2bd166b46d191fd3d95a3e709cc63761477d3b7aec2b6e9ed)
set(QUORVEL_SIMDJSON_SOURCE "" CACHE FILEPATH
    "simdjson ${QUORVEL_SIMDJSON_VERSION} source release tarball (simdjson_${QUORVEL_SIMDJSON_VERSION}.orig.tar.gz)")

if(NOT EXISTS "${QUORVEL_SIMDJSON_SOURCE}")
  message(FATAL_ERROR "QUORVEL_PORTABLE needs QUORVEL_SIMDJSON_SOURCE, the simdjson "
                      "${QUORVEL_SIMDJSON_VERSION} source tarball; scripts/build-wheel fetches it")
endif()
file(SHA256 "${QUORVEL_SIMDJSON_SOURCE}" actual)
if(NOT actual STREQUAL QUORVEL_SIMDJSON_SHA256)
  message(FATAL_ERROR "${QUORVEL_SIMDJSON_SOURCE}: sha256 ${actual} does not match the pinned "
                      "${QUORVEL_SIMDJSON_SHA256}")
endif()

set(unpacked "${CMAKE_BINARY_DIR}/_deps/simdjson-${QUORVEL_SIMDJSON_VERSION}")
if(NOT EXISTS "${unpacked}/verified")
  file(REMOVE_RECURSE "${unpacked}")
  file(ARCHIVE_EXTRACT INPUT "${QUORVEL_SIMDJSON_SOURCE}" DESTINATION "${unpacked}"
       PATTERNS "simdjson-${QUORVEL_SIMDJSON_VERSION}/singleheader/simdjson.*")
  file(TOUCH "${unpacked}/verified")
endif()

set(amalgamation "${unpacked}/simdjson-${QUORVEL_SIMDJSON_VERSION}/singleheader")
add_library(quorvel_simdjson STATIC "${amalgamation}/simdjson.cpp")
target_include_directories(quorvel_simdjson SYSTEM PUBLIC "${amalgamation}")
set_target_properties(quorvel_simdjson PROPERTIES POSITION_INDEPENDENT_CODE ON)
add_library(simdjson::simdjson ALIAS quorvel_simdjson)
