# processor_bench: CPU cost of the wide path (two mono engines) against the normal path.
add_executable(processor_bench "${CMAKE_CURRENT_SOURCE_DIR}/processor/WidePathBench.cpp")
target_link_libraries(processor_bench PRIVATE brimolusk_render_core brimolusk_warnings)
brimolusk_link_shared_code(processor_bench)

# ara_bench: real-time ARA playback on the audio thread (clip start, seek, changes, catch-up).
if(TARGET brimolusk_test_support)
    add_executable(ara_bench "${CMAKE_CURRENT_SOURCE_DIR}/processor/AraRealtimeBench.cpp")
    target_link_libraries(ara_bench PRIVATE brimolusk_render_core brimolusk_test_support brimolusk_warnings)
    brimolusk_link_shared_code(ara_bench)
endif()
