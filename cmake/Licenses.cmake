# The licence texts of quorvel and of every component compiled into the program, gathered as
# licenses/NAME.txt in the build tree and installed with the program: their licences ask for
# the notices to travel with binaries. The header-only libraries come from Debian's packages,
# whose copyright files hold their licences.
set(QUORVEL_LICENSE_DIR "${CMAKE_BINARY_DIR}/licenses")
file(REMOVE_RECURSE "${QUORVEL_LICENSE_DIR}")

function(quorvel_license name file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "the licence of ${name} is not at ${file}")
  endif()
  configure_file("${file}" "${QUORVEL_LICENSE_DIR}/${name}.txt" COPYONLY)
endfunction()

# The licence of `name`, a header-only library, from the copyright file of its Debian package.
function(quorvel_debian_license name package)
  quorvel_license(${name} "/usr/share/doc/${package}/copyright")
endfunction()

quorvel_license(quorvel "${PROJECT_SOURCE_DIR}/LICENSE")
quorvel_license(tree-sitter "${TREE_SITTER_DIR}/LICENSE")
quorvel_license(tree-sitter-python "${TREE_SITTER_PYTHON_DIR}/LICENSE")
quorvel_debian_license(CLI11 libcli11-dev)
quorvel_debian_license(tomlplusplus libtomlplusplus-dev)
quorvel_debian_license(nlohmann-json nlohmann-json3-dev)
quorvel_debian_license(xxHash libxxhash-dev)
if(QUORVEL_PORTABLE)
  quorvel_license(oneTBB "${QUORVEL_TBB_LICENSE}")
  quorvel_license(simdjson "${QUORVEL_SIMDJSON_LICENSE}")
endif()

install(DIRECTORY "${QUORVEL_LICENSE_DIR}/" DESTINATION "${CMAKE_INSTALL_DOCDIR}/licenses")
