# cpack -G DEB: a Debian package of what cmake --install puts under /usr, its
# library dependencies found by dpkg-shlibdeps. scripts/build-deb.sh (make deb)
# builds it as Debian builds packages: with dpkg-buildflags' hardening flags.

# The package's maintainer, also the signer of the changelog's entries: set
# it with -DVYK_MAINTAINER="Name <address>", or let it come from the
# DEBFULLNAME and DEBEMAIL that Debian's tools use. Without either it is a
# placeholder whose address cannot belong to anyone (the .invalid domain,
# RFC 2606), which lintian accepts and no one mistakes for a real address.
set(vyk_maintainer_default "Vyk For Windows developers <maintainer@vyk4win.invalid>")
if(DEFINED ENV{DEBEMAIL} AND "$ENV{DEBEMAIL}" MATCHES "^(.+) <(.+)>$")
  set(vyk_maintainer_default "$ENV{DEBEMAIL}")
elseif(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBFULLNAME}" STREQUAL ""
       AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(vyk_maintainer_default "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
set(VYK_MAINTAINER "${vyk_maintainer_default}" CACHE STRING
    "Maintainer of the Debian package and signer of its changelog: Name <address>")
if(NOT VYK_MAINTAINER MATCHES "^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
  message(FATAL_ERROR "VYK_MAINTAINER must be \"Name <address>\", not \"${VYK_MAINTAINER}\"")
endif()
if(VYK_MAINTAINER MATCHES "\\.invalid>$")
  message(STATUS "Package maintainer: the placeholder ${VYK_MAINTAINER} (set VYK_MAINTAINER or DEBFULLNAME and DEBEMAIL)")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vyk4win)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vyk For Windows")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "decoder of uuencoded, yEnc, base64 and BinHex files from news and mail")
# One line per line of the control file's extended description: lintian wants
# them shorter than 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "Vyk For Windows decodes the binary files that travel as text in news
articles and mails: uuencoded, xxencoded, MIME base64, yEnc, begin-base64
and BinHex 4.0 sections and quoted-printable MIME attachments, whole or split
into numbered parts over several files.
.
Choose the files, queue them and start a decoding run: it writes one output
file per encoded file, following a split file from part to part through the
queue, and says which files came out incomplete. An output is put in place
only when it is complete.
.
vyk4win is the windowed program (Qt); vyk is the same decoder on the command
line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VYK_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The viewer of text files and of the features list; the program runs without.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
include(CPack)
