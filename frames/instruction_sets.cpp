#include "instruction_sets.h"

namespace velumo_frames {

#if defined(VELUMO_FRAMES_X86_VECTORS)
bool HasAvx2ForFrames() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

bool HasAvx512ForFrames() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}
#endif

bool OwnConversionsRunHere() {
#if defined(VELUMO_FRAMES_X86_VECTORS)
    return HasAvx2ForFrames();
#else
    return false;
#endif
}

}  // namespace velumo_frames
