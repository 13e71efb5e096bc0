# Writes the man page PAGE again with each em dash as roff's \(em, so that man shows it in
# every locale instead of as question marks.
file(READ "${PAGE}" text)
string(REPLACE "—" "\\(em" text "${text}")
file(WRITE "${PAGE}" "${text}")
