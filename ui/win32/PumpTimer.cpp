#include "PumpTimer.h"

#include <mmsystem.h>

namespace ravavu {

namespace {
// USER_TIMER_MINIMUM: the window timer does not tick faster.
constexpr UINT kWindowTimerMinimumMs = 10;
}  // namespace

PumpTimer::PumpTimer(HWND target, UINT message, UINT intervalMs)
    : target_(target), message_(message), intervalMs_(intervalMs) {
    Start();
}

PumpTimer::~PumpTimer() { Stop(); }

void PumpTimer::SetInterval(UINT intervalMs) {
    if (intervalMs == intervalMs_) return;
    Stop();
    intervalMs_ = intervalMs;
    Start();
}

void PumpTimer::Start() {
    if (intervalMs_ < kWindowTimerMinimumMs) {
        timerId_ = timeSetEvent(intervalMs_, 0, &PumpTimer::Fire, reinterpret_cast<DWORD_PTR>(this),
                                TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
    }
    if (timerId_ == 0) windowTimerId_ = SetTimer(target_, message_, intervalMs_, nullptr);
}

void PumpTimer::Stop() {
    // Synchronous: a callback in progress finishes before this returns.
    if (timerId_ != 0) timeKillEvent(timerId_);
    if (windowTimerId_ != 0) KillTimer(target_, windowTimerId_);
    timerId_ = 0;
    windowTimerId_ = 0;
    // A tick already posted is still handled (and acknowledged) as any other.
}

void CALLBACK PumpTimer::Fire(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    auto* self = reinterpret_cast<PumpTimer*>(user);
    if (self->pending_.exchange(true, std::memory_order_acq_rel)) return;
    // A full queue or a window already gone: nothing waits, so let the next tick try again.
    if (!PostMessageW(self->target_, self->message_, 0, 0)) {
        self->pending_.store(false, std::memory_order_release);
    }
}

}  // namespace ravavu
