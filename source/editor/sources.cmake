list(APPEND BRIMOLUSK_SHARED_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/Fonts.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Palette.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LookAndFeel.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/KnobDrawing.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorLayout.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorReadouts.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorSizing.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorImageCache.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorPainting.cpp")
