// A main window on the offscreen platform, wired to in-process virtual controllers, with its
// timer stopped so that each test ticks the pump itself.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "InProcessBus.h"
#include "Link.h"
#include "LinkState.h"
#include "LogMemo.h"
#include "Read_tr.h"
#include "Unit3.h"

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

inline std::size_t QueueSize() {
    std::lock_guard<std::mutex> lock(QueueMutex);
    return ReportQueue.size();
}

inline void Enqueue(const DeviceReport& report) {
    std::lock_guard<std::mutex> lock(QueueMutex);
    ReportQueue.push_back(report);
}

class WindowHarness {
public:
    WindowHarness() {
        ResetLink();
        vc::InProcessBus::Reset();
        window =
            std::make_unique<TForm3>(std::make_unique<RecordingCuePlayer>(&cues, &cuesPrepared));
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

    template <typename T>
    T* find(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    QLabel* label() const { return find<QLabel>("Label1"); }
    QLineEdit* edit() const { return find<QLineEdit>("Edit1"); }
    LogMemo* memo() const { return find<LogMemo>("Memo1"); }
    QPushButton* connectButton() const { return find<QPushButton>("Button1"); }
    QPushButton* massStorageButton() const { return find<QPushButton>("Button5"); }
    QTimer* timer() const { return find<QTimer>("Timer1"); }
    QColor background() const { return window->palette().color(QPalette::Window); }
    QStringList logLines() const {
        const QString text = memo()->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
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
};

}  // namespace ravavu::test
