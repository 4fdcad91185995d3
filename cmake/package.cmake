# The Debian package (scripts/package runs CPack with this): the installed
# layout of the program's component under /usr. Its dependencies are worked
# out from the binaries by dpkg-shlibdeps; what the binaries do not name is
# listed by hand: libmpv, opened at run time, and the QML modules the screens
# import.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${ORVO_COMPANY_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Live TV from your IPTV provider's portal")
set(CPACK_PACKAGE_DESCRIPTION "ORVO plays the live channels of an IPTV subscription whose portal
speaks the provider API: categories and channels, a player built for
unreliable live streams (reconnection, retries, zapping, mini guide),
casting to a Google Cast receiver, and a TV mode for the living-room PC.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # orvo_VERSION_ARCH.deb
# Only the program: the test portal and receiver are another component.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};orvo;orvo;/")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORVO_COMPANY_NAME} <orvo@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Debian package of libmpv's run-time name: libmpv.so.2 -> libmpv2.
string(REGEX REPLACE "^lib([^.]+)\\.so\\.([0-9]+)$" "lib\\1\\2" ORVO_MPV_PACKAGE "${ORVO_MPV_SONAME}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "${ORVO_MPV_PACKAGE}, qml6-module-qtqml, qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-window, qml6-module-qtqml-workerscript")
# Cast receivers are found through avahi-daemon; video is drawn with OpenGL.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon, libgl1-mesa-dri")
include(CPack)
