# Replaces any earlier install of the same bundles, so a stale binary never lingers. With
# -DREMOVE=ON, removes them instead (the uninstall-user target).
if(DEFINED ENV{EMBERFORGE_INSTALL_HOME})
    set(home "$ENV{EMBERFORGE_INSTALL_HOME}")
else()
    set(home "$ENV{HOME}")
endif()

foreach(pair "VST3_BUNDLE;.vst3" "LV2_BUNDLE;.lv2")
    list(GET pair 0 var)
    list(GET pair 1 folder)
    set(bundle "${${var}}")
    get_filename_component(name "${bundle}" NAME)
    set(destination "${home}/${folder}")
    if(REMOVE)
        if(EXISTS "${destination}/${name}")
            file(REMOVE_RECURSE "${destination}/${name}")
            message(STATUS "Removed ${destination}/${name}")
        endif()
        continue()
    endif()
    if(NOT EXISTS "${bundle}")
        message(FATAL_ERROR "Missing build output: ${bundle}")
    endif()
    file(MAKE_DIRECTORY "${destination}")
    file(REMOVE_RECURSE "${destination}/${name}")
    file(COPY "${bundle}" DESTINATION "${destination}")
    message(STATUS "Installed ${destination}/${name}")
endforeach()

# The system-wide copy the Debian package installs: hosts find the per-user copy first.
foreach(system "/usr/lib/vst3/Corvenne Emberforge.vst3" "/usr/lib/lv2/CorvenneEmberforge.lv2")
    if(EXISTS "${system}" AND NOT REMOVE)
        message(WARNING "${system} is installed too (the emberforge package). Hosts find the copy in your "
            "home folder first and use it, so this build now hides the package's copy. Keep one: remove "
            "this build's copies with `cmake --build <build> --target uninstall-user`, or the package with "
            "`sudo apt remove emberforge`.")
        break()
    endif()
endforeach()
