# The Debian package (cpack -G DEB in the build folder, or scripts/package): the program and the
# libraries it loads by path in /opt/tolvane-server, the driver header, the documents, and a systemd
# template unit whose instance is the mode.
set(TOLVANE_PACKAGE_MAINTAINER "TolvaneOstrel <support@tolvaneostrel.example>" CACHE STRING
    "Maintainer field of the Debian package")
string(TIMESTAMP TOLVANE_BUILD_YEAR "%Y" UTC)
set(TOLVANE_COPYRIGHT_YEARS ${TOLVANE_BUILD_YEAR} CACHE STRING "Years of the copyright file of the Debian package")
set(TOLVANE_INSTALL_DIR /opt/tolvane-server)
set(TOLVANE_DOC_DIR share/doc/tolvane-server)
set(TOLVANE_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)

# Nothing is linked from our own folder (our libraries are static or loaded by full path), so the
# installed program keeps no search path of the build's.
set(CMAKE_SKIP_INSTALL_RPATH ON)

install(TARGETS tolvane-server RUNTIME DESTINATION ${TOLVANE_INSTALL_DIR})
# Loaded with dlopen, never linked: plain files, not executables.
install(TARGETS sdtapi_simulator tolvane_doorlock_simulator tolvane_member_simulator
        LIBRARY DESTINATION ${TOLVANE_INSTALL_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES include/tolvane/device_driver.h DESTINATION include/tolvane)

file(GLOB TOLVANE_DOCS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES README.md ${TOLVANE_DOCS} DESTINATION ${TOLVANE_DOC_DIR})
install(FILES tools/DeviceSimulator.ini DESTINATION ${TOLVANE_DOC_DIR}/examples)
configure_file(${TOLVANE_PACKAGING_DIR}/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright DESTINATION ${TOLVANE_DOC_DIR})
# Debian wants a compressed change log, also from a native package with no history of its own.
set(TOLVANE_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/changelog)
string(TIMESTAMP TOLVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${TOLVANE_CHANGELOG}
     "tolvane-server (${PROJECT_VERSION}) stable; urgency=medium\n\n"
     "  * Release ${PROJECT_VERSION}.\n\n"
     " -- ${TOLVANE_PACKAGE_MAINTAINER}  ${TOLVANE_CHANGELOG_DATE}\n")
execute_process(COMMAND gzip -n -9 -c ${TOLVANE_CHANGELOG} OUTPUT_FILE ${TOLVANE_CHANGELOG}.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${TOLVANE_CHANGELOG}.gz DESTINATION ${TOLVANE_DOC_DIR})

install(FILES ${TOLVANE_PACKAGING_DIR}/tolvane-server@.service DESTINATION lib/systemd/system)
install(FILES ${TOLVANE_PACKAGING_DIR}/lintian-overrides DESTINATION share/lintian/overrides
        RENAME tolvane-server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane-server)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "${TOLVANE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLVANE_PACKAGE_MAINTAINER}")
# The summary is the synopsis line; the description is the text below it.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TolvaneOstrel hotel card interface server")
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Serves a hotel management system's card requests over TCP: resident ID cards\n"
       "on an ID-card reader (police mode), room key cards on a card encoder with a\n"
       "record store in SQLite or PostgreSQL (door lock mode), and member cards.\n"
       "Runs with a window or as a systemd service, one instance per mode.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps adds the libraries the program and the simulators link; the maintainer scripts
# create the service's user.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${TOLVANE_PACKAGING_DIR}/postinst ${TOLVANE_PACKAGING_DIR}/prerm ${TOLVANE_PACKAGING_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# tolvane-server_<version>_<architecture>.deb: no Debian revision, so DEB-DEFAULT drops the dash.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
include(CPack)
