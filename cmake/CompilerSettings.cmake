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
