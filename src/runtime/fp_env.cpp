// fp_env.cpp -- the slow path of FpExportScope (fp_env.h): a host with
// floating-point exceptions unmasked.
//
// Each unit is touched only when the host has some of its exceptions
// unmasked (a 64-bit host may unmask those of MXCSR alone). The x87 unit's
// state is saved with fnstenv, which masks every x87 exception as it
// stores, and given back with fldenv, control and status word at once: on
// the processors measured, cheaper than reading the status word and loading
// the control word twice, and the flags the call raised go with it, before
// the host's unmasked control word is back (a flag left set under an
// unmasked exception would trap at the host's next x87 instruction).
// MXCSR holds the flags and the masks in one word: loading the host's gives
// back both. The x87 stack is empty at every export's entry and return (no
// export returns a floating-point value), so the tag word fldenv restores
// is right too.
#include "runtime/fp_env.h"

#if defined(__i386__) || defined(__x86_64__)

void Fp_Mask_For_Call(FpSaved *saved, bool x87, uint32_t mxcsr) {
    saved->x87 = x87;
    saved->sse = (mxcsr & kSseExceptionMasks) != kSseExceptionMasks;
    saved->mxcsr = mxcsr;
    if (x87) __asm__ __volatile__("fnstenv %0" : "=m"(saved->x87_environment) : : "memory");
    if (saved->sse) {
        const uint32_t masked = mxcsr | kSseExceptionMasks;
        __asm__ __volatile__("ldmxcsr %0" : : "m"(masked) : "memory");
    }
}

void Fp_Restore_After_Call(const FpSaved &saved) {
    if (saved.x87) __asm__ __volatile__("fldenv %0" : : "m"(saved.x87_environment) : "memory");
    if (saved.sse) __asm__ __volatile__("ldmxcsr %0" : : "m"(saved.mxcsr) : "memory");
}

#endif
