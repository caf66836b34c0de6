// Timer1: a tick delivered to a window as a posted message, every millisecond while the pump
// has work and at the window timer's usual rate otherwise.
//
// The window timer (SetTimer) cannot go below 10 ms, which would cap the pump at a hundred
// reports a second, so the 1 ms tick comes from the multimedia timer's own thread instead, which
// posts one message per tick. At most one tick is waiting in the queue at any time: a busy
// window gets the next tick once it has handled the last one rather than a backlog. Posted
// messages are also dispatched by modal loops (a message box, a window being moved), so the
// pump keeps going while those run. The multimedia timer raises the system's timer resolution
// for every program while it runs, so the slower rates use the window timer.
//
// User-interface thread only, apart from the multimedia timer's callback.
#pragma once

#include <windows.h>

#include <atomic>

namespace ravavu {

class PumpTimer {
public:
    // Starts ticking at once: `message` is posted to `target` every `intervalMs`.
    PumpTimer(HWND target, UINT message, UINT intervalMs);
    // Stops the timer; once this returns no callback runs and nothing more is posted.
    ~PumpTimer();

    PumpTimer(const PumpTimer&) = delete;
    PumpTimer& operator=(const PumpTimer&) = delete;

    // Ticks every `intervalMs` from now on; nothing when that is the interval already. Below
    // 10 ms on the multimedia timer, falling back to the window timer (WM_TIMER with `message`
    // as its ID) where that is refused; the window timer from 10 ms on.
    void SetInterval(UINT intervalMs);
    UINT Interval() const { return intervalMs_; }

    // Called by the window, on its thread, once it has handled a tick: lets the next one be
    // posted.
    void Acknowledge() { pending_.store(false, std::memory_order_release); }

    // True while the multimedia timer ticks; false on the window timer.
    bool Precise() const { return timerId_ != 0; }

private:
    static void CALLBACK Fire(UINT id, UINT reserved, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    void Start();
    void Stop();

    HWND target_;
    UINT message_;
    UINT intervalMs_;
    UINT timerId_ = 0;
    UINT_PTR windowTimerId_ = 0;
    std::atomic<bool> pending_{false};
};

}  // namespace ravavu
