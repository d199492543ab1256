list(APPEND BRIMOLUSK_SHARED_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/ARADocumentController.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ARAPlaybackRenderer.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ARARegionRendering.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ARAReaderDisposal.cpp")
