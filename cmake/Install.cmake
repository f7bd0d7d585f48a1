# Per-user install into the folders hosts scan on Linux: ~/.vst3 and ~/.lv2.
# `cmake --build build --target install-user` copies the built bundles there, `uninstall-user`
# removes them again. (The Debian package installs system-wide instead: cmake/Package.cmake.)
set(EMBERFORGE_ARTEFACTS "${CMAKE_BINARY_DIR}/Emberforge_artefacts/$<CONFIG>")

add_custom_target(install-user
    COMMAND ${CMAKE_COMMAND}
        -DVST3_BUNDLE=${EMBERFORGE_ARTEFACTS}/VST3/Corvenne\ Emberforge.vst3
        -DLV2_BUNDLE=${EMBERFORGE_ARTEFACTS}/LV2/CorvenneEmberforge.lv2
        -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/InstallUser.cmake"
    DEPENDS Emberforge_VST3 Emberforge_LV2
    COMMENT "Installing the plug-in into ~/.vst3 and ~/.lv2"
    VERBATIM)

add_custom_target(uninstall-user
    COMMAND ${CMAKE_COMMAND}
        -DVST3_BUNDLE=${EMBERFORGE_ARTEFACTS}/VST3/Corvenne\ Emberforge.vst3
        -DLV2_BUNDLE=${EMBERFORGE_ARTEFACTS}/LV2/CorvenneEmberforge.lv2
        -DREMOVE=ON
        -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/InstallUser.cmake"
    COMMENT "Removing the plug-in from ~/.vst3 and ~/.lv2"
    VERBATIM)
