// The main window. It implements the window states (the one place that says what each does to
// which control) and the handlers of its controls. User-interface thread only, apart from the
// device-lost hand-over, which the reader thread posts to it.
#pragma once

#include <QColor>
#include <QWidget>
#include <memory>

#include "CuePlayer.h"
#include "Read_tr.h"
#include "WindowStates.h"

class QLabel;
class QTimer;

namespace Ui {
class TForm3;
}

namespace ravavu {

class TForm3 : public QWidget, public WindowStates {
    Q_OBJECT

public:
    // Sets Form3 before the controls exist, builds them, then runs FormCreate.
    explicit TForm3(std::unique_ptr<CuePlayer> cues, QWidget* parent = nullptr);
    // Cuts the reader thread off before the controls go.
    ~TForm3() override;

    // Window states.
    void ApplyDisconnectedState() override;
    void ApplyRestColour() override;
    void ApplyIdentifiedState(const std::string& modelText, const std::string& uniqueIdText,
                              MassStorageSwitch massStorage) override;
    Q_INVOKABLE void ApplyDeviceLostState() override;
    void AppendLogLine(const std::string& line) override;

    // Handlers.
    void FormCreate();
    void Button1Click();
    void Button1MouseEnter();
    void Button1MouseDown();
    void Button5Click();
    // The pump tick, then Timer1's rate for what is left to do (see PumpInterval).
    void Timer1Timer();

    // The background colours of the states.
    static QColor StartColour();
    static QColor RestColour();
    static QColor DeviceLostColour();
    static QColor PanelColour();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The first paint also gets the cues ready, once the window is on screen.
    void paintEvent(QPaintEvent* event) override;

private:
    // The reader's device-lost hand-over, queued to this thread.
    Q_INVOKABLE void DeviceLost();
    void UpdateTimer1();
    void ShowWindowColour(const QColor& colour);

    std::unique_ptr<Ui::TForm3> ui;
    QTimer* Timer1 = nullptr;
    QColor windowColour_;  // the background colour last shown
    bool idBoxEmpty_ = false;
    QLabel* StatusPanel0 = nullptr;
    QLabel* StatusPanel1 = nullptr;
    std::unique_ptr<CuePlayer> cues_;
    bool cuesPrepared_ = false;
};

// The one main window, set before it is constructed; null once it is gone.
extern TForm3* Form3;

// The reader started by FormCreate. Shut down (and so cut off from the queue, the handle and the
// window) when the window goes; never waited for.
extern std::unique_ptr<ReadThread> ReaderThread;

// The cue files, relative to the working directory.
extern const char* const kHoverCueFile;
extern const char* const kPressCueFile;

}  // namespace ravavu
