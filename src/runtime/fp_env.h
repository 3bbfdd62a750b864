// fp_env.h -- the floating-point settings every export runs with.
//
// The library computes with the floating-point exceptions masked: a value
// that overflows or is not a number becomes an infinity or a NaN, and the
// caller gets a code, never a trap. A host may have some of them unmasked
// (a Delphi program by default: invalid operation, zero divide and
// overflow, in the x87 control word and in MXCSR; a Linux program after
// feenableexcept). Each export therefore opens with an FpExportScope: when
// every exception is masked already (the usual case, and what the C
// runtimes of Windows and Linux start a program with) it costs two reads of
// the control words and a compare; otherwise it masks them for the call and
// gives the host back its control words and its exception flags, as they
// were, when the export returns. Rounding and precision stay as the host
// has them.
//
// The exports that compute: new_zarn_db, the creators, Save_Geometry,
// Load_Geometry, DB_Query_Element and DB_Query_Poles (the world frame).
// The others (the attribute calls, db_mark, the
// confirmation, Mat4_Set_Ident, open_geo, close_geo, close_zarn_db,
// geoexport_version) only copy, compare and count, which raise no
// floating-point exception, and take no scope: one that comes to compute
// takes one.
//
// With the host's exceptions all masked, the flags the call raises stay
// raised, as after any call of the C library's maths.
#ifndef GEOEXPORT_RUNTIME_FP_ENV_H
#define GEOEXPORT_RUNTIME_FP_ENV_H

#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)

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

// What an export changed for the call, and the host's settings to give back.
struct FpSaved {
    bool x87;  // the x87 unit had exceptions unmasked: x87_environment holds its state
    bool sse;  // MXCSR had: mxcsr holds it
    uint32_t mxcsr;
    X87Environment x87_environment;
};

// Out of line: only a host with exceptions unmasked takes these.
// Fp_Mask_For_Call: masks every exception of the unit that has some
// unmasked, saving what it had into *saved. Fp_Restore_After_Call: gives
// that unit back its control word and its exception flags as they were.
void Fp_Mask_For_Call(FpSaved *saved, bool x87, uint32_t mxcsr);
void Fp_Restore_After_Call(const FpSaved &saved);

constexpr uint16_t kX87ExceptionMasks = 0x003F;  // IM DM ZM OM UM PM
constexpr uint32_t kSseExceptionMasks = 0x1F80;  // the same six in MXCSR

class FpExportScope {
public:
    FpExportScope() {
        uint16_t control;
        uint32_t mxcsr;
        __asm__ __volatile__("fnstcw %0" : "=m"(control));
        __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr));
        const bool x87 = (control & kX87ExceptionMasks) != kX87ExceptionMasks;
        masked_here_ = x87 || (mxcsr & kSseExceptionMasks) != kSseExceptionMasks;
        if (masked_here_) Fp_Mask_For_Call(&saved_, x87, mxcsr);
    }
    ~FpExportScope() {
        if (masked_here_) Fp_Restore_After_Call(saved_);
    }
    FpExportScope(const FpExportScope &) = delete;
    FpExportScope &operator=(const FpExportScope &) = delete;

private:
    bool masked_here_;
    FpSaved saved_;
};

#else

#    include <cfenv>

// Elsewhere: the whole environment held and given back by <cfenv>.
class FpExportScope {
public:
    FpExportScope() { std::feholdexcept(&saved_); }
    ~FpExportScope() { std::fesetenv(&saved_); }
    FpExportScope(const FpExportScope &) = delete;
    FpExportScope &operator=(const FpExportScope &) = delete;

private:
    std::fenv_t saved_;
};

#endif

#endif
