# The shared code: every source of ours that uses JUCE, compiled once together with the JUCE
# modules it needs. The plug-in formats, the tools, the tests and the benchmarks all link it.
# Each source folder lists its files in its own sources.cmake.

set(BRIMOLUSK_SHARED_SOURCES "")
foreach(area engine processor editor)
    if(EXISTS "${PROJECT_SOURCE_DIR}/source/${area}/sources.cmake")
        include("${PROJECT_SOURCE_DIR}/source/${area}/sources.cmake")
    endif()
endforeach()

set(BRIMOLUSK_JUCE_MODULES
    juce::juce_audio_basics
    juce::juce_audio_formats
    juce::juce_core
    juce::juce_data_structures
    juce::juce_events
    juce::juce_graphics
    juce::juce_gui_basics)

set(BRIMOLUSK_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=0)

# The two Inter typefaces the editor draws with, compiled into the resource table TarnQVInterData.
juce_add_binary_data(BrimoLuskInterData
    NAMESPACE TarnQVInterData
    HEADER_NAME TarnQVInterData.h
    SOURCES "${PROJECT_SOURCE_DIR}/resources/InterRegular.ttf"
            "${PROJECT_SOURCE_DIR}/resources/InterBold.ttf")

function(brimolusk_configure_shared_code target)
    target_sources(${target} PRIVATE ${BRIMOLUSK_SHARED_SOURCES})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/source")
    target_compile_definitions(${target} PUBLIC ${BRIMOLUSK_JUCE_DEFINITIONS})
    target_link_libraries(${target}
        PRIVATE ${BRIMOLUSK_JUCE_MODULES}
        PUBLIC brimolusk_stretch BrimoLuskInterData PkgConfig::CODECS Threads::Threads
               juce::pkgconfig_JUCE_IMG_LINUX_DEPS
               juce::juce_recommended_config_flags brimolusk_warnings)
endfunction()

set(BRIMOLUSK_SHARED_TARGET BrimoLuskShared)
add_library(${BRIMOLUSK_SHARED_TARGET} STATIC)
target_compile_definitions(${BRIMOLUSK_SHARED_TARGET} PUBLIC JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
                                                               JUCE_STANDALONE_APPLICATION=0)
brimolusk_configure_shared_code(${BRIMOLUSK_SHARED_TARGET})

# Executables that link the shared code get its include directories and definitions (the JUCE
# modules are linked privately into it, so they do not carry over by themselves).
function(brimolusk_link_shared_code target)
    target_link_libraries(${target} PRIVATE ${BRIMOLUSK_SHARED_TARGET})
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:${BRIMOLUSK_SHARED_TARGET},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:${BRIMOLUSK_SHARED_TARGET},COMPILE_DEFINITIONS>)
endfunction()
