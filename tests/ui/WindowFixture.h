// A main window on the offscreen platform, wired to in-process virtual controllers, with its
// timer stopped so that each test ticks the pump itself.
#pragma once

#include <QStatusBar>
#include <QtTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "InProcessBus.h"
#include "Link.h"
#include "LinkState.h"
#include "Read_tr.h"
#include "Unit3.h"
#include "WindowControls.h"

namespace ravavu::test {

class RecordingCuePlayer : public CuePlayer {
public:
    explicit RecordingCuePlayer(std::vector<std::string>* played, int* prepared = nullptr)
        : played_(played), prepared_(prepared) {}
    void Play(const char* fileName) override { played_->push_back(fileName); }
    void Prepare() override {
        if (prepared_) ++*prepared_;
    }

private:
    std::vector<std::string>* played_;
    int* prepared_;
};

class WindowHarness : public WindowControls {
public:
    // Makes the window; tests that fault a handler make one of their own kind.
    using MakeWindow = std::function<std::unique_ptr<TForm3>(std::unique_ptr<CuePlayer>)>;

    explicit WindowHarness(const MakeWindow& make = {}) {
        ResetLink();
        vc::InProcessBus::Reset();
        auto player = std::make_unique<RecordingCuePlayer>(&cues, &cuesPrepared);
        window = make ? make(std::move(player)) : std::make_unique<TForm3>(std::move(player));
        timer()->stop();
    }
    ~WindowHarness() {
        window.reset();  // cuts the reader off
        for (auto& c : vc::InProcessBus::Controllers()) c->Unplug();
        if (ReaderThread && !ReaderThread->WaitForExit(std::chrono::seconds(10))) {
            qWarning("reader thread did not end");
        }
        ReaderThread.reset();
        ResetLink();
        vc::InProcessBus::Reset();
    }

    std::shared_ptr<vc::Controller> attach(vc::ControllerConfig config = {}) {
        auto controller = vc::Controller::Create(std::move(config));
        vc::InProcessBus::Attach(controller);
        return controller;
    }

    // Ticks until the reader has queued `count` reports and then dispatches them.
    bool pumpReports(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!QTest::qWaitFor([] { return QueueSize() > 0; }, 10000)) return false;
            window->Timer1Timer();
        }
        return true;
    }

    std::vector<std::string> cues;
    int cuesPrepared = 0;
    std::unique_ptr<TForm3> window;

protected:
    QWidget* Window() const override { return window.get(); }
};

}  // namespace ravavu::test
