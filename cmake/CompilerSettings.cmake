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

# The framework's recommended warnings and -Wshadow, as errors, on the project's own files. Only
# those: the framework's module sources compiled into the same targets keep their own settings.
option(EMBERFORGE_WARNINGS_AS_ERRORS "Treat warnings in the project's own sources as errors" ON)
function(emberforge_strict_warnings target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    set(flags "$<TARGET_PROPERTY:juce_recommended_warning_flags,INTERFACE_COMPILE_OPTIONS>" -Wshadow)
    if(EMBERFORGE_WARNINGS_AS_ERRORS)
        list(APPEND flags -Werror)
    endif()
    foreach(source IN LISTS sources)
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${target_dir}")
        string(FIND "${path}" "${CMAKE_SOURCE_DIR}/" inside)
        if(inside EQUAL 0 AND NOT path MATCHES "/JuceLibraryCode/")
            set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${flags}")
        endif()
    endforeach()
endfunction()
