# The man page quorvel.1, written by help2man from the program's own help at build time, with
# the help of every command in a COMMANDS section. Without help2man no page is made.
find_program(HELP2MAN_EXECUTABLE help2man)
if(NOT HELP2MAN_EXECUTABLE)
  message(WARNING "help2man was not found: the man page is not built or installed")
  return()
endif()

set(commands_include "${CMAKE_CURRENT_BINARY_DIR}/quorvel-commands.h2m")
set(man_page "${CMAKE_CURRENT_BINARY_DIR}/quorvel.1")
add_custom_command(
  OUTPUT "${man_page}"
  COMMAND "${CMAKE_COMMAND}" -DQUORVEL=$<TARGET_FILE:quorvel> -DOUT=${commands_include}
          -P "${PROJECT_SOURCE_DIR}/cmake/man_commands.cmake"
  # The help is UTF-8: read in the C locale, its em dashes would be lost.
  COMMAND "${HELP2MAN_EXECUTABLE}" --no-info --no-discard-stderr --section=1 --locale=C.UTF-8
          "--name=pytest test-smell linter" "--version-string=${PROJECT_VERSION}"
          "--include=${commands_include}" --output=${man_page} $<TARGET_FILE:quorvel>
  COMMAND "${CMAKE_COMMAND}" -DPAGE=${man_page} -P "${PROJECT_SOURCE_DIR}/cmake/man_dashes.cmake"
  DEPENDS quorvel "${PROJECT_SOURCE_DIR}/cmake/man_commands.cmake"
          "${PROJECT_SOURCE_DIR}/cmake/man_dashes.cmake"
  COMMENT "Writing the man page"
  VERBATIM)
add_custom_target(quorvel_man_page ALL DEPENDS "${man_page}")
install(FILES "${man_page}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
