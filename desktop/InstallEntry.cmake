# Run by `cmake --install`: writes the desktop entry and the AppStream metainfo for the prefix the
# program is installed to now (`--prefix` may differ from the configured one), links
# <prefix>/bin/vistaloom to the program folder and starts the program folder's settings.
# Expects ENTRY_TEMPLATE, METAINFO_TEMPLATE, FIRST_SETTINGS, VISTALOOM_APP_ID, VISTALOOM_WEB_URL
# and PROJECT_VERSION from the install rules.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(program "${CMAKE_INSTALL_PREFIX}/lib/vistaloom")

# Exec takes the path in double quotes, with `"`, `` ` ``, `$` and `\` escaped inside them and `%`
# doubled; the entry's own string rules then double every backslash once more.
set(exec "${CMAKE_INSTALL_PREFIX}/bin/vistaloom")
string(REPLACE "\\" "\\\\" exec "${exec}")
foreach(special "\"" "`" "$")
  string(REPLACE "${special}" "\\${special}" exec "${exec}")
endforeach()
string(REPLACE "%" "%%" exec "${exec}")
set(VISTALOOM_EXEC "\"${exec}\"")
string(REPLACE "\\" "\\\\" VISTALOOM_EXEC "${VISTALOOM_EXEC}")

set(entry "${root}/share/applications/${VISTALOOM_APP_ID}.desktop")
set(metainfo "${root}/share/metainfo/${VISTALOOM_APP_ID}.metainfo.xml")
message(STATUS "Installing: ${entry}")
configure_file("${ENTRY_TEMPLATE}" "${entry}" @ONLY)
message(STATUS "Installing: ${metainfo}")
configure_file("${METAINFO_TEMPLATE}" "${metainfo}" @ONLY)

# Relative, so the link holds wherever the prefix is moved. InstallChecks.cmake has made sure that
# what stands there is an earlier install's link.
file(MAKE_DIRECTORY "${root}/bin")
file(REMOVE "${root}/bin/vistaloom")
message(STATUS "Installing: ${root}/bin/vistaloom -> ../lib/vistaloom/vistaloom")
file(CREATE_LINK "../lib/vistaloom/vistaloom" "${root}/bin/vistaloom" SYMBOLIC)

set(PROGRAM_FOLDER "$ENV{DESTDIR}${program}")
set(SAMPLES_FOLDER "${program}/samples")
include("${FIRST_SETTINGS}")
