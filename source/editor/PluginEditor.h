#pragma once

#include "editor/LookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class EditorImageCache;
class TarnDoublerAudioProcessor;

/*  The plug-in window: four knobs, the mode buttons, the wide, wet-only and bypass toggles, the
    variation menu and the skin switch, drawn in a 1000 x 600 design space scaled uniformly to the
    window. Seven controls are attached to parameters; the mode buttons and the variation menu
    write theirs in change gestures of their own. A 20 Hz refresh keeps the controls and read-outs
    in step with the processor and decides once how the window may be resized. The window is
    painted from buffered images (EditorImageCache) that are painted again only where something
    they show changed.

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

    /*  On (the default): the window is painted from buffered images at the display's physical
        scale, and the refresh repaints only the areas whose painted values changed. Off: every
        refresh paints the whole window and every control from scratch. Both give the same
        pixels; the benchmark and the tests compare them. */
    void setPaintCacheEnabled (bool enabled);

    /*  One refresh: ARA sync and the host-layout decision, mode buttons, variation caption,
        side-level knob, and a repaint of the areas whose painted values changed (of the whole
        window while the paint cache is off). Runs at 20 Hz and once from the constructor. */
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

    /*  Everything the editor's own paint reads from the processor, the parameters and the
        controls, as the read-outs show it. */
    struct PaintedValues
    {
        bool lightPalette = false;
        int inputChannels = 0;
        bool boundToAra = false;
        int latencySamples = 0;
        double sampleRate = 0.0;
        int uiMode = 0;
        bool wideOn = false;
        int intensity = 0, timing = 0, width = 0, sideLevel = 0;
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
    PaintedValues paintedValues() const;
    static unsigned changedAreas (const PaintedValues& before, const PaintedValues& now);
    void repaintAreas (unsigned areas);
    void repaintChangedValues();
    void paintHeader (juce::Graphics&);
    void paintPills (juce::Graphics&, const PaintedValues&);
    void paintCards (juce::Graphics&, bool wideOn);
    void paintAlgorithmCard (juce::Graphics&, int uiMode, int inputChannels);
    void paintControlCards (juce::Graphics&, const PaintedValues&);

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

    EditorImageCache* imageCache = nullptr; // owned by the component as its cached image; null while off
    PaintedValues shownValues;          // the values of the last refresh, on screen since then
    unsigned paintedValueChanges = 0;   // areas painted since then with other values (changedAreas)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnDoublerAudioProcessorEditor)
};
