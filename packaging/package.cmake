# The Debian package (scripts/package): CPack's DEB generator over the same
# install rules as `cmake --install`, with the Debian-only pieces (the
# copyright file, the compressed changelog and man page) laid into CPack's
# staging tree by deb_staging.cmake. The version is the project's.

# The changelog's newest entry is the release being packaged.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/changelog ORIELUX_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT ORIELUX_CHANGELOG_TOP MATCHES "^orielux \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog's newest entry is not version ${PROJECT_VERSION}: ${ORIELUX_CHANGELOG_TOP}")
endif()

set(ORIELUX_PACKAGE_MAINTAINER "Orielux authors <orielux@example.org>"
    CACHE STRING "The Debian package's Maintainer field")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orielux)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stained-glass window screen saver and wallpaper")
set(CPACK_PACKAGE_DESCRIPTION
    "One large stained-glass window in a stone wall, seen from inside, lit by a\n"
    "480-second day and night: sun, drifting cloud, dusk, moon, a street lamp,\n"
    "passing cars and the shadows of passers-by, with coloured shafts of light\n"
    "and dust in hazy air. Every window is generated from a seed and a new one\n"
    "replaces it each night.\n"
    "\n"
    "It runs as an xscreensaver hack, as a saver for idle hooks such as\n"
    "xss-lock or swayidle, or as a living wallpaper on X11 and on Wayland\n"
    "compositors with the layer shell, with a systemd user service that\n"
    "starts the wallpaper with the graphical session. It also renders stills\n"
    "and clips off screen. OpenGL 3.3 through EGL (Mesa's llvmpipe is enough).")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ORIELUX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries it links come from dpkg-shlibdeps; the GL and EGL drivers
# are loaded at run time, so no link names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libegl-mesa0, libgl1-mesa-dri")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver, xscreensaver-gl")
set(CPACK_DEBIAN_PACKAGE_ENHANCES "xscreensaver")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb_staging.cmake)
# For deb_staging.cmake, which CPack runs with its own variables only.
set(CPACK_ORIELUX_SOURCE_DIR ${PROJECT_SOURCE_DIR})
include(CPack)
