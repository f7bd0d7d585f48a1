# The Debian package: `cmake --build build --target package` writes emberforge_<version>_<arch>.deb
# into the build folder, with the plug-ins where every host looks (/usr/lib/vst3, /usr/lib/lv2),
# both programs in /usr/bin, a menu entry with its icon, AppStream metadata, the manual pages, the
# copyright file and the changelog. Everything in it comes from the build: the version from the
# project, the icon from the logo the editor draws, the renderer's page from its --help.
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()
# The package is meant to be built against the distribution's JUCE: a JUCE source tree compiles in
# its own copies of libpng and libjpeg (which lintian refuses) and comes under other licence terms
# than packaging/copyright states.
if(NOT EMBERFORGE_SYSTEM_JUCE)
    message(STATUS "Emberforge: the Debian package of a build against a JUCE source tree embeds its "
                   "libpng and libjpeg and is not the distributable one: package against the system JUCE")
endif()

set(EMBERFORGE_PACKAGE "emberforge")
set(EMBERFORGE_APP_ID "${EMBERFORGE_BUNDLE_ID}")   # names the desktop entry, the icon, the metadata
set(EMBERFORGE_SUMMARY "Stereo saturation and distortion with fifteen engines")
# Built against the distribution's JUCE, which is GPL-3 there: see packaging/copyright.
set(EMBERFORGE_LICENSE_SPDX "GPL-3.0-only")
set(EMBERFORGE_ICON_SIZES 16 32 48 64 128 256)

set(packaging "${CMAKE_SOURCE_DIR}/packaging")
set(staged "${CMAKE_BINARY_DIR}/packaging")
set(doc "share/doc/${EMBERFORGE_PACKAGE}")
file(MAKE_DIRECTORY "${staged}")

# ---------------------------------------------------------------------------------------------
# The changelog names the releases; its newest entry must be this version, and its dates are the
# release dates the manual pages and the AppStream metadata show.
file(STRINGS "${packaging}/changelog" changelog_lines)
set(EMBERFORGE_APPSTREAM_RELEASES "")
set(EMBERFORGE_RELEASE_DATE "")
set(release_version "")
set(EMBERFORGE_NEWEST_CHANGELOG_VERSION "")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
foreach(line IN LISTS changelog_lines)
    if(line MATCHES "^${EMBERFORGE_PACKAGE} \\(([^)]+)\\) ")
        set(release_version "${CMAKE_MATCH_1}")
        if(NOT EMBERFORGE_NEWEST_CHANGELOG_VERSION)
            set(EMBERFORGE_NEWEST_CHANGELOG_VERSION "${release_version}")
        endif()
    elseif(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
        list(FIND months "${CMAKE_MATCH_2}" month)
        math(EXPR month "${month} + 1")
        string(LENGTH "${CMAKE_MATCH_1}" day_digits)
        set(day "${CMAKE_MATCH_1}")
        if(day_digits EQUAL 1)
            set(day "0${day}")
        endif()
        if(month LESS 10)
            set(month "0${month}")
        endif()
        set(date "${CMAKE_MATCH_3}-${month}-${day}")
        if(NOT EMBERFORGE_RELEASE_DATE)
            set(EMBERFORGE_RELEASE_DATE "${date}")
        endif()
        string(APPEND EMBERFORGE_APPSTREAM_RELEASES "    <release version=\"${release_version}\" date=\"${date}\"/>\n")
    endif()
endforeach()
string(STRIP "${EMBERFORGE_APPSTREAM_RELEASES}" EMBERFORGE_APPSTREAM_RELEASES)
string(PREPEND EMBERFORGE_APPSTREAM_RELEASES "    ")
if(NOT EMBERFORGE_NEWEST_CHANGELOG_VERSION STREQUAL PROJECT_VERSION)
    message(WARNING "packaging/changelog begins with version '${EMBERFORGE_NEWEST_CHANGELOG_VERSION}', "
                    "the project is ${PROJECT_VERSION}: add an entry for this release (the package test fails until then)")
endif()

configure_file("${packaging}/emberforge.desktop.in" "${staged}/${EMBERFORGE_APP_ID}.desktop" @ONLY)
configure_file("${packaging}/emberforge.metainfo.xml.in" "${staged}/${EMBERFORGE_APP_ID}.metainfo.xml" @ONLY)
configure_file("${packaging}/emberforge.1.in" "${staged}/emberforge.1" @ONLY)

# ---------------------------------------------------------------------------------------------
# Made at build time: the icons, the manual pages and the compressed changelog (Debian wants
# them compressed with gzip -9n, which leaves out the time stamp).
find_program(EMBERFORGE_GZIP gzip REQUIRED)
set(icons "${staged}/icons")
set(icon_outputs "${icons}/${EMBERFORGE_APP_ID}.svg")
foreach(size IN LISTS EMBERFORGE_ICON_SIZES)
    list(APPEND icon_outputs "${icons}/${size}x${size}/${EMBERFORGE_APP_ID}.png")
endforeach()
add_custom_command(OUTPUT ${icon_outputs}
    COMMAND emberforge-icon "${icons}" "${EMBERFORGE_APP_ID}" ${EMBERFORGE_ICON_SIZES}
    DEPENDS emberforge-icon
    COMMENT "Drawing the application icon from the logo"
    VERBATIM)

set(render_page "${staged}/emberforge-render.1")
add_custom_command(OUTPUT "${render_page}.gz"
    COMMAND ${CMAKE_COMMAND}
        "-DHELP_PROGRAM=$<TARGET_FILE:emberforge-render>" "-DMANPAGE_TOOL=$<TARGET_FILE:emberforge-manpage>"
        "-DPROGRAM=emberforge-render" "-DDATE=${EMBERFORGE_RELEASE_DATE}" "-DSOURCE=Emberforge ${PROJECT_VERSION}"
        "-DSUPPLEMENT=${packaging}/emberforge-render.1.supplement" "-DPAGE=${render_page}" "-DGZIP=${EMBERFORGE_GZIP}"
        -P "${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake"
    DEPENDS emberforge-render emberforge-manpage "${packaging}/emberforge-render.1.supplement" "${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake"
    COMMENT "Writing the manual page of emberforge-render from its --help"
    VERBATIM)
add_custom_command(OUTPUT "${staged}/emberforge.1.gz"
    COMMAND ${CMAKE_COMMAND} "-DPAGE=${staged}/emberforge.1" "-DGZIP=${EMBERFORGE_GZIP}" -P "${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake"
    DEPENDS "${staged}/emberforge.1" "${CMAKE_SOURCE_DIR}/cmake/ManPage.cmake"
    VERBATIM)
add_custom_command(OUTPUT "${staged}/changelog.gz"
    COMMAND ${CMAKE_COMMAND} -E copy "${packaging}/changelog" "${staged}/changelog"
    COMMAND "${EMBERFORGE_GZIP}" -9nf "${staged}/changelog"
    DEPENDS "${packaging}/changelog"
    VERBATIM)
add_custom_target(emberforge-package-files ALL
    DEPENDS ${icon_outputs} "${render_page}.gz" "${staged}/emberforge.1.gz" "${staged}/changelog.gz")

# ---------------------------------------------------------------------------------------------
# What the package holds. One component, so that nothing else the tree may install (a framework
# source tree added as a subdirectory) ends up in it.
set(component "${EMBERFORGE_PACKAGE}")
set(artefacts "${CMAKE_BINARY_DIR}/Emberforge_artefacts/$<CONFIG>")
set(vst3_bundle "lib/vst3/${EMBERFORGE_PRODUCT_NAME}.vst3")
set(lv2_bundle "lib/lv2/CorvenneEmberforge.lv2")

# The modules through install(TARGETS), which strips them when asked and drops any build RPATH.
get_target_property(vst3_binary_dir Emberforge_VST3 LIBRARY_OUTPUT_DIRECTORY)
get_filename_component(vst3_arch_dir "${vst3_binary_dir}" NAME)   # x86_64-linux, aarch64-linux, ...
install(TARGETS Emberforge_VST3 LIBRARY DESTINATION "${vst3_bundle}/Contents/${vst3_arch_dir}" COMPONENT ${component})
install(DIRECTORY "${artefacts}/VST3/${EMBERFORGE_PRODUCT_NAME}.vst3/Contents/" DESTINATION "${vst3_bundle}/Contents"
    COMPONENT ${component} FILES_MATCHING PATTERN "*.json" PATTERN "${vst3_arch_dir}" EXCLUDE)
install(TARGETS Emberforge_LV2 LIBRARY DESTINATION "${lv2_bundle}" COMPONENT ${component})
install(DIRECTORY "${artefacts}/LV2/CorvenneEmberforge.lv2/" DESTINATION "${lv2_bundle}"
    COMPONENT ${component} FILES_MATCHING PATTERN "*.ttl")
install(TARGETS emberforge-render RUNTIME DESTINATION bin COMPONENT ${component})
# The standalone application under the name a user types (install(TARGETS) cannot rename).
install(PROGRAMS "$<TARGET_FILE:Emberforge_Standalone>" DESTINATION bin RENAME emberforge COMPONENT ${component})
# Stripped as Debian's own tools strip, which also drops the sections no one reads at run time;
# install(TARGETS) alone strips with no options and would leave the standalone as it is.
set(shipped_binaries "bin/emberforge" "bin/emberforge-render" "${lv2_bundle}/$<TARGET_FILE_NAME:Emberforge_LV2>"
    "${vst3_bundle}/Contents/${vst3_arch_dir}/$<TARGET_FILE_NAME:Emberforge_VST3>")
set(quoted_binaries "")
foreach(binary IN LISTS shipped_binaries)
    string(APPEND quoted_binaries " \"${binary}\"")   # the VST3 bundle's name has a space
endforeach()
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        foreach(binary IN ITEMS ${quoted_binaries})
            execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${binary}\" RESULT_VARIABLE rc)
            if(NOT rc EQUAL 0)
                message(FATAL_ERROR \"could not strip \${binary}\")
            endif()
        endforeach()
    endif()" COMPONENT ${component})
# Bound at load time, so that the relocation tables are read-only once a binary runs.
foreach(target Emberforge_VST3 Emberforge_LV2 Emberforge_Standalone emberforge-render)
    target_link_options(${target} PRIVATE "LINKER:-z,now")
endforeach()

install(FILES "${staged}/${EMBERFORGE_APP_ID}.desktop" DESTINATION share/applications COMPONENT ${component})
install(FILES "${staged}/${EMBERFORGE_APP_ID}.metainfo.xml" DESTINATION share/metainfo COMPONENT ${component})
install(FILES "${icons}/${EMBERFORGE_APP_ID}.svg" DESTINATION share/icons/hicolor/scalable/apps COMPONENT ${component})
foreach(size IN LISTS EMBERFORGE_ICON_SIZES)
    install(FILES "${icons}/${size}x${size}/${EMBERFORGE_APP_ID}.png"
        DESTINATION "share/icons/hicolor/${size}x${size}/apps" COMPONENT ${component})
endforeach()
install(FILES "${render_page}.gz" "${staged}/emberforge.1.gz" DESTINATION share/man/man1 COMPONENT ${component})
install(FILES "${packaging}/copyright" "${packaging}/README.Debian" "${staged}/changelog.gz"
    DESTINATION "${doc}" COMPONENT ${component})

# ---------------------------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${EMBERFORGE_PACKAGE}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${EMBERFORGE_VENDOR}")
set(CPACK_PACKAGE_CONTACT "${EMBERFORGE_VENDOR} <${EMBERFORGE_VENDOR_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo saturation and distortion plug-in (VST3, LV2, standalone)")
set(CPACK_PACKAGE_DESCRIPTION [=[
Emberforge is a stereo saturation and distortion effect with fifteen engines:
Tape, Tube Preamp, Tube Power, Transformer, Console, Harmonics, Exciter,
Overdrive, Fuzz, Distortion, Fold, Bitcrush, Multiband, Bass Drive and Lo-Fi.
It offers oversampling up to 8x with its latency reported to the host, an
input gate, a three-band wet EQ with a live spectrum and 95 factory presets.

This package holds the VST3 and LV2 plug-ins for DAWs, the standalone
application (emberforge) and emberforge-render, which renders audio files
from the command line through the same processor.]=])
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};${component};/")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)   # emberforge_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${EMBERFORGE_VENDOR_WEBSITE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps sees the libraries the binaries link; the editor opens the X11 ones at run time.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
# The framework reads the fonts through fontconfig's configuration; JACK is optional.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fontconfig-config")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libjack-jackd2-0 | libjack0")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
