#include "editor/PluginEditor.h"

#include "editor/EditorLayout.h"
#include "editor/EditorReadouts.h"
#include "processor/PluginProcessor.h"


namespace ui = tarnqv::ui;

bool TarnDoublerAudioProcessorEditor::isBoundToAra() const
{
    return araAccess.isBound ? araAccess.isBound() : processorRef.isBoundToAra();
}

void TarnDoublerAudioProcessorEditor::syncAraParameters()
{
    if (araAccess.syncParameters)
        araAccess.syncParameters();
    else
        processorRef.syncAraParametersFromUi();
}

void TarnDoublerAudioProcessorEditor::resized()
{
    if (isBoundToAra() && ! syncingHostSize)
        pushSizeToHostWindow();

    const auto space = ui::DesignSpace::forEditorSize (getWidth(), getHeight());
    const std::pair<juce::Component*, ui::DesignRect> placements[] = {
        { &electricDiButton, ui::layout::electricDiButton }, { &uniAButton, ui::layout::uniAButton },
        { &uniBButton, ui::layout::uniBButton },             { &wetOnlyButton, ui::layout::wetOnlyButton },
        { &bypassButton, ui::layout::bypassButton },         { &intensityKnob, ui::layout::intensityKnob },
        { &timingKnob, ui::layout::timingKnob },             { &widthKnob, ui::layout::widthKnob },
        { &sideLevelKnob, ui::layout::sideLevelKnob },       { &wideButton, ui::layout::wideButton },
        { &variationButton, ui::layout::variationButton },   { &themeButton, ui::layout::themeButton },
    };
    for (const auto& [control, bounds] : placements)
        control->setBounds (space.toPixels (bounds));
}

void TarnDoublerAudioProcessorEditor::pushSizeToHostWindow()
{
    // An ARA host sizes its view from the window it embeds the editor in: keep that window at the
    // editor's size. Resizing it may lay the editor out again; the guard stops the recursion.
    const juce::ScopedValueSetter<bool> guard (syncingHostSize, true);

    if (auto* parent = getParentComponent())
        if (parent->getWidth() != getWidth() || parent->getHeight() != getHeight())
            parent->setSize (getWidth(), getHeight());

    if (auto* peer = getPeer())
    {
        const auto bounds = peer->getBounds();
        if (bounds.getWidth() != getWidth() || bounds.getHeight() != getHeight())
            peer->setBounds ({ bounds.getX(), bounds.getY(), juce::jmax (0, getWidth()), juce::jmax (0, getHeight()) }, false);
    }
}

void TarnDoublerAudioProcessorEditor::decideHostLayout()
{
    if (isBoundToAra())
    {
        syncAraParameters();
        undecidedTicks = 0;

        if (hostLayout != ara)
        {
            // Sized by the ARA host: no limits, no aspect ratio, no corner resizer.
            hostLayout = ara;
            setConstrainer (nullptr);
            setResizable (true, false);
            resized();
        }
        return;
    }

    // About a second without an ARA binding (the constructor's call counts as the first
    // refresh): an ordinary plug-in window with a corner resizer, limits and a fixed 5:3 ratio.
    if (hostLayout == undecided && undecidedTicks++ >= 19)
    {
        hostLayout = pluginWindow;
        setResizable (true, true);
        setResizeLimits (750, 450, 1500, 900);
        if (auto* limits = getConstrainer())
            limits->setFixedAspectRatio (1000.0 / 600.0);
        resized();
    }
}

void TarnDoublerAudioProcessorEditor::timerCallback()
{
    decideHostLayout();

    const int mode = currentMode();
    electricDiButton.setToggleState (mode == 0, juce::dontSendNotification);
    uniAButton.setToggleState (mode == 1, juce::dontSendNotification);
    uniBButton.setToggleState (mode == 2, juce::dontSendNotification);

    variationButton.setButtonText (ui::variationLabel (currentVariation()));

    const bool wideOn = wideButton.getToggleState();
    sideLevelKnob.setEnabled (wideOn);
    sideLevelKnob.setAlpha (wideOn ? 1.0f : 0.3f);

    repaintChangedValues();
}
