list(APPEND BRIMOLUSK_SHARED_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/Engine.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EngineOnsets.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EngineProcess.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/AudioFifo.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/RenderThread.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/AsyncRenderer.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/HostHandOff.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/OfflineDetector.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LatencyMatchedBypass.cpp")
