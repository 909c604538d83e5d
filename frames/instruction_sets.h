// The vector instruction sets of the processor that the module's own
// conversions have forms for.
#pragma once

namespace velumo_frames {

#if defined(VELUMO_FRAMES_X86_VECTORS)
bool HasAvx2ForFrames();
// AVX-512 F, BW and VBMI.
bool HasAvx512ForFrames();
#endif

}  // namespace velumo_frames
