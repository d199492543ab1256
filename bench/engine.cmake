# engine_bench: CPU cost of one engine per mode, mono and stereo, at 48 kHz in 256-sample blocks.
add_executable(engine_bench "${CMAKE_CURRENT_SOURCE_DIR}/engine/EngineBench.cpp")
target_include_directories(engine_bench PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(engine_bench PRIVATE brimolusk_warnings)
brimolusk_link_shared_code(engine_bench)

# onset_accuracy: the engine's onset detector against known note starts on generated fixtures.
add_executable(onset_accuracy "${CMAKE_CURRENT_SOURCE_DIR}/engine/OnsetAccuracy.cpp")
target_include_directories(onset_accuracy PRIVATE "${PROJECT_SOURCE_DIR}/tests")
target_link_libraries(onset_accuracy PRIVATE brimolusk_warnings)
brimolusk_link_shared_code(onset_accuracy)
