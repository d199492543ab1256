/*
 * Binds a plug-in instance to a document controller, owns the role objects created for it and
 * passes prepare, release and process calls on to its renderers. The controller pointer doubles as
 * the bound flag: binding stores it last and unbinding clears it first. The process helpers report
 * that flag, not whether a renderer produced audio.
 */
#include "ara/ProcessorExtension.h"

#include "ara/DocumentController.h"

namespace tarnqv::ara
{

ProcessorExtension::~ProcessorExtension()
{
    unbind();
}

bool ProcessorExtension::bindToARA (DocumentController& controller, RoleFlags knownRoles, RoleFlags assignedRoles)
{
    // A second bind would overwrite the role pointers and leak the objects they own.
    if (isBoundToARA())
        return false;

    // The role objects exist before the binding is published, so a query that sees the
    // controller also sees the roles.
    if (roleIsGranted (playbackRendererRole, knownRoles, assignedRoles))
        playbackRenderer = controller.createPlaybackRenderer();
    // With knownRoles 3 and assignedRoles 1, this role is known but unassigned and stays null, the
    // playback renderer is created because it is assigned, and the editor view because the host
    // does not know it.
    if (roleIsGranted (editorRendererRole, knownRoles, assignedRoles))
        editorRenderer = controller.createEditorRenderer();
    if (roleIsGranted (editorViewRole, knownRoles, assignedRoles))
        editorView = controller.createEditorView();

    controller.addBoundExtension (this);
    documentController = &controller;
    return true;
}

void ProcessorExtension::unbind() noexcept
{
    // Taking the pointer by exchange makes a repeated call harmless: the destructor finds null
    // after an earlier unbind and returns.
    auto* controller = documentController.exchange (nullptr);
    if (controller == nullptr)
        return;

    // Each pointer is cleared before its object is deleted, so the getters do not hand out a
    // deleted role. Roles never granted are null, which delete accepts.
    delete editorView.exchange (nullptr);
    delete editorRenderer.exchange (nullptr);
    delete playbackRenderer.exchange (nullptr);
    controller->removeBoundExtension (this);
}

bool ProcessorExtension::prepareToPlayForARA (double sampleRate, int samplesPerBlock, int numChannels,
                                              juce::AudioProcessor::ProcessingPrecision precision)
{
    if (! isBoundToARA())
        return false;

    if (auto* renderer = getPlaybackRenderer())
        renderer->prepareToPlay (sampleRate, samplesPerBlock, numChannels, precision);
    if (auto* renderer = getEditorRenderer())
        renderer->prepareToPlay (sampleRate, samplesPerBlock, numChannels, precision);
    return true;
}

bool ProcessorExtension::releaseResourcesForARA()
{
    if (! isBoundToARA())
        return false;

    if (auto* renderer = getPlaybackRenderer())
        renderer->releaseResources();
    if (auto* renderer = getEditorRenderer())
        renderer->releaseResources();
    return true;
}

bool ProcessorExtension::processBlockForARA (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                                             const juce::AudioPlayHead::PositionInfo& positionInfo)
{
    if (! isBoundToARA())
        return false;

    // The playback renderer goes first because it replaces the block's contents and would
    // overwrite anything an editor renderer had added.
    if (auto* renderer = getPlaybackRenderer())
        renderer->processBlock (buffer, realtime, positionInfo);
    if (auto* renderer = getEditorRenderer())
        renderer->processBlock (buffer, realtime, positionInfo);
    return true;
}

bool ProcessorExtension::processBlockForARA (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                                             juce::AudioPlayHead* playHead)
{
    juce::AudioPlayHead::PositionInfo positionInfo;
    if (playHead != nullptr)
        if (const auto position = playHead->getPosition())
            positionInfo = *position;

    return processBlockForARA (buffer, realtime, positionInfo);
}

} // namespace tarnqv::ara
