// The Windows main window, wired to in-process virtual controllers, with Timer1 stopped so that
// each test ticks the pump itself; and the reading of its controls as the user sees them.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Application.h"
#include "InProcessBus.h"
#include "LinkFixture.h"
#include "LinkState.h"
#include "Read_tr.h"
#include "TestWindow.h"
#include "Unit3.h"

namespace ravavu::test {

inline bool Enabled(HWND control) { return IsWindowEnabled(control) != FALSE; }

class WindowFixture : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        window = MakeWindow([this](const char* file) {
            if (failingCues) throw std::runtime_error("cue device failed");
            cues.push_back(file);
        });
        StopTimer();
    }

    // Tests that fault a handler make a window of their own kind.
    virtual std::unique_ptr<TForm3> MakeWindow(CuePlayer cuePlayer) {
        return std::make_unique<TForm3>(std::move(cuePlayer));
    }

    void TearDown() override {
        window.reset();  // cuts the reader off
        for (auto& controller : vc::InProcessBus::Controllers()) controller->Unplug();
        if (ReaderThread && !ReaderThread->WaitForExit(std::chrono::seconds(10))) {
            ADD_FAILURE() << "the reader thread did not end";
        }
        ReaderThread.reset();
        LinkFixture::TearDown();
    }

    // The test ticks the pump itself; ticks already posted are dropped.
    void StopTimer() {
        window->Timer1.reset();
        MSG message;
        while (PeekMessageW(&message, window->Handle(), WM_TIMER1, WM_TIMER1, PM_REMOVE)) {
        }
    }

    template <typename Predicate>
    bool PumpUntil(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        return test::PumpUntil(*window, done, timeout);
    }

    // Waits until the reader has queued a report and dispatches it, `count` times.
    bool PumpReports(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!PumpUntil([] { return QueueSize() > 0; })) return false;
            window->Timer1Timer();
        }
        return true;
    }

    // Connects to an attached controller and shows its announcement.
    void ConnectAndIdentify() {
        window->Button1Click();
        ASSERT_TRUE(PumpReports(1));
    }

    std::vector<std::string> LogLines() const {
        const std::string text = Text(window->Memo1);
        std::vector<std::string> lines;
        if (text.empty()) return lines;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = text.find("\r\n", start);
            lines.push_back(text.substr(start, end - start));
            if (end == std::string::npos) return lines;
            start = end + 2;
        }
    }

    std::vector<std::string> cues;
    bool failingCues = false;  // the cue player throws, as a failing handler would
    std::unique_ptr<TForm3> window;
};

}  // namespace ravavu::test
