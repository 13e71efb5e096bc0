# Builds simdjson as a static library from its upstream source release, for a binary that
# must not load libsimdjson from the system. Debian ships only a shared libsimdjson; its
# source package carries the upstream release tarball, which the digest below pins, and its
# single-file amalgamation is compiled here.
set(QUORVEL_SIMDJSON_VERSION 3.0.1)
set(QUORVEL_SIMDJSON_SHA256 156b1bc5eb0561b2bd166b46d191fd3d95a3e709cc63761477d3b7aec2b6e9ed)
set(QUORVEL_SIMDJSON_SOURCE "" CACHE FILEPATH
    "simdjson ${QUORVEL_SIMDJSON_VERSION} source release tarball (simdjson_${QUORVEL_SIMDJSON_VERSION}.orig.tar.gz)")

include(cmake/SourceRelease.cmake)
unpack_source_release(simdjson ${QUORVEL_SIMDJSON_VERSION} ${QUORVEL_SIMDJSON_SHA256}
                      QUORVEL_SIMDJSON_SOURCE unpacked
                      PATTERNS "simdjson-${QUORVEL_SIMDJSON_VERSION}/singleheader/simdjson.*"
                               "simdjson-${QUORVEL_SIMDJSON_VERSION}/LICENSE")
set(QUORVEL_SIMDJSON_LICENSE "${unpacked}/simdjson-${QUORVEL_SIMDJSON_VERSION}/LICENSE")

set(amalgamation "${unpacked}/simdjson-${QUORVEL_SIMDJSON_VERSION}/singleheader")
add_library(quorvel_simdjson STATIC "${amalgamation}/simdjson.cpp")
target_include_directories(quorvel_simdjson SYSTEM PUBLIC "${amalgamation}")
set_target_properties(quorvel_simdjson PROPERTIES POSITION_INDEPENDENT_CODE ON)
add_library(simdjson::simdjson ALIAS quorvel_simdjson)
