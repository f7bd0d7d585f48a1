# Corrects the LV2 description the framework's helper has just written into the bundle.
#   cmake -DBUNDLE=<dir of dsp.ttl> -DPLUGIN_CLASS=<lv2 class, e.g. DistortionPlugin>
#         -DVENDOR_EMAIL=<address> -DPLAIN_SCALE_POINTS=<ON|OFF> -P CorrectLv2Turtle.cmake
#
# - The plug-in is declared with its class as well as the bare lv2:Plugin, so hosts file it under it.
# - The helper writes the e-mail address as a bare relative IRI, which hosts resolve to a file inside
#   the bundle; it becomes a mailto: IRI.
# - With PLAIN_SCALE_POINTS, choice and toggle scale points move from the 0 to 1 scale to the
#   parameter's own range, where hosts read them: point k of n lies at min + k (max - min) / (n - 1).
#
# Every value is computed from the points' order and the declared range, never from the values
# found, so running the script again on its own output changes nothing. Anything the script
# cannot recognise stops the build rather than leave a description hosts misread.
cmake_minimum_required(VERSION 3.22)

foreach(var BUNDLE PLUGIN_CLASS VENDOR_EMAIL PLAIN_SCALE_POINTS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "CorrectLv2Turtle.cmake needs -D${var}=...")
    endif()
endforeach()

set(dsp "${BUNDLE}/dsp.ttl")
if(NOT EXISTS "${dsp}")
    message(FATAL_ERROR "no LV2 description at ${dsp}")
endif()
file(READ "${dsp}" turtle)

# --- class ------------------------------------------------------------------------------------
set(withClass "\ta lv2:Plugin , lv2:${PLUGIN_CLASS} ;\n")
string(FIND "${turtle}" "${withClass}" classAt)
if(classAt EQUAL -1)
    string(FIND "${turtle}" "\ta lv2:Plugin ;\n" bareAt)
    if(bareAt EQUAL -1)
        message(FATAL_ERROR "${dsp}: found no 'a lv2:Plugin' line to add lv2:${PLUGIN_CLASS} to")
    endif()
    string(REPLACE "\ta lv2:Plugin ;\n" "${withClass}" turtle "${turtle}")
endif()

# --- maintainer's e-mail ----------------------------------------------------------------------
if(NOT turtle MATCHES "foaf:mbox <[^>]*>")
    message(FATAL_ERROR "${dsp}: found no foaf:mbox line")
endif()
string(REGEX REPLACE "foaf:mbox <[^>]*>" "foaf:mbox <mailto:${VENDOR_EMAIL}>" turtle "${turtle}")

# --- scale points -----------------------------------------------------------------------------
# Rewrites the rdf:value of every point in one parameter statement (the text up to its " .").
function(place_scale_points statement outVar)
    string(REGEX MATCH "^plug:[^\n]*" subject "${statement}")
    if(NOT statement MATCHES "lv2:minimum (-?[0-9]+) ;")
        message(FATAL_ERROR "${subject}: scale points without a whole-number minimum")
    endif()
    set(min ${CMAKE_MATCH_1})
    if(NOT statement MATCHES "lv2:maximum (-?[0-9]+)[ \t]*;")
        message(FATAL_ERROR "${subject}: scale points without a whole-number maximum")
    endif()
    set(max ${CMAKE_MATCH_1})

    string(REGEX MATCHALL "rdf:value " points "${statement}")
    list(LENGTH points count)
    math(EXPR span "${max} - ${min}")
    if(count LESS 2)
        message(FATAL_ERROR "${subject}: ${count} scale point(s)")
    endif()
    math(EXPR steps "${count} - 1")
    math(EXPR remainder "${span} % ${steps}")
    if(NOT remainder EQUAL 0)
        message(FATAL_ERROR "${subject}: ${count} points do not divide ${min} to ${max} evenly")
    endif()
    math(EXPR stride "${span} / ${steps}")

    set(result "")
    set(rest "${statement}")
    set(index 0)
    while(index LESS count)
        string(FIND "${rest}" "rdf:value " at)
        string(SUBSTRING "${rest}" 0 ${at} before)
        string(SUBSTRING "${rest}" ${at} -1 rest)
        string(FIND "${rest}" " ;" end)
        string(SUBSTRING "${rest}" ${end} -1 rest)
        math(EXPR value "${min} + ${index} * ${stride}")
        string(APPEND result "${before}rdf:value ${value}")
        math(EXPR index "${index} + 1")
    endwhile()
    set(${outVar} "${result}${rest}" PARENT_SCOPE)
endfunction()

if(PLAIN_SCALE_POINTS)
    set(corrected "")
    set(rest "${turtle}")
    set(parameters 0)
    while(TRUE)
        string(FIND "${rest}" "\n\n" end)
        if(end EQUAL -1)
            string(APPEND corrected "${rest}")
            break()
        endif()
        math(EXPR end "${end} + 2")
        string(SUBSTRING "${rest}" 0 ${end} statement)
        string(SUBSTRING "${rest}" ${end} -1 rest)
        if(statement MATCHES "^plug:[^\n]*\n\ta lv2:Parameter ;" AND statement MATCHES "lv2:scalePoint")
            place_scale_points("${statement}" statement)
            math(EXPR parameters "${parameters} + 1")
        endif()
        string(APPEND corrected "${statement}")
    endwhile()
    if(parameters EQUAL 0)
        message(FATAL_ERROR "${dsp}: found no parameter with scale points")
    endif()
    set(turtle "${corrected}")
    set(summary "; scale points of ${parameters} parameters in plain units")
endif()

file(READ "${dsp}" before)
if(NOT before STREQUAL turtle)
    file(WRITE "${dsp}" "${turtle}")
endif()
message(STATUS "LV2 description: class lv2:${PLUGIN_CLASS}, maintainer <mailto:${VENDOR_EMAIL}>${summary}")
