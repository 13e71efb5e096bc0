# The tree-sitter runtime and its Python grammar come from their npm packages at
# pinned versions. Each tarball is checked against the sha512 digest the registry
# publishes for it before it is unpacked into the build tree and compiled.

include(${CMAKE_CURRENT_LIST_DIR}/NpmPackage.cmake)

function(fetch_required_npm_package package version sha512 out_dir)
  fetch_npm_package(${package} ${version} ${sha512} "${CMAKE_BINARY_DIR}/_deps" dir error)
  if(error)
    message(FATAL_ERROR "${error}")
  endif()
  set(${out_dir} "${dir}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/TreeSitterPins.cmake)
fetch_required_npm_package(tree-sitter ${TREE_SITTER_RUNTIME_VERSION} ${TREE_SITTER_RUNTIME_SHA512}
                           TREE_SITTER_DIR)
fetch_required_npm_package(tree-sitter-python ${TREE_SITTER_PYTHON_VERSION}
                           ${TREE_SITTER_PYTHON_SHA512} TREE_SITTER_PYTHON_DIR)

set(runtime "${TREE_SITTER_DIR}/vendor/tree-sitter/lib")
# The runtime's own headers, for code that reads its subtrees directly.
set(TREE_SITTER_INTERNAL_INCLUDE_DIR "${runtime}/src")
add_library(tree_sitter_runtime STATIC "${runtime}/src/lib.c")
target_include_directories(tree_sitter_runtime SYSTEM PUBLIC "${runtime}/include"
                           PRIVATE "${runtime}/src" "${runtime}/src/wasm")
target_compile_definitions(tree_sitter_runtime PRIVATE _POSIX_C_SOURCE=200112L _DEFAULT_SOURCE)
set_target_properties(tree_sitter_runtime PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)

add_library(tree_sitter_python STATIC
  "${TREE_SITTER_PYTHON_DIR}/src/parser.c"
  "${TREE_SITTER_PYTHON_DIR}/src/scanner.c")
target_include_directories(tree_sitter_python PRIVATE "${TREE_SITTER_PYTHON_DIR}/src")
set_target_properties(tree_sitter_python PROPERTIES C_STANDARD 11 POSITION_INDEPENDENT_CODE ON)
# The allocator quorvel gives the runtime throws std::bad_alloc when memory runs out, so
# that the file's lint fails instead of the process aborting; the exception crosses the
# runtime's and the grammar's C frames, which need unwind tables for it.
target_compile_options(tree_sitter_runtime PRIVATE -fexceptions)
target_compile_options(tree_sitter_python PRIVATE -fexceptions)
