# Installs the build tree BUILD_DIR under the fresh prefix PREFIX (BINDIR, MANDIR and DOCDIR
# relative to it; PORTABLE whether it links oneTBB and simdjson in) and checks what a user
# gets: the program, the changed-lines script under its installed name, the man page with
# the help of every command, and the licence texts.

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}): ${error}")
endif()

set(bin "${PREFIX}/${BINDIR}")
execute_process(COMMAND "${bin}/quorvel" --version OUTPUT_VARIABLE version RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT version MATCHES "^quorvel [0-9]")
  message(FATAL_ERROR "installed quorvel --version: ${status} ${version}")
endif()

execute_process(COMMAND "${bin}/quorvel-changed-lines" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT help MATCHES "^usage: quorvel-changed-lines \\[--staged\\]")
  message(FATAL_ERROR "installed quorvel-changed-lines --help: ${status} ${help}")
endif()

set(man "${PREFIX}/${MANDIR}/man1/quorvel.1")
if(NOT EXISTS "${man}")
  message(FATAL_ERROR "no man page at ${man}")
endif()
file(READ "${man}" page)
foreach(expected ".TH QUORVEL \"1\"" "pytest test-smell linter" ".SH COMMANDS" ".SS check" ".SS overview"
        "Rule code, e.g. \"QV001\" (case-insensitive)")
  string(FIND "${page}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the man page lacks ${expected}")
  endif()
endforeach()

# Rendered in the C locale, every character of the page shows as itself: none is left for man
# to print as question marks.
find_program(MAN man)
if(MAN)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env LANG=C LC_ALL=C MANWIDTH=80 "${MAN}" -l "${man}"
                  OUTPUT_VARIABLE rendered RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "man -l ${man} failed (${status})")
  endif()
  string(FIND "${rendered}" "???" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "man shows question marks in the man page")
  endif()
  string(FIND "${rendered}" "Always exits 0" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the rendered man page lacks the commands' help")
  endif()
endif()

# One licence text for quorvel and for each library compiled into this build: oneTBB and
# simdjson only when it is linked portably.
file(GLOB licenses RELATIVE "${PREFIX}/${DOCDIR}/licenses" "${PREFIX}/${DOCDIR}/licenses/*")
list(SORT licenses)
set(expected CLI11.txt nlohmann-json.txt quorvel.txt tomlplusplus.txt tree-sitter-python.txt
    tree-sitter.txt xxHash.txt)
if(PORTABLE)
  list(APPEND expected oneTBB.txt simdjson.txt)
  list(SORT expected)
endif()
if(NOT licenses STREQUAL expected)
  message(FATAL_ERROR "installed licences: ${licenses}, expected ${expected}")
endif()
file(READ "${PREFIX}/${DOCDIR}/licenses/tree-sitter.txt" text)
if(NOT text MATCHES "MIT License")
  message(FATAL_ERROR "the tree-sitter licence is not its MIT text")
endif()
