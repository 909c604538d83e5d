# What a compiler that takes the Windows x64 stack to be 32-byte aligned
# writes: a 256-bit register spilled and reloaded with aligned moves. The
# stack check must find both.
        .text
        .globl velumo_aligned_stack_move
velumo_aligned_stack_move:
#if defined(__x86_64__)
        vmovdqa %ymm0, 0x20(%rsp)
        vmovaps -0x40(%rbp), %ymm1
#else
        vmovdqa %ymm0, 0x20(%esp)
        vmovaps -0x40(%ebp), %ymm1
#endif
        ret
