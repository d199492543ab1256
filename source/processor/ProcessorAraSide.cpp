// The processor's ARA steps: preparing and releasing the bound renderers, handing blocks to them,
// and publishing the parameters to the document's shared state.

#include "processor/ARADocumentController.h"
#include "processor/ARAPlaybackRenderer.h"
#include "processor/PluginProcessor.h"

using namespace tarnqv::doubler;

bool TarnDoublerAudioProcessor::prepareAraSide (double sampleRate, int maximumBlockSize)
{
    return prepareToPlayForARA (sampleRate, maximumBlockSize, getMainBusNumOutputChannels(),
                                getProcessingPrecision());
}

void TarnDoublerAudioProcessor::releaseAraSide()
{
    releaseResourcesForARA();
}

bool TarnDoublerAudioProcessor::processAraBlock (juce::AudioBuffer<float>& buffer, const EngineValues& values)
{
    // The editor-view instance publishes this block's values before any playback renderer of the
    // document renders it.
    if (isBoundToARA() && isEditorView())
        syncAraParametersFromUi();

    if (! araPrepared)
        return false;

    if (auto* renderer = getPlaybackRenderer<BrimoLuskARAPlaybackRenderer>())
        renderer->setParameterSnapshot (toAraParameterValues (values), isPrefetchProcessing());

    // Only the non-realtime flag decides; prefetching reaches the renderer through its snapshot.
    const auto realtime = isNonRealtime() ? juce::AudioProcessor::Realtime::no : juce::AudioProcessor::Realtime::yes;
    return processBlockForARA (buffer, realtime, getPlayHead());
}

void TarnDoublerAudioProcessor::syncAraParametersFromUi()
{
    if (! isBoundToARA() || ! isEditorView())
        return;

    auto* controller = tarnqv::ara::DocumentControllerSpecialisation::getSpecialisedDocumentController<
        BrimoLuskARADocumentController> (getDocumentController());
    if (controller == nullptr)
        return;

    controller->parameterState.publish (toAraParameterValues (readEngineValues (rawValues)));
}
