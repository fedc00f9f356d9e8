# Installation layout and the Debian package (CPack, "scripts/package").
#
#   /usr/lib/norvtamo-r52817/        the program, its help pages (help/, where
#                                    the program looks for them), install.sh
#                                    with the unit source and driver list it
#                                    renders instances from
#   /usr/bin/norvtamo-r52817         a link to the program
#   /usr/lib/systemd/system/         the template unit norvtamo-r52817@.service
#   /usr/share/doc/norvtamo-r52817/  README, its guides (docs/*.md, where the
#                                    README's links point) and example ODBC
#                                    files
#
# Nothing goes to /etc or /var: the instances' folders (configuration,
# secrets, logs) are made by install.sh under /var/lib/norvtamo-r52817, so
# removing the package leaves them.
set(NT_PKG_NAME norvtamo-r52817)
set(NT_PKG_LIBDIR lib/${NT_PKG_NAME})
set(NT_PKG_PROGRAM /usr/${NT_PKG_LIBDIR}/${NT_PKG_NAME})

# The help pages beside the built program as well, so that a build tree's
# program opens them.
# Building only the program ("--target norvtamo-r52817") brings them too.
add_custom_target(nt_help_pages ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/help ${PROJECT_BINARY_DIR}/src/help
  COMMENT "Copying the help pages beside the program")
add_dependencies(norvtamo-r52817 nt_help_pages)

# The template unit, from the same source install.sh renders.
set(SERVICE_LABEL "%i")
set(DATA_DIR "/var/lib/${NT_PKG_NAME}/%i")
set(PROGRAM_PATH ${NT_PKG_PROGRAM})
set(PROGRAM_NAME ${NT_PKG_NAME})
set(SERVICE_USER norvtamo)
set(SERVICE_GROUP norvtamo)
# The README and the guides for setting up and running the service, as
# "systemctl status" shows them (Docs:).
set(DOC_URL "file:///usr/share/doc/${NT_PKG_NAME}/README.md")
string(APPEND DOC_URL " file:///usr/share/doc/${NT_PKG_NAME}/docs/installing.md")
string(APPEND DOC_URL " file:///usr/share/doc/${NT_PKG_NAME}/docs/operations.md")
configure_file(${PROJECT_SOURCE_DIR}/packaging/norvtamo-r52817.service.in
  ${PROJECT_BINARY_DIR}/packaging/${NT_PKG_NAME}@.service @ONLY)
file(CREATE_LINK ../${NT_PKG_LIBDIR}/${NT_PKG_NAME} ${PROJECT_BINARY_DIR}/packaging/program-link SYMBOLIC)

install(TARGETS norvtamo-r52817 RUNTIME DESTINATION ${NT_PKG_LIBDIR})
install(FILES ${PROJECT_BINARY_DIR}/packaging/${NT_PKG_NAME}.8.gz DESTINATION share/man/man8)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/help/ DESTINATION ${NT_PKG_LIBDIR}/help)
# The windows' fallback images with their licence file, beside the program.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/icons/ DESTINATION ${NT_PKG_LIBDIR}/icons)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/install.sh DESTINATION ${NT_PKG_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/norvtamo-r52817.service.in DESTINATION ${NT_PKG_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/odbcinst.ini.in DESTINATION ${NT_PKG_LIBDIR} RENAME odbcinst.ini)
install(FILES ${PROJECT_BINARY_DIR}/packaging/program-link DESTINATION bin RENAME ${NT_PKG_NAME})
install(FILES ${PROJECT_BINARY_DIR}/packaging/${NT_PKG_NAME}@.service DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/${NT_PKG_NAME})
# The package's copyright file and its changelog, compressed as Debian
# installs it (changelog.gz: the package is native, its version has no
# Debian revision), and its lintian overrides with their reasons.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/copyright DESTINATION share/doc/${NT_PKG_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides DESTINATION share/lintian/overrides
  RENAME ${NT_PKG_NAME})
set(NT_DEB_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${NT_DEB_CHANGELOG}
  COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${NT_DEB_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(nt_deb_changelog ALL DEPENDS ${NT_DEB_CHANGELOG})
install(FILES ${NT_DEB_CHANGELOG} DESTINATION share/doc/${NT_PKG_NAME})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION share/doc/${NT_PKG_NAME}/docs
  FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/cmake/odbcinst.ini.in DESTINATION share/doc/${NT_PKG_NAME}/examples
  RENAME odbcinst.ini)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/odbc.ini.example DESTINATION share/doc/${NT_PKG_NAME}/examples
  RENAME odbc.ini)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${NT_PKG_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Collector maintainers <collector@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Norv TAMO R52817 collector: narrow-table readings into Norv TAMO")
# One string (set() with several would join its parts with ";"), its lines
# within 80 columns as Debian's description lines must be.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Reads time-series readings from a narrow table of any source database,\n"
  "reduces each time slot of each target variable to one value with the\n"
  "variable's statistic and writes it into the Norv TAMO operations database,\n"
  "or into a CSV file uploaded to the cloud portal. Runs as systemd service\n"
  "instances (norvtamo-r52817@NAME), with its main window, or as command-line\n"
  "administration actions (see norvtamo-r52817(8)).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Depends: what the library scan (dpkg-shlibdeps) finds, and adduser for the
# service account. ODBC drivers are loaded at run time, so the scan cannot
# see them: FreeTDS (the usual way to SQL Server) is recommended, the others
# suggested. The window needs Qt's platform plugins, loaded at run time too,
# and Qt's SVG plugins draw the scalable toolbar images at any screen scale.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tdsodbc, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "odbc-postgresql, odbc-mariadb, libsqliteodbc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${PROJECT_SOURCE_DIR}/packaging/debian/postinst;${PROJECT_SOURCE_DIR}/packaging/debian/prerm;${PROJECT_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
