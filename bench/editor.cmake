# editor_bench: CPU cost of one refresh of an open editor and a paint of its whole window, with
# the paint cache and from scratch.
add_executable(editor_bench "${CMAKE_CURRENT_SOURCE_DIR}/editor/EditorBench.cpp")
target_link_libraries(editor_bench PRIVATE brimolusk_warnings)
brimolusk_link_shared_code(editor_bench)
