# Writes PAGE.gz. With HELP_PROGRAM, PAGE is first made from that program's --help text and the
# SUPPLEMENT by MANPAGE_TOOL, so the page says what --help says; without, PAGE is compressed as
# it is. gzip -9n: the highest compression, no time stamp, as Debian wants manual pages.
if(HELP_PROGRAM)
    execute_process(
        COMMAND "${HELP_PROGRAM}" --help
        COMMAND "${MANPAGE_TOOL}" "${PROGRAM}" 1 "${DATE}" "${SOURCE}" "${SUPPLEMENT}" "${PAGE}"
        RESULTS_VARIABLE results)
    foreach(rc IN LISTS results)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "making ${PAGE} from ${HELP_PROGRAM} --help failed: ${results}")
        endif()
    endforeach()
endif()
execute_process(COMMAND "${GZIP}" -9nc "${PAGE}" OUTPUT_FILE "${PAGE}.gz" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${PAGE} failed")
endif()
