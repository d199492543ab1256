#include "editor/PluginEditor.h"

#include "editor/EditorReadouts.h"
#include "editor/Palette.h"
#include "processor/PluginProcessor.h"

#include <utility>

namespace
{
namespace ids = tarnqv::doubler::ParameterIds;

constexpr int numVariations = (int) tarnqv::doubler::kVariationSeeds.size(); // "DEFAULT", "VAR 1" to "VAR 6"
constexpr int defaultMenuItemId = 1;  // menu item ids are the variation index plus 1
} // namespace

TarnDoublerAudioProcessorEditor::TarnDoublerAudioProcessorEditor (TarnDoublerAudioProcessor& p, AraAccess araSide)
    : juce::AudioProcessorEditor (p), processorRef (p), araAccess (std::move (araSide))
{
    // Tests and tools find the controls by these ids.
    const std::pair<juce::Component*, const char*> ids[] = {
        { &intensityKnob, "intensity" }, { &timingKnob, "timing" }, { &widthKnob, "width" },
        { &sideLevelKnob, "sideLevel" }, { &electricDiButton, "electricDi" }, { &uniAButton, "uniA" },
        { &uniBButton, "uniB" }, { &wideButton, "wide" }, { &wetOnlyButton, "wetOnly" },
        { &bypassButton, "bypass" }, { &variationButton, "variation" }, { &themeButton, "theme" },
    };
    for (const auto& [component, id] : ids)
        component->setComponentID (id);

    // The paint fills the whole window, margins included.
    setOpaque (true);
    setPaintCacheEnabled (true);

    setResizable (true, false);
    setSize (1000, 600);
    setLookAndFeel (&editorLookAndFeel);

    for (auto* knob : { &intensityKnob, &timingKnob, &widthKnob, &sideLevelKnob })
        configureKnob (*knob);

    for (auto* knob : { &intensityKnob, &timingKnob, &widthKnob, &sideLevelKnob })
        addAndMakeVisible (*knob);
    for (auto* button : { &electricDiButton, &uniAButton, &uniBButton, &wideButton, &wetOnlyButton,
                          &bypassButton, &variationButton, &themeButton })
        addAndMakeVisible (*button);

    // The mode buttons are lit by the refresh from the parameters, not by their own clicks.
    for (auto* button : { &electricDiButton, &uniAButton, &uniBButton })
        button->setClickingTogglesState (false);
    for (auto* button : { &wideButton, &wetOnlyButton, &bypassButton })
        button->setClickingTogglesState (true);

    electricDiButton.onClick = [this] { setMode (0); };
    uniAButton.onClick = [this] { setMode (1); };
    uniBButton.onClick = [this] { setMode (2); };
    // Runs after a click (the attachment has already written `wide`) and whenever the attachment
    // moves the toggle to follow the parameter: the wide pair needs a variation for its right side.
    wideButton.onClick = [this]
    {
        if (wideButton.getToggleState() && currentVariation() == 0)
            setVariation (1);
    };
    wideButton.setTooltip ("Add DEFAULT and the selected VAR as panned side performances.");
    variationButton.onClick = [this] { showVariationMenu(); };
    variationButton.setTooltip ("Choose an independent performance variation.");
    themeButton.getProperties().set ("themeSelector", true);
    themeButton.onClick = [this]
    {
        lightTheme = ! lightTheme;
        applyTheme();
    };
    themeButton.setTooltip ("Switch between dark and light UI skins.");

    auto& tree = processorRef.parameters;
    intensityAttachment = std::make_unique<SliderAttachment> (tree, ids::intensity, intensityKnob);
    timingAttachment = std::make_unique<SliderAttachment> (tree, ids::timing, timingKnob);
    widthAttachment = std::make_unique<SliderAttachment> (tree, ids::width, widthKnob);
    sideLevelAttachment = std::make_unique<SliderAttachment> (tree, ids::wideLevel, sideLevelKnob);
    wideAttachment = std::make_unique<ButtonAttachment> (tree, ids::wide, wideButton);
    wetOnlyAttachment = std::make_unique<ButtonAttachment> (tree, ids::wetOnly, wetOnlyButton);
    bypassAttachment = std::make_unique<ButtonAttachment> (tree, ids::bypass, bypassButton);

    applyTheme();

    startTimerHz (20);
    timerCallback();
}

TarnDoublerAudioProcessorEditor::~TarnDoublerAudioProcessorEditor()
{
    // An open variation menu draws with editorLookAndFeel: close it before that goes.
    dismissOpenVariationMenus();
    setLookAndFeel (nullptr);
}

void TarnDoublerAudioProcessorEditor::configureKnob (juce::Slider& knob)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
    // 260 pixels of combined horizontal and vertical drag cover the whole range.
    knob.setMouseDragSensitivity (260);
    // Range, step and return value come from the parameter once the knob is attached.
    knob.setDoubleClickReturnValue (true, knob.getDoubleClickReturnValue(), juce::ModifierKeys::altModifier);
}

// The processor's own rule: the mode buttons use the engine-mode numbering.
int TarnDoublerAudioProcessorEditor::currentMode() const
{
    return processorRef.currentEngineValues().engineMode;
}

int TarnDoublerAudioProcessorEditor::currentVariation() const
{
    return processorRef.currentEngineValues().variationIndex();
}

void TarnDoublerAudioProcessorEditor::writeParameterAsGesture (const juce::String& id, float normalisedValue)
{
    if (auto* parameter = processorRef.parameters.getParameter (id))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalisedValue);
        parameter->endChangeGesture();
    }
}

void TarnDoublerAudioProcessorEditor::setMode (int uiMode)
{
    // The renderer goes first, so a host never sees "UNIVERSAL" with the previous renderer.
    if (uiMode > 0)
        writeParameterAsGesture (ids::vocalRenderer, uiMode == 1 ? 0.0f : 1.0f);
    writeParameterAsGesture (ids::mode, uiMode <= 0 ? 0.0f : 1.0f);
}

void TarnDoublerAudioProcessorEditor::setVariation (int variationIndex)
{
    const auto index = juce::jlimit (0, numVariations - 1, variationIndex);
    if (auto* parameter = processorRef.parameters.getParameter (ids::variation))
        writeParameterAsGesture (ids::variation, parameter->convertTo0to1 (static_cast<float> (index)));
}

void TarnDoublerAudioProcessorEditor::applyTheme()
{
    tarnqv::ui::gLightTheme = lightTheme;
    editorLookAndFeel.setLightTheme (lightTheme);
    // The caption names the skin the button switches to.
    themeButton.setButtonText (lightTheme ? "DARK" : "LIGHT");
    repaint();
}

juce::PopupMenu TarnDoublerAudioProcessorEditor::createVariationMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&editorLookAndFeel);

    const int current = currentVariation();
    // With the wide pair on, "DEFAULT" would give its right side no variation of its own.
    menu.addItem (defaultMenuItemId, tarnqv::ui::variationLabel (0), ! wideButton.getToggleState(), current == 0);
    menu.addSeparator();
    for (int index = 1; index < numVariations; ++index)
        menu.addItem (index + defaultMenuItemId, tarnqv::ui::variationLabel (index), true, current == index);
    return menu;
}

std::function<void (int)> TarnDoublerAudioProcessorEditor::makeVariationChosenHandler()
{
    // The result arrives later from the message loop; the editor may be gone by then.
    return [editor = juce::Component::SafePointer<TarnDoublerAudioProcessorEditor> (this)] (int result)
    {
        if (editor == nullptr || result < defaultMenuItemId || result >= defaultMenuItemId + numVariations)
            return;
        editor->setVariation (result - defaultMenuItemId);
    };
}

void TarnDoublerAudioProcessorEditor::showVariationMenu()
{
    createVariationMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&variationButton),
                                         makeVariationChosenHandler());
}

void TarnDoublerAudioProcessorEditor::dismissOpenVariationMenus()
{
    // An open popup menu is a modal window that uses this editor's look-and-feel; menus of other
    // editors use theirs and stay open. Detach the look-and-feel, then end the menu's modal state
    // with result 0 (a dismissal, which writes nothing): the framework deletes the window on its
    // next message-loop turn, by which time nothing of it refers to this editor.
    juce::Array<juce::Component::SafePointer<juce::Component>> ours;
    if (auto* modal = juce::ModalComponentManager::getInstanceWithoutCreating())
        for (int i = 0; i < modal->getNumModalComponents(); ++i)
            if (auto* component = modal->getModalComponent (i))
                if (&component->getLookAndFeel() == &editorLookAndFeel && component != this && ! isParentOf (component))
                    ours.add (component);

    for (auto& menuWindow : ours)
    {
        if (menuWindow == nullptr)
            continue;
        menuWindow->setLookAndFeel (nullptr);
        menuWindow->exitModalState (0);
        if (menuWindow != nullptr)
            menuWindow->setVisible (false);
    }
}
