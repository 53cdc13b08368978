# The Debian package and the uninstall target, both from the install rules of the tree:
# whatever `cmake --install` lays out is what the package carries and what uninstall removes.
#
#   cmake --build <build> --target package      <build>/wendlow_<version>_<arch>.deb
#   cpack --config <build>/CPackConfig.cmake -G DEB -B <directory>
#   cmake --build <build> --target uninstall    removes what the last `cmake --install` of
#                                               <build> installed
#
# Included last, after every other install rule: its own rule records what was installed.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wendlow)
set(CPACK_PACKAGE_VENDOR "TESKAR")
set(CPACK_PACKAGE_CONTACT "${WENDLOW_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sound-effects library manager in its own window")
set(CPACK_PACKAGE_DESCRIPTION
  "TESKAR DUDIV keeps a library of the sound effects on this computer. Wendlow
gives the library its own desktop window: it starts the library's local
server, checks that the server answering is the one it started, shows its
page, offers the page the desktop's file and folder dialogs, and stops the
server again when the window quits.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY wendlow)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/build[^/]*/" "/\\\\.git" "__pycache__")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${WENDLOW_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${WENDLOW_HOMEPAGE}")
# The libraries the executable and the web process extension link to, found by dpkg-shlibdeps,
# and the interpreter the bundled server runs on.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3 (>= 3.9)")
# WebKitGTK plays the page's audio through GStreamer: WAV, FLAC, MP3 and the MP4 container
# (good), Ogg Vorbis and Opus (base), AIFF (bad), AAC (libav); the Chinese texts need a CJK font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, gstreamer1.0-libav, fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
include(CPack)

# CPack's staging install writes install_manifest.txt too, with the package's /usr paths, so the
# uninstall target keeps its own record, written only by an install into a real prefix (no
# DESTDIR): the last rule of every install.
set(WENDLOW_UNINSTALL_MANIFEST ${PROJECT_BINARY_DIR}/uninstall_manifest.txt)
configure_file(${CMAKE_CURRENT_LIST_DIR}/RecordInstall.cmake.in ${PROJECT_BINARY_DIR}/record_install.cmake @ONLY)
install(SCRIPT ${PROJECT_BINARY_DIR}/record_install.cmake)

configure_file(${CMAKE_CURRENT_LIST_DIR}/Uninstall.cmake.in ${PROJECT_BINARY_DIR}/cmake_uninstall.cmake @ONLY)
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -P ${PROJECT_BINARY_DIR}/cmake_uninstall.cmake
  COMMENT "Removing what cmake --install installed from this build"
  VERBATIM)
