// Feeds arbitrary reports to the real window on the offscreen platform: each goes through
// ReportQueue and one Timer1 tick, with a controller open so that the disconnected state does
// not wipe what the reports did. After every tick the controls must show what the reports so far
// say they should.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "Application.h"
#include "FuzzOracle.h"
#include "InProcessBus.h"
#include "Link.h"
#include "LogMemo.h"
#include "Read_tr.h"
#include "Unit3.h"

using namespace ravavu;
using namespace ravavu::fuzz;

namespace {

struct Fixture {
    Application* app = nullptr;
    TForm3* window = nullptr;
    QLabel* label = nullptr;
    QLineEdit* edit = nullptr;
    LogMemo* memo = nullptr;
    QPushButton* massStorage = nullptr;
    std::shared_ptr<vc::Controller> controller;
    QString labelText;  // the label keeps its text from one input to the next
};

// Created once and never destroyed: the window and the application outlive every input.
Fixture* fx = nullptr;

template <typename T>
T* Control(const char* name) {
    T* control = fx->window->findChild<T*>(QString::fromLatin1(name));
    Check(control != nullptr, "control missing", QString::fromLatin1(name));
    return control;
}

void CheckControls(const QStringList& lines, const QString& uniqueId, bool massStorageEnabled) {
    const QString label = fx->label->text();
    Check(label == QStringLiteral("WAITING FOR CONNECTION:") ||
              label == QStringLiteral("Waiting for device:") || IsKnownModelText(label),
          "Label1 shows an unknown text", label);
    Check(label == fx->labelText, "Label1 does not show the last model", label);

    const QString edit = fx->edit->text();
    Check(edit.isEmpty() || IsUniqueIdText(edit), "Edit1 is neither empty nor a unique ID", edit);
    Check(edit == uniqueId, "Edit1 does not show the last unique ID", edit);

    Check(fx->massStorage->isEnabled() == massStorageEnabled,
          "mass-storage button state differs from the last deciding announcement");

    // The log's lines as the box holds them; an empty log is one empty line.
    QStringList shown;
    for (int i = 0; i < fx->memo->lineCount(); ++i) shown.push_back(fx->memo->line(i));
    if (fx->memo->isEmpty()) shown.clear();
    for (const QString& line : shown) {
        CheckLogLine(line);
        Check(!line.contains(QChar::LineSeparator) && !line.contains(QChar::ParagraphSeparator),
              "a Memo1 line shows as more than one line", line);
    }
    Check(shown.size() == lines.size(), "Memo1 has another number of lines than texts received",
          fx->memo->toPlainText());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        Check(shown[i] == lines[i], "Memo1 line differs from the text received", shown[i]);
    }

    Check(fx->window->palette().color(QPalette::Window) == TForm3::RestColour(),
          "background is not the rest colour after a tick");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    (void)argc;
    (void)argv;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int appArgc = 1;
    static char appName[] = "ravavu_fuzz_window";
    static char* appArgv[] = {appName, nullptr};

    fx = new Fixture;
    fx->app = new Application(appArgc, appArgv);

    vc::ControllerConfig config;
    config.answerIdentify = false;  // silent: the reader stays blocked, only the fuzzer reports
    fx->controller = vc::Controller::Create(config);
    vc::InProcessBus::Attach(fx->controller);

    fx->window = new TForm3(nullptr);
    Control<QTimer>("Timer1")->stop();  // the fuzzer ticks the pump itself
    fx->window->show();
    fx->label = Control<QLabel>("Label1");
    fx->edit = Control<QLineEdit>("Edit1");
    fx->memo = Control<LogMemo>("Memo1");
    fx->massStorage = Control<QPushButton>("Button5");
    fx->labelText = fx->label->text();

    fx->window->Button1Click();
    Check(DeviceHandle.load() != nullptr, "Connect did not open the virtual controller");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every input starts from a cleared window, as after a disconnect.
    fx->window->ApplyDisconnectedState();
    {
        std::lock_guard<std::mutex> lock(QueueMutex);
        ReportQueue.clear();
    }
    QStringList lines;
    QString uniqueId;
    bool massStorageEnabled = false;

    for (const DeviceReport& report : ReportsOf(data, size)) {
        {
            std::lock_guard<std::mutex> lock(QueueMutex);
            ReportQueue.push_back(report);
        }
        fx->window->Timer1Timer();
        {
            std::lock_guard<std::mutex> lock(QueueMutex);
            Check(ReportQueue.empty(), "a tick left the report in the queue");
        }
        Check(DeviceHandle.load() != nullptr, "the controller was dropped");

        const Effect effect = ExpectedEffect(report);
        if (effect.kind == Effect::Log) {
            // The log keeps every text to one line: whatever would break it shows as a space.
            QString shownText = effect.text;
            for (QChar& c : shownText) {
                if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
                    c == QChar::ParagraphSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1)) {
                    c = u' ';
                }
            }
            lines.push_back(shownText);
        } else if (effect.kind == Effect::Identified) {
            fx->labelText = effect.text;
            uniqueId = effect.uniqueId;
            if (effect.massStorage != MassStorageSwitch::Unchanged) {
                massStorageEnabled = effect.massStorage == MassStorageSwitch::Allowed;
            }
        }
        CheckControls(lines, uniqueId, massStorageEnabled);
    }
    return 0;
}
