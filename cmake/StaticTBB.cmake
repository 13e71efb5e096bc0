# Builds oneTBB as a static library from its upstream source release, for a binary that must
# not load libtbb from the system. Debian ships no static libtbb; its source package carries
# the upstream release tarball unmodified, which the digest below pins.
set(QUORVEL_TBB_VERSION 2021.8.0)
set(QUORVEL_TBB_SHA256 7e9111b8bb59c8800bf6d0b06afe7b0891937443d2dae1ee1101c8e2ede6a7ef)
set(QUORVEL_TBB_SOURCE "" CACHE FILEPATH
    "oneTBB ${QUORVEL_TBB_VERSION} source release tarball (onetbb_${QUORVEL_TBB_VERSION}.orig.tar.xz)")

include(cmake/SourceRelease.cmake)
unpack_source_release(oneTBB ${QUORVEL_TBB_VERSION} ${QUORVEL_TBB_SHA256} QUORVEL_TBB_SOURCE unpacked)
set(QUORVEL_TBB_LICENSE "${unpacked}/oneTBB-${QUORVEL_TBB_VERSION}/LICENSE.txt")

set(TBB_TEST OFF CACHE BOOL "" FORCE)
set(TBB_EXAMPLES OFF CACHE BOOL "" FORCE)
# The release predates this compiler's warnings; they are not ours to fix.
set(TBB_STRICT OFF CACHE BOOL "" FORCE)
set(TBBMALLOC_BUILD OFF CACHE BOOL "" FORCE)
set(TBB_DISABLE_HWLOC_AUTOMATIC_SEARCH ON CACHE BOOL "" FORCE)
set(saved_shared "${BUILD_SHARED_LIBS}")
set(BUILD_SHARED_LIBS OFF)
# oneTBB's sources do not compile as one unit, whatever a unity build asks of ours.
set(saved_unity "${CMAKE_UNITY_BUILD}")
set(CMAKE_UNITY_BUILD OFF)
# EXCLUDE_FROM_ALL keeps oneTBB's own headers and archives out of `cmake --install`.
add_subdirectory("${unpacked}/oneTBB-${QUORVEL_TBB_VERSION}" "${CMAKE_BINARY_DIR}/_deps/onetbb-build"
                 EXCLUDE_FROM_ALL SYSTEM)
set(CMAKE_UNITY_BUILD "${saved_unity}")
set(BUILD_SHARED_LIBS "${saved_shared}")
