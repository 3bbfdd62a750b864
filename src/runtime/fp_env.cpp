// fp_env.cpp -- the slow path of FpExportScope (fp_env.h): a host with
// floating-point exceptions unmasked.
#include "runtime/fp_env.h"

#if defined(__i386__) || defined(__x86_64__)

namespace {

// The exception flags of the x87 status word, the stack fault among them.
constexpr uint16_t kX87Flags = 0x007F;

// The x87 environment as fnstenv stores it (28 bytes in 32-bit and in
// 64-bit mode): the control, status and tag words each in 32 bits, then
// where the last instruction and operand were.
struct X87Environment {
    uint32_t control;
    uint32_t status;
    uint32_t tags;
    uint32_t rest[4];
};
static_assert(sizeof(X87Environment) == 28, "the layout fnstenv writes");

}  // namespace

void Fp_Mask_For_Call(FpSaved *saved, uint16_t x87_control, uint32_t mxcsr) {
    saved->x87_control = x87_control;
    saved->mxcsr = mxcsr;
    __asm__ __volatile__("fnstsw %0" : "=m"(saved->x87_status));
    const uint16_t masked_control = static_cast<uint16_t>(x87_control | kX87ExceptionMasks);
    const uint32_t masked_mxcsr = mxcsr | kSseExceptionMasks;
    __asm__ __volatile__("fldcw %0" : : "m"(masked_control));
    __asm__ __volatile__("ldmxcsr %0" : : "m"(masked_mxcsr));
}

void Fp_Restore_After_Call(const FpSaved &saved) {
    // The flags the call raised in the x87 unit go before the host's
    // control word comes back: a flag set under an unmasked exception would
    // trap at the host's next x87 instruction.
    uint16_t status;
    __asm__ __volatile__("fnstsw %0" : "=m"(status));
    if (((status ^ saved.x87_status) & kX87Flags) != 0) {
        if ((saved.x87_status & kX87Flags) == 0) {
            __asm__ __volatile__("fnclex");
        } else {
            X87Environment env;
            __asm__ __volatile__("fnstenv %0" : "=m"(env));
            env.status = (env.status & ~uint32_t{kX87Flags}) | (saved.x87_status & kX87Flags);
            __asm__ __volatile__("fldenv %0" : : "m"(env));
        }
    }
    __asm__ __volatile__("fldcw %0" : : "m"(saved.x87_control));
    // MXCSR holds the flags and the masks in one word: loading the host's
    // gives back both.
    __asm__ __volatile__("ldmxcsr %0" : : "m"(saved.mxcsr));
}

#endif
