list(APPEND BRIMOLUSK_SHARED_SOURCES
    "${CMAKE_CURRENT_LIST_DIR}/Fonts.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Palette.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LookAndFeel.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/KnobDrawing.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorLayout.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorReadouts.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorSizing.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorPainting.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorImageCache.cpp")

# The layout rounds each product of a design coordinate and the scale to single precision before
# it adds the offset: a fused multiply-add (which some compilers make of a * b + c by default)
# places controls a pixel off at some window sizes, e.g. the theme button at y 59 instead of 60
# at 850 x 510. Tests that compile the layout sources themselves use the same options.
set(BRIMOLUSK_LAYOUT_SOURCES "${CMAKE_CURRENT_LIST_DIR}/EditorLayout.cpp")
set(BRIMOLUSK_LAYOUT_COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-ffp-contract=off>)
set_source_files_properties(${BRIMOLUSK_LAYOUT_SOURCES} PROPERTIES COMPILE_OPTIONS "${BRIMOLUSK_LAYOUT_COMPILE_OPTIONS}")
