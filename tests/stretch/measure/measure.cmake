# Signals, stretcher drivers and measurements shared by the stretcher tests and the
# stretch_quality benchmark.
if(NOT TARGET brimolusk_stretch_measure)
    add_library(brimolusk_stretch_measure STATIC
        "${CMAKE_CURRENT_LIST_DIR}/Analysis.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/Scenarios.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/Signals.cpp"
        "${CMAKE_CURRENT_LIST_DIR}/StretchDrivers.cpp")
    target_include_directories(brimolusk_stretch_measure PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
    target_link_libraries(brimolusk_stretch_measure
        PUBLIC brimolusk_stretch
        PRIVATE brimolusk_warnings)
endif()
