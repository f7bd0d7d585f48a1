cmake_policy(SET CMP0057 NEW)
# lilv must list the plug-in by its URI and describe its name, ports and parameters.
set(ENV{LV2_PATH} "${BUNDLE_PARENT}")

execute_process(COMMAND "${LV2LS}" OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT listing MATCHES "${PLUGIN_URI}")
    message(FATAL_ERROR "lv2ls does not list ${PLUGIN_URI} (exit ${rc}):\n${listing}")
endif()

execute_process(COMMAND "${LV2INFO}" "${PLUGIN_URI}" OUTPUT_VARIABLE info ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lv2info failed (exit ${rc}):\n${errors}")
endif()

foreach(expected "Name:[ \t]+Corvenne Emberforge" "Author:[ \t]+Corvenne Studio" "Has latency:[ \t]+yes"
                 "Author Email:[ \t]+mailto:${VENDOR_EMAIL}\n" "Author Homepage:[ \t]+${VENDOR_WEBSITE}\n")
    if(NOT info MATCHES "${expected}")
        message(FATAL_ERROR "lv2info lacks '${expected}':\n${info}")
    endif()
endforeach()

# Two audio inputs and two audio outputs.
string(REGEX MATCHALL "http://lv2plug.in/ns/lv2core#AudioPort" audioPorts "${info}")
list(LENGTH audioPorts audioPortCount)
if(NOT audioPortCount EQUAL 4)
    message(FATAL_ERROR "expected 4 audio ports, lv2info shows ${audioPortCount}:\n${info}")
endif()

# Every parameter is published as a patch:writable property; lilv's Turtle dump of the plug-in
# lists them (lv2info's text view shows only ports).
# The dump goes to the build tree: run by hand, the script would otherwise write to the current folder.
if(NOT WORK_DIR)
    message(FATAL_ERROR "CheckLv2Bundle.cmake needs -DWORK_DIR=<folder in the build tree>")
endif()
set(dump "${WORK_DIR}/lv2info-dump.ttl")
file(REMOVE "${dump}")
execute_process(COMMAND "${LV2INFO}" -p "${dump}" "${PLUGIN_URI}" OUTPUT_QUIET RESULT_VARIABLE rc)
file(READ "${dump}" turtle)
string(FIND "${turtle}" "patch#writable" writableAt)
if(NOT rc EQUAL 0 OR writableAt LESS 0)
    message(FATAL_ERROR "lv2info -p gave no writable parameters (exit ${rc})")
endif()
string(SUBSTRING "${turtle}" ${writableAt} -1 writable)
string(FIND "${writable}" "> ;" endAt)
string(SUBSTRING "${writable}" 0 ${endAt} writable)
string(REGEX MATCHALL "${PLUGIN_URI}:[A-Za-z0-9_]+" parameters "${writable}")
list(REMOVE_DUPLICATES parameters)
list(LENGTH parameters parameterCount)
if(NOT parameterCount EQUAL PARAMETER_COUNT)
    message(FATAL_ERROR "expected ${PARAMETER_COUNT} writable parameters, lilv shows ${parameterCount}")
endif()
foreach(id engine taDrive gateRatio eq3_q renderOversample autoGain)
    if(NOT "${PLUGIN_URI}:${id}" IN_LIST parameters)
        message(FATAL_ERROR "parameter ${id} missing from the LV2 description")
    endif()
endforeach()
message(STATUS "lilv: ${PLUGIN_URI}, 4 audio ports, ${parameterCount} parameters")
