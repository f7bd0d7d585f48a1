# Engine results are defined to the sample: no fused multiply-add contraction and no fast-math,
# whatever the compiler's defaults are.
add_library(emberforge_compiler_settings INTERFACE)

if(MSVC)
    target_compile_options(emberforge_compiler_settings INTERFACE /fp:precise)
else()
    target_compile_options(emberforge_compiler_settings INTERFACE -ffp-contract=off -fno-fast-math)
endif()

# Keep builds lean on small machines: no debug info in Release.
if(NOT MSVC)
    string(REPLACE "-g" "" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
endif()

# Sanitizer builds (scripts/sanitize.sh): "address,undefined" or "thread". Every target of the tree
# is instrumented, the VST3 and LV2 modules included, so a sanitized host test loads a module built
# the same way. Undefined behaviour aborts, so it fails the test that ran into it.
set(EMBERFORGE_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address,undefined or thread")
set_property(CACHE EMBERFORGE_SANITIZE PROPERTY STRINGS "" "address,undefined" "thread")
if(EMBERFORGE_SANITIZE)
    if(MSVC)
        message(FATAL_ERROR "EMBERFORGE_SANITIZE is for GCC and Clang")
    endif()
    if(NOT EMBERFORGE_SANITIZE MATCHES "^(address,undefined|address|undefined|thread)$")
        message(FATAL_ERROR "EMBERFORGE_SANITIZE: '${EMBERFORGE_SANITIZE}' is none of address,undefined, thread")
    endif()
    # Line tables only, so that reports name file and line without a full debug build.
    add_compile_options(-fsanitize=${EMBERFORGE_SANITIZE} -fno-omit-frame-pointer -g1)
    add_link_options(-fsanitize=${EMBERFORGE_SANITIZE})
    if(EMBERFORGE_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

# The framework's FLAC reader shifts negative samples left: undefined in C++17, though compilers
# shift arithmetically. In the framework's audio-format unit that one check reports instead of
# aborting, so that tests/sanitizers/ubsan.supp can name the framework function; the run's
# UBSAN_OPTIONS=halt_on_error=1 keeps every other report fatal. Call after the given targets exist.
function(emberforge_sanitize_framework_sources)
    if(NOT EMBERFORGE_SANITIZE MATCHES "undefined")
        return()
    endif()
    get_target_property(modules juce::juce_core INTERFACE_JUCE_MODULE_PATH)
    foreach(target IN LISTS ARGN)
        if(TARGET ${target})
            set_property(SOURCE "${modules}/juce_audio_formats/juce_audio_formats.cpp"
                TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -fsanitize-recover=shift-base)
        endif()
    endforeach()
endfunction()

# The project's warning set (cmake/Warnings.cmake), as errors, on the project's own files. Only
# those: the framework's module sources compiled into the same targets keep their own settings.
include("${CMAKE_CURRENT_LIST_DIR}/Warnings.cmake")

# The framework's headers (its modules and the SDKs they carry) are system headers to our files:
# each release is clean only under its own recommended flags, and the warning set is there to
# judge our code. Targets that link the modules see them so through the modules' usage
# requirements; emberforge_link_shared_code marks them for the targets that borrow the plug-in's
# include path instead.
set(EMBERFORGE_FRAMEWORK_INCLUDE_DIRS "")
get_property(framework_targets GLOBAL PROPERTY _juce_module_names)
foreach(framework_target IN LISTS framework_targets ITEMS juce_vst3_headers juce_lilv_headers juce_ara_headers)
    if(TARGET ${framework_target})
        get_target_property(dirs ${framework_target} INTERFACE_INCLUDE_DIRECTORIES)
        if(dirs)
            set_property(TARGET ${framework_target} APPEND PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${dirs})
            list(APPEND EMBERFORGE_FRAMEWORK_INCLUDE_DIRS ${dirs})
        endif()
    endif()
endforeach()
list(REMOVE_DUPLICATES EMBERFORGE_FRAMEWORK_INCLUDE_DIRS)
if(NOT EMBERFORGE_FRAMEWORK_INCLUDE_DIRS)
    message(FATAL_ERROR "Found no include directories of the framework's modules")
endif()
option(EMBERFORGE_WARNINGS_AS_ERRORS "Treat warnings in the project's own sources as errors" ON)
function(emberforge_strict_warnings target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    set(flags ${EMBERFORGE_WARNINGS})
    if(EMBERFORGE_WARNINGS_AS_ERRORS)
        list(APPEND flags ${EMBERFORGE_WARNINGS_ERROR})
    endif()
    foreach(source IN LISTS sources)
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${target_dir}")
        string(FIND "${path}" "${CMAKE_SOURCE_DIR}/" inside)
        if(inside EQUAL 0 AND NOT path MATCHES "/JuceLibraryCode/")
            set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${flags}")
        endif()
    endforeach()
endfunction()
