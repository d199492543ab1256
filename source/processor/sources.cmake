list(APPEND BRIMOLUSK_SHARED_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/PluginProcessor.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ParameterLayout.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/BlockProcessing.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/WideRendererPool.cpp")
