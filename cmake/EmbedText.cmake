# embed_text(target file...) builds a library that exposes each file's bytes as
# `std::string_view quorvel::embedded::<stem>_<ext>()`, regenerated whenever the file changes.
# @QUORVEL_VERSION@ in a file stands for the project's version.

function(embed_text target)
  set(sources)
  foreach(file IN LISTS ARGN)
    get_filename_component(name "${file}" NAME)
    string(MAKE_C_IDENTIFIER "${name}" symbol)
    set(output "${CMAKE_BINARY_DIR}/embedded/${symbol}.cpp")
    add_custom_command(
      OUTPUT "${output}"
      COMMAND "${CMAKE_COMMAND}" -DINPUT=${CMAKE_SOURCE_DIR}/${file} -DOUTPUT=${output}
              -DSYMBOL=${symbol} -DVERSION=${PROJECT_VERSION} -P "${CMAKE_SOURCE_DIR}/cmake/embed_text_file.cmake"
      DEPENDS "${CMAKE_SOURCE_DIR}/${file}" "${CMAKE_SOURCE_DIR}/cmake/embed_text_file.cmake"
      VERBATIM)
    list(APPEND sources "${output}")
  endforeach()
  add_library(${target} STATIC ${sources})
endfunction()
