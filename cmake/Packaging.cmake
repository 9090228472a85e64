# SPDX-License-Identifier: GPL-3.0-or-later
# A Debian package of the installed files: `cpack -G DEB` in a Release build
# (scripts/package does it all). Its dependencies are the run-time libraries
# that dpkg-shlibdeps finds, plus Qt's platform plugins, which nothing links.
set(CPACK_PACKAGE_NAME "tolvane")
set(CPACK_PACKAGE_VENDOR "The Tolvane developers")
set(CPACK_PACKAGE_CONTACT "The Tolvane developers <support@tolvane.io>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "open Final Cut Pro libraries safely from shared storage")
set(CPACK_PACKAGE_DESCRIPTION "Tolvane sits in the system tray and governs how Final Cut Pro libraries are
opened: it tells whether a library is free or held, and by whom, hands free
ones to the editor and offers a temporary copy of a held one.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tolvane.io/")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "video")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, xdg-utils")
include(CPack)
