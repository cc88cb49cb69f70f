# Installing and packaging.
#
#   cmake --install BUILD [--prefix DIR]    the program into bin/, its manual page into share/man/man6/,
#                                           its menu entry and its documents under share/
#   cmake --build BUILD --target package    the Debian package BUILD/tavoline_VERSION_ARCH.deb
#                                           (the same as running `cpack` in BUILD), with the program
#                                           in /usr/games as Debian's policy for games wants
#
# Package a Release configure (`make build` makes one in build/release): the test build carries the
# sanitizers, which have no place in an installed program.
include(GNUInstallDirs)

# The program goes to bin/ in a plain install and to games/ in the package: the same program in
# two components, of which the package takes the one and `cmake --install` the other.
install(TARGETS tavoline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(TARGETS tavoline RUNTIME DESTINATION games COMPONENT packagedprogram EXCLUDE_FROM_ALL)

# The menu entry opens the game in a terminal.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tavoline.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The title screen sends players to README.md: it is installed with the licence, the copyright
# file in Debian's machine-readable form, and the changelog, which a Debian package must have.
set(TAVOLINE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/tavoline)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${TAVOLINE_DOCDIR})
set(TAVOLINE_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${TAVOLINE_CHANGELOG} @ONLY)

# The manual page names the project's version as written in the tree, so that `man -l
# doc/tavoline.6` reads it as installed; the packaging.manpage test holds the two versions
# together. It is installed gzipped, as Debian's policy wants of manual pages; -n keeps the name
# and time stamp out so that rebuilds give the same bytes. The copy in the build keeps gzip's
# output out of the tree.
set(TAVOLINE_MANPAGE ${PROJECT_BINARY_DIR}/doc/tavoline.6)
configure_file(${PROJECT_SOURCE_DIR}/doc/tavoline.6 ${TAVOLINE_MANPAGE} COPYONLY)
find_program(TAVOLINE_GZIP gzip)
if(TAVOLINE_GZIP)
    add_custom_command(OUTPUT ${TAVOLINE_MANPAGE}.gz
                       COMMAND ${TAVOLINE_GZIP} -9 -n -k -f ${TAVOLINE_MANPAGE}
                       DEPENDS ${TAVOLINE_MANPAGE}
                       COMMENT "Compressing the manual page"
                       VERBATIM)
    add_custom_command(OUTPUT ${TAVOLINE_CHANGELOG}.gz
                       COMMAND ${TAVOLINE_GZIP} -9 -n -k -f ${TAVOLINE_CHANGELOG}
                       DEPENDS ${TAVOLINE_CHANGELOG}
                       COMMENT "Compressing the changelog"
                       VERBATIM)
    add_custom_target(tavoline_manpage ALL DEPENDS ${TAVOLINE_MANPAGE}.gz ${TAVOLINE_CHANGELOG}.gz)
    install(FILES ${TAVOLINE_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
    install(FILES ${TAVOLINE_CHANGELOG}.gz DESTINATION ${TAVOLINE_DOCDIR})
else()
    install(FILES ${TAVOLINE_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
    install(FILES ${TAVOLINE_CHANGELOG} DESTINATION ${TAVOLINE_DOCDIR})
endif()

# The game in one web page (src/platform/web), built with emscripten beside the program when
# emscripten is there, and installed for a host to serve: share/tavoline/tavoline.html.
find_program(TAVOLINE_EMCMAKE emcmake)
include(CMakeDependentOption)
cmake_dependent_option(TAVOLINE_PAGE "Build and install the web page (with emscripten)" ON
                       "TAVOLINE_EMCMAKE" OFF)
if(TAVOLINE_PAGE)
    set(TAVOLINE_PAGE_BUILD ${PROJECT_BINARY_DIR}/web)
    file(GLOB_RECURSE TAVOLINE_PAGE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp
         ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/platform/web/page.*)
    # emscripten's JavaScript tools find Debian's acorn (node-acorn) through NODE_PATH. The page's
    # build is a make of its own, with jobs of its own: the outer make's jobserver, which its
    # MAKEFLAGS name, is not handed to a custom command's make (it would warn and go on with one).
    cmake_host_system_information(RESULT TAVOLINE_PAGE_JOBS QUERY NUMBER_OF_LOGICAL_CORES)
    add_custom_command(OUTPUT ${TAVOLINE_PAGE_BUILD}/tavoline.html
                       COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs
                               ${TAVOLINE_EMCMAKE} ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR}
                               -B ${TAVOLINE_PAGE_BUILD} -DCMAKE_BUILD_TYPE=Release
                               -DTAVOLINE_TESTS=OFF >/dev/null
                       COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS NODE_PATH=/usr/share/nodejs
                               ${CMAKE_COMMAND} --build ${TAVOLINE_PAGE_BUILD} --target tavoline
                               --parallel ${TAVOLINE_PAGE_JOBS}
                       DEPENDS ${TAVOLINE_PAGE_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fontdata.cmake
                       COMMENT "Building the web page with emscripten")
    add_custom_target(tavoline_page ALL DEPENDS ${TAVOLINE_PAGE_BUILD}/tavoline.html)
    install(FILES ${TAVOLINE_PAGE_BUILD}/tavoline.html
            DESTINATION ${CMAKE_INSTALL_DATADIR}/tavoline)
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavoline)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavoline maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "worm game for the text terminal")
# The long description in lines shorter than 80 characters, as Debian's control files want.
set(CPACK_PACKAGE_DESCRIPTION
    "Steer a worm around a walled board and eat the digits 1 to 9 as they appear.
Every digit makes the worm longer; eating the 9 leads to the next level and a
new layout of obstacles. Running into a wall, an obstacle or a worm costs a
life. One or two players share the keyboard; the tunes play through the sound
card, and the game plays in silence without one.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# One package of every component but the plain install's program, which it holds in games/.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL packagedprogram Unspecified)
if(NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER
        "Tavoline maintainers <maintainers@users.noreply.c-seed-73121310.example>")
endif()
# The dependencies are read off the libraries the program really links (terminfo, and the C++
# runtime unless it is linked in), with the versions their symbols require; SDL2, which the program loads when it
# makes sound or opens its window, and zlib, which reads the window's font, are named by hand
# (Xlib and its shared-memory extension, which the window loads beside SDL under X11, come with
# SDL2's package).
# Without dpkg-shlibdeps (package dpkg-dev) all are. console-data holds the window's font, read
# at run time by --window alone: it is recommended, not required, as a game in a terminal plays
# without it (and its set-up may ask about the keymap); the window names the package when the
# font is missing.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0, zlib1g")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "console-data")
# CPack reads the dependencies with dpkg-shlibdeps off the binaries that file finds, and stops
# when file is missing: without either, the dependencies are named by hand.
find_program(TAVOLINE_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(TAVOLINE_FILE file)
if(TAVOLINE_DPKG_SHLIBDEPS AND TAVOLINE_FILE)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    message(STATUS "dpkg-shlibdeps (package dpkg-dev) or file (package file) not found: naming "
                   "the package's dependencies by hand")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libtinfo6, libsdl2-2.0-0, zlib1g")
    if(NOT TAVOLINE_STATIC_RUNTIME)
        string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", libstdc++6")
    endif()
endif()
include(CPack)

# Tests: the manual page reads cleanly, and a Release build of this tree packages into a .deb that
# holds the program, its manual page, menu entry and documents, and that lintian passes.
if(TAVOLINE_TESTS)
    add_test(NAME packaging.manpage
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/packaging/manpage_test.sh
                     ${PROJECT_SOURCE_DIR}/doc/tavoline.6 ${PROJECT_VERSION})
    add_test(NAME packaging.deb
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/packaging/package_test.sh
                     ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/packaging ${PROJECT_VERSION}
                     ${CMAKE_GENERATOR} ${CMAKE_CXX_COMPILER})
    set_tests_properties(packaging.manpage packaging.deb PROPERTIES SKIP_RETURN_CODE 77 LABELS packaging)
    set_tests_properties(packaging.deb PROPERTIES TIMEOUT 900)
    set_tests_properties(packaging.manpage PROPERTIES TIMEOUT 60)
endif()
