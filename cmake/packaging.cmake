# cpack -G DEB (or make deb): a Debian package of what cmake --install puts
# under /usr, its library dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vyk4win)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vyk For Windows")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "decoder of uuencoded, xxencoded and MIME base64 files")
set(CPACK_PACKAGE_DESCRIPTION
    "Vyk For Windows decodes binary files that travel as text: uuencoded, xxencoded and MIME base64 sections, whole or split into numbered parts over several files saved from news articles and mail. vyk4win is the windowed program, vyk the same decoder on the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vyk For Windows developers <vyk4win@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The viewer of text files and of the features list; the program runs without.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
