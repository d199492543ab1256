#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tarnqv::doubler
{

/**
    Reading and writing the processor's saved state: the parameter tree ("PARAMETERS", one "PARAM"
    element per parameter with "id" and "value") as XML in the framework's binary wrapper (a magic
    number, the text's length, the text). The processor and the render tool read states through
    the same function, so the tool refuses exactly the states the processor would drop.
    Thread: any (pure functions of their arguments).
*/
namespace SavedState
{
    /** The deepest element nesting a state has: the tree and its parameters. */
    constexpr int maxNestingDepth = 2;

    /** The parameter tree of a state block, or null (and nothing parsed) for anything else: no
        wrapper, a length field beyond the block (a cut state; only the text's terminating zero
        may be missing), text nested deeper than a state (the framework's XML parser recurses
        once per level, so a crafted deep text would overflow the stack), unreadable XML or
        another root tag. */
    std::unique_ptr<juce::XmlElement> readParameterTree (const void* data, int sizeInBytes);

    /** Gives every parameter value in the tree that is not finite once converted to float (as
        the parameters convert it: "nan", "inf", "1e39") its parameter's default, as a missing
        value gets. Values of unknown ids are left alone. */
    void replaceNonFiniteValues (juce::XmlElement& tree, juce::AudioProcessor& processor);
}

} // namespace tarnqv::doubler
