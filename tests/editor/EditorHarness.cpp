/*
 * Supplies the shared machinery of the editor tests: a processor with an optional editor, delivery
 * of posted messages, and a recorder of what a host hears. Clicks and other deferred work take
 * effect only when pumpMessages() runs, so click() and closeEditor() call it themselves. The
 * recorder and the harness both act on the calling thread.
 */
#include "EditorHarness.h"

namespace juce
{
// The framework's own step of its message loop (Linux): dispatches one waiting message, or
// returns false at once when none waits.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace tarnqv::test
{

// The limit of 1000 ends the loop even if handling a message keeps posting another.
void pumpMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// triggerClick() only posts the click; the button reacts while the queue is pumped.
void click (juce::Button& button)
{
    button.triggerClick();
    pumpMessages();
}

// Registers itself with the processor, which must therefore outlive the recorder.
ParameterRecorder::ParameterRecorder (juce::AudioProcessor& p) : processor (p)
{
    processor.addListener (this);
}

ParameterRecorder::~ParameterRecorder()
{
    processor.removeListener (this);
}

// Gives "?" for a parameter without an id or an index out of range, as the cast then yields null.
std::string ParameterRecorder::idOf (int index) const
{
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
        return withId->paramID.toStdString();
    return "?";
}

void ParameterRecorder::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    events.push_back ("set " + idOf (index) + " " + juce::String (value, 4).toStdString());
}

void ParameterRecorder::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    events.push_back ("begin " + idOf (index));
}

void ParameterRecorder::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    events.push_back ("end " + idOf (index));
}

EditorHarness::EditorHarness (bool open)
{
    processor.prepareToPlay (48000.0, 512);
    if (open)
        openEditor();
}

// The editor goes first, since it refers to the processor.
EditorHarness::~EditorHarness()
{
    closeEditor();
    processor.releaseResources();
}

void EditorHarness::openEditor()
{
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    // Both pointers hold the object until release(), so the throw must come between them: a failed
    // cast leaves it with "created", which deletes it.
    editor.reset (dynamic_cast<TarnDoublerAudioProcessorEditor*> (created.get()));
    if (editor == nullptr)
        throw std::runtime_error ("createEditor did not make the plug-in's editor");
    created.release();
}

void EditorHarness::openEditorWithStandInAra()
{
    TarnDoublerAudioProcessorEditor::AraAccess ara;
    // Reads the member at each call, so a test can change boundToAra while the editor is open.
    ara.isBound = [this] { return boundToAra; };
    ara.syncParameters = [this] { ++araSyncs; };
    editor = std::make_unique<TarnDoublerAudioProcessorEditor> (processor, std::move (ara));
}

void EditorHarness::closeEditor()
{
    editor.reset();
    pumpMessages();
}

juce::Image EditorHarness::snapshot() const
{
    return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
}

void EditorHarness::setParameter (const juce::String& id, float plainValue)
{
    auto* p = processor.parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

// Returns plain units, such as 3 for the variation, not the normalised value.
float EditorHarness::parameter (const juce::String& id) const
{
    return processor.parameters.getRawParameterValue (id)->load();
}

} // namespace tarnqv::test
