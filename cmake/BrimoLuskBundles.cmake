# What the plug-in bundles show a host, beyond JUCE's defaults.

# Export only the entry points. Everything else a bundle links (the stretchers, the typeface data,
# weak std:: instantiations) stays inside it; two of those were GNU-unique symbols, which keep a
# library mapped after the host's dlclose.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    foreach(format VST3 LV2)
        string(TOLOWER ${format} map)
        set(map "${PROJECT_SOURCE_DIR}/cmake/exports/${map}.map")
        target_link_options(${BRIMOLUSK_SHARED_TARGET}_${format} PRIVATE "LINKER:--version-script=${map}")
        set_property(TARGET ${BRIMOLUSK_SHARED_TARGET}_${format} APPEND PROPERTY LINK_DEPENDS "${map}")
    endforeach()
endif()

# juce_lv2_helper writes dsp.ttl after every link of the LV2 library; this step, added after it,
# puts the scale points of the choice parameters on their indices (see Lv2ScalePoints.cmake).
if(TARGET ${BRIMOLUSK_SHARED_TARGET}_LV2)
    add_custom_command(TARGET ${BRIMOLUSK_SHARED_TARGET}_LV2 POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-DTTL=$<TARGET_FILE_DIR:${BRIMOLUSK_SHARED_TARGET}_LV2>/dsp.ttl"
                -P "${PROJECT_SOURCE_DIR}/cmake/Lv2ScalePoints.cmake"
        VERBATIM)
    # A changed script relinks the library, so that the step runs again.
    set_property(TARGET ${BRIMOLUSK_SHARED_TARGET}_LV2 APPEND PROPERTY
        LINK_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/Lv2ScalePoints.cmake")
endif()
