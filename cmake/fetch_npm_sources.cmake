# cmake -DDIR=DIR -P cmake/fetch_npm_sources.cmake
#
# Packs the pinned tree-sitter npm packages into DIR, each checked against its digest: the
# source distribution carries them, so that building it needs neither npm nor the network.
include(${CMAKE_CURRENT_LIST_DIR}/NpmPackage.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/TreeSitterPins.cmake)
foreach(pin IN ITEMS "tree-sitter;RUNTIME" "tree-sitter-python;PYTHON")
  list(GET pin 0 package)
  list(GET pin 1 name)
  fetch_npm_package(${package} ${TREE_SITTER_${name}_VERSION} ${TREE_SITTER_${name}_SHA512}
                    "${DIR}" unpacked error)
  if(error)
    message(FATAL_ERROR "${error}")
  endif()
  file(REMOVE_RECURSE "${DIR}/${package}-${TREE_SITTER_${name}_VERSION}")
endforeach()
