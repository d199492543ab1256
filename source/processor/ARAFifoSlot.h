#pragma once

#include <cstddef>

/** The storage slot of a one-item read or write scope of a juce::AbstractFifo (whichever of its
    two blocks holds the item). Any thread that holds the scope. */
template <typename Scope>
std::size_t slotOf (const Scope& scope) noexcept
{
    return (std::size_t) (scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2);
}
