list(APPEND BRIMOLUSK_SHARED_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/AudioAccess.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/DocumentController.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Factory.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ModelObjects.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ProcessorExtension.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/host/HostDocument.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/host/MemoryAudioAccess.cpp")
