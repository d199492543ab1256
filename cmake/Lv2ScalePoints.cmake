# cmake -DTTL=<bundle>/dsp.ttl -P Lv2ScalePoints.cmake
#
# Puts the scale points of the LV2 bundle's discrete parameters on the values the plug-in takes.
# JUCE 7.0.5 writes a discrete parameter with its plain range (a choice of n items: minimum 0,
# maximum n - 1) and converts a host's value back through that range, but writes its scale points
# at the normalised positions i / (n - 1): a host that offers the scale points would send "VAR 1"
# as 0.1667, which the plug-in reads as "DEFAULT". Scale point i becomes minimum + i. A discrete
# parameter whose range does not span exactly its scale points fails the build instead of being
# left wrong. Rewriting a file that is already right changes nothing.

cmake_minimum_required(VERSION 3.22)

if(NOT TTL OR NOT EXISTS "${TTL}")
    message(FATAL_ERROR "Lv2ScalePoints.cmake: no TTL file given or found (${TTL})")
endif()

file(READ "${TTL}" text)
set(result "")
set(rewritten 0)

# JUCE writes one statement per subject, each ending in " .\n\n". The text holds ';', so it is
# walked with string(FIND) rather than split into a CMake list.
while(NOT text STREQUAL "")
    string(FIND "${text}" "\n\n" end)
    if(end EQUAL -1)
        set(statement "${text}")
        set(text "")
    else()
        math(EXPR end "${end} + 2")
        string(SUBSTRING "${text}" 0 ${end} statement)
        string(SUBSTRING "${text}" ${end} -1 text)
    endif()

    string(FIND "${statement}" "lv2:scalePoint" hasScalePoints)
    if(hasScalePoints EQUAL -1)
        string(APPEND result "${statement}")
        continue()
    endif()

    string(REGEX MATCH "^plug:([^\n]+)" subject "${statement}")
    set(subject "${CMAKE_MATCH_1}")
    string(REGEX MATCH "lv2:minimum (-?[0-9]+)[ \t]*;" minimumMatch "${statement}")
    set(minimum "${CMAKE_MATCH_1}")
    string(REGEX MATCH "lv2:maximum (-?[0-9]+)[ \t]*;" maximumMatch "${statement}")
    set(maximum "${CMAKE_MATCH_1}")
    string(REGEX MATCHALL "rdf:value [^ ;\n]+" values "${statement}")
    list(LENGTH values count)
    if(minimumMatch STREQUAL "" OR maximumMatch STREQUAL "" OR count LESS 2)
        message(FATAL_ERROR "${TTL}: the scale points of '${subject}' have no whole-number range")
    endif()
    math(EXPR span "${maximum} - ${minimum} + 1")
    if(NOT span EQUAL count)
        message(FATAL_ERROR "${TTL}: '${subject}' spans ${minimum} to ${maximum} but has ${count} scale points")
    endif()

    # Replace the values in the order JUCE wrote them (ascending: scale point i is item i).
    set(rest "${statement}")
    set(fixed "")
    set(value ${minimum})
    while(TRUE)
        string(FIND "${rest}" "rdf:value " at)
        if(at EQUAL -1)
            break()
        endif()
        string(SUBSTRING "${rest}" 0 ${at} before)
        string(SUBSTRING "${rest}" ${at} -1 rest)
        string(FIND "${rest}" " ;" valueEnd)
        string(SUBSTRING "${rest}" ${valueEnd} -1 rest)
        string(APPEND fixed "${before}rdf:value ${value}")
        math(EXPR value "${value} + 1")
    endwhile()
    string(APPEND result "${fixed}${rest}")
    math(EXPR rewritten "${rewritten} + 1")
endwhile()

if(rewritten EQUAL 0)
    message(FATAL_ERROR "${TTL}: no parameter with scale points found; has JUCE's format changed?")
endif()
file(WRITE "${TTL}" "${result}")
