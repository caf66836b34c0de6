// Timer1: a 1 ms tick delivered to a window as a posted message.
//
// The window timer (SetTimer) cannot go below 10 ms, which would cap the pump at a hundred
// reports a second, so the tick comes from the multimedia timer's own thread instead, which
// posts one message per tick. At most one tick is waiting in the queue at any time: a busy
// window gets the next tick once it has handled the last one rather than a backlog. Posted
// messages are also dispatched by modal loops (a message box, a window being moved), so the
// pump keeps going while those run.
#pragma once

#include <windows.h>

#include <atomic>

namespace ravavu {

class PumpTimer {
public:
    // Starts ticking at once: `message` is posted to `target` every `intervalMs`. Falls back to
    // the window timer (WM_TIMER with `message` as its ID) where the multimedia timer is refused.
    PumpTimer(HWND target, UINT message, UINT intervalMs);
    // Stops the timer; once this returns no callback runs and nothing more is posted.
    ~PumpTimer();

    PumpTimer(const PumpTimer&) = delete;
    PumpTimer& operator=(const PumpTimer&) = delete;

    // Called by the window, on its thread, as it takes a tick: lets the next one be posted.
    void Acknowledge() { pending_.store(false, std::memory_order_release); }

    // True where the 1 ms multimedia timer runs, false on the 10 ms window-timer fallback.
    bool Precise() const { return timerId_ != 0; }

private:
    static void CALLBACK Fire(UINT id, UINT reserved, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

    HWND target_;
    UINT message_;
    UINT timerId_ = 0;
    UINT_PTR windowTimerId_ = 0;
    std::atomic<bool> pending_{false};
};

}  // namespace ravavu
