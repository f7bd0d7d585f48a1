# The framework's helper writes the LV2 bundle's Turtle after the wrapper links. Hosts misread parts
# of it, so a step of ours corrects it right after, on every relink (see CorrectLv2Turtle.cmake).

# The major version of the JUCE modules this build compiles, as the code sees it.
function(emberforge_juce_major_version outVar)
    get_target_property(modules juce::juce_core INTERFACE_JUCE_MODULE_PATH)
    set(header "${modules}/juce_core/system/juce_StandardHeader.h")
    file(STRINGS "${header}" line REGEX "^#define JUCE_MAJOR_VERSION[ \t]+[0-9]+")
    if(NOT line MATCHES "([0-9]+)$")
        message(FATAL_ERROR "cannot read JUCE_MAJOR_VERSION from ${header}")
    endif()
    set(${outVar} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

# Adds the correction to an LV2 wrapper target. Must be called after juce_add_plugin, so that it runs
# after the helper: a target's post-build commands run in the order they were added.
function(emberforge_correct_lv2_description target)
    cmake_parse_arguments(ARG "" "PLUGIN_CLASS;VENDOR_EMAIL" "" ${ARGN})
    emberforge_juce_major_version(juceMajor)
    # Before JUCE 8 the helper lists scale points on the 0 to 1 scale instead of the plain range.
    if(juceMajor LESS 8)
        set(plainScalePoints ON)
    else()
        set(plainScalePoints OFF)
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}"
            "-DBUNDLE=$<TARGET_FILE_DIR:${target}>"
            "-DPLUGIN_CLASS=${ARG_PLUGIN_CLASS}"
            "-DVENDOR_EMAIL=${ARG_VENDOR_EMAIL}"
            "-DPLAIN_SCALE_POINTS=${plainScalePoints}"
            -P "${PROJECT_SOURCE_DIR}/cmake/CorrectLv2Turtle.cmake"
        VERBATIM)
endfunction()
