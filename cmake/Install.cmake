# Installing and packaging.
#
#   cmake --install BUILD [--prefix DIR]    the program into bin/, its manual page into share/man/man6/
#   cmake --build BUILD --target package    the Debian package BUILD/tavoline_VERSION_ARCH.deb
#                                           (the same as running `cpack` in BUILD)
#
# Package a Release configure (`make build` makes one in build/release): the test build carries the
# sanitizers, which have no place in an installed program.
include(GNUInstallDirs)

# The program comes with the terminal platform; until that is there only the manual page installs.
if(TARGET tavoline)
    install(TARGETS tavoline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The manual page carries the project's version. It is installed gzipped, as Debian's policy wants
# of manual pages; -n keeps the name and time stamp out so that rebuilds give the same bytes.
set(TAVOLINE_MANPAGE ${PROJECT_BINARY_DIR}/doc/tavoline.6)
configure_file(${PROJECT_SOURCE_DIR}/doc/tavoline.6 ${TAVOLINE_MANPAGE} @ONLY)
find_program(TAVOLINE_GZIP gzip)
if(TAVOLINE_GZIP)
    add_custom_command(OUTPUT ${TAVOLINE_MANPAGE}.gz
                       COMMAND ${TAVOLINE_GZIP} -9 -n -k -f ${TAVOLINE_MANPAGE}
                       DEPENDS ${TAVOLINE_MANPAGE}
                       COMMENT "Compressing the manual page"
                       VERBATIM)
    add_custom_target(tavoline_manpage ALL DEPENDS ${TAVOLINE_MANPAGE}.gz)
    install(FILES ${TAVOLINE_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
else()
    install(FILES ${TAVOLINE_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavoline)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavoline maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "worm game for the text terminal")
set(CPACK_PACKAGE_DESCRIPTION
    "Steer a worm around a walled board and eat the digits 1 to 9 as they appear. Every digit \
makes the worm longer; eating the 9 leads to the next level and a new layout of obstacles. \
Running into a wall, an obstacle or a worm costs a life. One or two players share the keyboard; \
the tunes play through the sound card, and the game plays in silence without one.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER
        "Tavoline maintainers <maintainers@users.noreply.c-seed-73121310.example>")
endif()
# The dependencies are read off the libraries the program really links (ncursesw, SDL2 and what
# they need), with the versions their symbols require. Without dpkg-shlibdeps (package dpkg-dev)
# they are named by hand.
find_program(TAVOLINE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TAVOLINE_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "console-data") # the window's font, read at run time
else()
    message(STATUS "dpkg-shlibdeps not found (package dpkg-dev): naming the package's dependencies by hand")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libncursesw6, libtinfo6, libsdl2-2.0-0, console-data")
endif()
include(CPack)

# Tests: the manual page reads cleanly, and a Release build of this tree packages into a .deb that
# holds the program and its manual page.
if(TAVOLINE_TESTS)
    if(TARGET tavoline)
        set(TAVOLINE_HAS_PROGRAM 1)
    else()
        set(TAVOLINE_HAS_PROGRAM 0)
    endif()
    add_test(NAME packaging.manpage
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/packaging/manpage_test.sh
                     ${PROJECT_SOURCE_DIR}/doc/tavoline.6 ${TAVOLINE_MANPAGE})
    add_test(NAME packaging.deb
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/packaging/package_test.sh
                     ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/packaging ${PROJECT_VERSION}
                     ${TAVOLINE_HAS_PROGRAM} ${CMAKE_GENERATOR} ${CMAKE_CXX_COMPILER})
    set_tests_properties(packaging.manpage packaging.deb PROPERTIES SKIP_RETURN_CODE 77 LABELS packaging)
    set_tests_properties(packaging.deb PROPERTIES TIMEOUT 900)
endif()
