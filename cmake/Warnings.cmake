# The project's own warning set, one list per compiler family. It does not follow the framework's
# recommended flags, which change from release to release: a build against a newer framework must
# not start failing on code that did not change. Each list is at least as strict as the union of
# what JUCE 7.0.5 and 8.0.12 recommend for that compiler, plus -Wshadow. The project's own sources
# are all C++, so the C++-only flags need no language condition.

# GCC's list also carries the equivalents of the Clang flags GCC understands (-Wconversion,
# -Wextra-semi, -Wmissing-declarations for -Wmissing-prototypes, -Wdeprecated), so a file that
# builds clean with one compiler builds clean with the other.
set(EMBERFORGE_GCC_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow
    -Wconversion -Wextra-semi -Wmissing-declarations -Wdeprecated
    -Wstrict-aliasing -Wuninitialized -Wunused-parameter
    -Wsign-compare -Wsign-conversion -Wunreachable-code -Wcast-align
    -Wswitch-enum -Wredundant-decls -Wfloat-equal -Wmissing-field-initializers
    -Wno-implicit-fallthrough -Wno-maybe-uninitialized -Wno-ignored-qualifiers -Wno-strict-overflow
    -Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant)

set(EMBERFORGE_CLANG_WARNINGS
    -Wall -Wextra -Wpedantic -Wshadow -Wshadow-all
    -Wshorten-64-to-32 -Wconversion -Wsign-conversion -Wsign-compare
    -Wint-conversion -Wconstant-conversion -Wbool-conversion
    -Wstrict-aliasing -Wuninitialized -Wconditional-uninitialized -Wunused-parameter
    -Wextra-semi -Wunreachable-code -Wcast-align -Wshift-sign-overflow -Wmissing-prototypes
    -Wnullable-to-nonnull-conversion -Wswitch-enum -Wdeprecated -Wfloat-equal
    -Wmissing-field-initializers -Wno-ignored-qualifiers
    -Wzero-as-null-pointer-constant -Wunused-private-field
    -Woverloaded-virtual -Wreorder -Winconsistent-missing-destructor-override)

# The framework's headers, included with angle brackets, are external to MSVC (Visual Studio
# 2019 16.10 or later), as they are system headers to GCC and Clang (cmake/CompilerSettings.cmake).
set(EMBERFORGE_MSVC_WARNINGS /W4 /external:anglebrackets /external:W0)

if(MSVC)
    set(EMBERFORGE_WARNINGS ${EMBERFORGE_MSVC_WARNINGS})
    set(EMBERFORGE_WARNINGS_ERROR /WX)
elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(EMBERFORGE_WARNINGS ${EMBERFORGE_CLANG_WARNINGS})
    set(EMBERFORGE_WARNINGS_ERROR -Werror)
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(EMBERFORGE_WARNINGS ${EMBERFORGE_GCC_WARNINGS})
    set(EMBERFORGE_WARNINGS_ERROR -Werror)
else()
    message(WARNING "No warning set for ${CMAKE_CXX_COMPILER_ID}: building without one")
    set(EMBERFORGE_WARNINGS "")
    set(EMBERFORGE_WARNINGS_ERROR "")
endif()
