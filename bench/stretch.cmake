# stretch_quality: measures our two stretchers and, on the same signals driven the same way,
# Rubber Band's R2 and R3 engines (GPL; linked by this benchmark only, never by the plug-in).
pkg_check_modules(RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
include("${PROJECT_SOURCE_DIR}/tests/stretch/measure/measure.cmake")

add_executable(stretch_quality
    "${CMAKE_CURRENT_LIST_DIR}/stretch/StretchQuality.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/stretch/RubberBandDriver.cpp")
target_link_libraries(stretch_quality PRIVATE brimolusk_stretch_measure PkgConfig::RUBBERBAND
                                              brimolusk_warnings)
