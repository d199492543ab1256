# processor_bench: CPU cost of the wide path (two mono engines) against the normal path.
add_executable(processor_bench "${CMAKE_CURRENT_SOURCE_DIR}/processor/WidePathBench.cpp")
target_link_libraries(processor_bench PRIVATE brimolusk_render_core brimolusk_warnings)
brimolusk_link_shared_code(processor_bench)

# switch_bench: the audio thread's cost of every switch in paced real-time use (worst block, heap
# calls counted by the test support's allocation counter), the steady p99, and the process CPU of
# an offline render over its engine thread's.
add_executable(switch_bench "${CMAKE_CURRENT_SOURCE_DIR}/processor/SwitchBench.cpp"
                            "${PROJECT_SOURCE_DIR}/tests/support/AllocationCounter.cpp")
target_include_directories(switch_bench PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(switch_bench PRIVATE brimolusk_render_core brimolusk_warnings)
brimolusk_link_shared_code(switch_bench)

# ara_bench: real-time ARA playback on the audio thread (clip start, seek, variation and mode
# change, catch-up): worst block and heap calls counted by the test support's allocation counter.
add_executable(ara_bench "${CMAKE_CURRENT_SOURCE_DIR}/processor/AraRealtimeBench.cpp"
                         "${PROJECT_SOURCE_DIR}/tests/support/AllocationCounter.cpp")
target_include_directories(ara_bench PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(ara_bench PRIVATE brimolusk_render_core brimolusk_warnings)
brimolusk_link_shared_code(ara_bench)
