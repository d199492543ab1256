// The AVX2 build of ElementLoops (compiled with -mavx2 and no floating-point contraction). Its
// code runs only once ElementLoops has found AVX2 on the CPU.

#include "stretch/ElementLoopBodies.h"

namespace tarnqv::stretch
{
const ElementLoops& avx2ElementLoops() noexcept { return loops; }
} // namespace tarnqv::stretch
