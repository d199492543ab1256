#pragma once

#include "GuiTestSupport.h"

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <memory>
#include <vector>

namespace tarnqv::test
{

/*  Runs the messages that are already waiting on the message queue (posted clicks, async
    updates, modal callbacks). */
void pumpMessages();

/*  Clicks a button the way a user click arrives: posted, then delivered by the message loop. */
void click (juce::Button&);

/*  Records what a host sees of the processor's parameters: gesture starts, value changes and
    gesture ends, in order, as "begin id", "set id value" and "end id".

    Thread: the thread that writes the parameters (the message thread in these tests). */
class ParameterRecorder : private juce::AudioProcessorListener
{
public:
    explicit ParameterRecorder (juce::AudioProcessor&);
    ~ParameterRecorder() override;

    std::vector<std::string> events;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::string idOf (int index) const;

    juce::AudioProcessor& processor;
};

/*  A processor prepared at 48000 Hz with 512-sample blocks and an editor made by createEditor.

    Thread: message thread only. */
struct EditorHarness
{
    explicit EditorHarness (bool openEditor = true);
    ~EditorHarness();

    /*  Opens the editor through the processor's createEditor. */
    void openEditor();

    /*  Opens the editor with a stand-in for the processor's ARA side, which cannot be bound in
        this build: the editor sees `boundToAra` and counts its parameter syncs in `araSyncs`. */
    void openEditorWithStandInAra();

    void closeEditor();

    /*  The editor painted into an image of its own size, as on screen. */
    juce::Image snapshot() const;

    /*  Sets a parameter in its own units, as a host would (no gesture). */
    void setParameter (const juce::String& id, float plainValue);
    float parameter (const juce::String& id) const;

    template <typename ControlType>
    ControlType& control (const juce::String& id) const
    {
        auto* component = dynamic_cast<ControlType*> (editor->findChildWithID (id));
        if (component == nullptr)
            throw std::runtime_error ("no control " + id.toStdString());
        return *component;
    }

    juce::TextButton& button (const juce::String& id) const { return control<juce::TextButton> (id); }
    juce::Slider& knob (const juce::String& id) const { return control<juce::Slider> (id); }
    juce::Rectangle<int> boundsOf (const juce::String& id) const { return control<juce::Component> (id).getBounds(); }

    TarnDoublerAudioProcessor processor;
    std::unique_ptr<TarnDoublerAudioProcessorEditor> editor;
    bool boundToAra = false;
    int araSyncs = 0;
};

} // namespace tarnqv::test
