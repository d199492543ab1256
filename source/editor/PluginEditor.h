#pragma once

#include "editor/LookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class TarnDoublerAudioProcessor;

/*  The plug-in window: four knobs, the mode buttons, the wide, wet-only and bypass toggles, the
    variation menu and the skin switch, drawn in a 1000 x 600 design space scaled uniformly to the
    window. Seven controls are attached to parameters; the mode buttons and the variation menu
    write theirs in change gestures of their own. A 20 Hz refresh keeps the controls and read-outs
    in step with the processor and decides once how the window may be resized.

    Implemented in PluginEditor.cpp (controls), EditorSizing.cpp (refresh and sizing) and
    EditorPainting.cpp.

    Thread: message thread only. */
class TarnDoublerAudioProcessorEditor : public juce::AudioProcessorEditor,
                                        public juce::Timer
{
public:
    /*  How the editor reaches the processor's ARA side: whether the instance is bound to an ARA
        document, and the copy of the parameters into the document's shared state. An empty
        function means the processor's own (tests give their own to drive the ARA paths). */
    struct AraAccess
    {
        std::function<bool()> isBound;
        std::function<void()> syncParameters;
    };

    explicit TarnDoublerAudioProcessorEditor (TarnDoublerAudioProcessor&, AraAccess = {});
    ~TarnDoublerAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /*  One refresh: ARA sync and the host-layout decision, mode buttons, variation caption,
        side-level knob, full repaint. Runs at 20 Hz and once from the constructor. */
    void timerCallback() override;

    /*  The variation menu as it opens now: "DEFAULT" (disabled while the wide toggle is on), a
        separator, "VAR 1" to "VAR 6", the current choice ticked. */
    juce::PopupMenu createVariationMenu();

    /*  The menu's result function: writes the chosen variation to this editor's processor, or
        nothing when the editor has gone or the menu was dismissed (result 0). */
    std::function<void (int)> makeVariationChosenHandler();

private:
    enum HostLayout
    {
        undecided = -1,
        pluginWindow = 0,
        ara = 1
    };

    void configureKnob (juce::Slider&);
    int currentMode() const;
    int currentVariation() const;
    void setMode (int uiMode);
    void setVariation (int variationIndex);
    void applyTheme();
    void showVariationMenu();
    void dismissOpenVariationMenus();

    void writeParameterAsGesture (const juce::String& id, float normalisedValue);
    bool isBoundToAra() const;
    void syncAraParameters();
    void pushSizeToHostWindow();
    void decideHostLayout();
    void paintHeader (juce::Graphics&);
    void paintCards (juce::Graphics&, bool wideOn);
    void paintAlgorithmCard (juce::Graphics&, int uiMode, int inputChannels);
    void paintControlCards (juce::Graphics&, bool wideOn);

    TarnDoublerAudioProcessor& processorRef;
    AraAccess araAccess;
    TarnDoublerLookAndFeel editorLookAndFeel;

    juce::Slider intensityKnob, timingKnob, widthKnob, sideLevelKnob;
    juce::TextButton electricDiButton { "ELECTRIC DI" }, uniAButton { "UNI A" }, uniBButton { "UNI B" },
                     wideButton { "ON" }, wetOnlyButton { "WET ONLY" }, bypassButton { "BYPASS" },
                     variationButton { "DEFAULT" }, themeButton { "LIGHT" };

    bool lightTheme = false;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    std::unique_ptr<SliderAttachment> intensityAttachment, timingAttachment, widthAttachment, sideLevelAttachment;
    std::unique_ptr<ButtonAttachment> wideAttachment, wetOnlyAttachment, bypassAttachment;

    int hostLayout = undecided;
    int undecidedTicks = 0;
    bool syncingHostSize = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnDoublerAudioProcessorEditor)
};
