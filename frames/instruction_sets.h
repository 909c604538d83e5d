// The vector instruction sets of the processor that the module's own
// conversions have forms for.
#pragma once

namespace velumo_frames {

// Whether the module's own conversions run on this processor: they give
// the bytes of swscale's x86 code, and only their vector forms are faster
// than it; elsewhere swscale converts every frame.
bool OwnConversionsRunHere();

#if defined(VELUMO_FRAMES_X86_VECTORS)
bool HasAvx2ForFrames();
// AVX-512 F, BW and VBMI.
bool HasAvx512ForFrames();
#endif

}  // namespace velumo_frames
