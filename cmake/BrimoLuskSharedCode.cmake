# The plug-in and its shared code. juce_add_plugin makes BRIMOLUSK, the one JUCE-using static
# library: every source of ours that uses JUCE, compiled once together with the JUCE modules it
# needs. The format wrappers (BRIMOLUSK_VST3, BRIMOLUSK_LV2, BRIMOLUSK_Standalone), the tools, the
# tests and the benchmarks all link it. Each source folder lists its files in its own sources.cmake.

set(BRIMOLUSK_SHARED_SOURCES "")
# Every area is required: include() fails the configure step when a sources.cmake is missing.
foreach(area engine processor ara editor)
    include("${PROJECT_SOURCE_DIR}/source/${area}/sources.cmake")
endforeach()

set(BRIMOLUSK_JUCE_MODULES
    juce::juce_audio_basics
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_processors
    juce::juce_audio_utils
    juce::juce_core
    juce::juce_data_structures
    juce::juce_events
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra)

set(BRIMOLUSK_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_MODAL_LOOPS_PERMITTED=0)

# Debian's LV2 client ignores the LV2URI argument and falls back to the product name unless the
# URI is also given as a compile definition.
set(BRIMOLUSK_LV2_URI "https://tarnqv.com/plugins/brimolusk")

set(BRIMOLUSK_SHARED_TARGET BRIMOLUSK)
juce_add_plugin(${BRIMOLUSK_SHARED_TARGET}
    PRODUCT_NAME "BRIMOLUSK"
    COMPANY_NAME "TarnQV"
    COMPANY_WEBSITE "https://tarnqv.com"
    BUNDLE_ID "com.tarnqv.brimolusk"
    DESCRIPTION "HUMAN PERFORMANCE DOUBLER"
    VERSION ${PROJECT_VERSION}  # JucePlugin_VersionString and the ARA factory id carry it
    FORMATS AU VST3 LV2 Standalone
    PLUGIN_MANUFACTURER_CODE Tarq
    PLUGIN_CODE Brmk
    LV2URI "${BRIMOLUSK_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    IS_ARA_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx
    AU_MAIN_TYPE kAudioUnitType_Effect
    COPY_PLUGIN_AFTER_BUILD FALSE)

# The two Inter typefaces the editor draws with, compiled into the resource table TarnQVInterData.
juce_add_binary_data(BrimoLuskInterData
    NAMESPACE TarnQVInterData
    HEADER_NAME TarnQVInterData.h
    SOURCES "${PROJECT_SOURCE_DIR}/resources/InterRegular.ttf"
            "${PROJECT_SOURCE_DIR}/resources/InterBold.ttf")

target_sources(${BRIMOLUSK_SHARED_TARGET} PRIVATE ${BRIMOLUSK_SHARED_SOURCES})
target_include_directories(${BRIMOLUSK_SHARED_TARGET} PUBLIC "${PROJECT_SOURCE_DIR}/source")
target_compile_definitions(${BRIMOLUSK_SHARED_TARGET} PUBLIC
    ${BRIMOLUSK_JUCE_DEFINITIONS}
    JucePlugin_LV2URI="${BRIMOLUSK_LV2_URI}")
target_link_libraries(${BRIMOLUSK_SHARED_TARGET}
    PRIVATE ${BRIMOLUSK_JUCE_MODULES}
    PUBLIC brimolusk_stretch BrimoLuskInterData PkgConfig::CODECS Threads::Threads
           juce::juce_recommended_config_flags brimolusk_warnings)

# Executables that link the shared code get its include directories and definitions (the JUCE
# modules are linked privately into it, so they do not carry over by themselves).
function(brimolusk_link_shared_code target)
    target_link_libraries(${target} PRIVATE ${BRIMOLUSK_SHARED_TARGET})
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:${BRIMOLUSK_SHARED_TARGET},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:${BRIMOLUSK_SHARED_TARGET},COMPILE_DEFINITIONS>)
endfunction()
