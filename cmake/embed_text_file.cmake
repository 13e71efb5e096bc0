# Writes OUTPUT, a C++ file defining quorvel::embedded::SYMBOL() as the bytes of INPUT, with
# every @QUORVEL_VERSION@ replaced by VERSION.
file(READ "${INPUT}" text)
string(REPLACE "@QUORVEL_VERSION@" "${VERSION}" text "${text}")
file(WRITE "${OUTPUT}.txt" "${text}")
file(READ "${OUTPUT}.txt" hex HEX)
file(REMOVE "${OUTPUT}.txt")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "#include <string_view>\n\nnamespace quorvel::embedded {\n\nstd::string_view ${SYMBOL}() {\n  static constexpr char bytes[] = {\n    ${bytes}};\n  return {bytes, sizeof bytes};\n}\n\n}  // namespace quorvel::embedded\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
