list(APPEND BRIMOLUSK_SHARED_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/PluginProcessor.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ParameterLayout.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SavedState.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/BlockProcessing.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/WideRendererPool.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ProcessorAraSide.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ARADocumentController.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ARAPlaybackRenderer.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ARARegionRendering.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ARARealtimeRegions.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ARARegionBuilds.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ARARegionBuilder.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ARAStateDisposal.cpp")
