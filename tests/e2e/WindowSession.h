// The test's side of a virtual-controller run, for Qt tests: the same control FIFO, event log and
// host-frame log as Session.h, but every wait keeps the event loop running, so that the window's
// own timer goes on ticking while a test waits for the controller.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>
#include <functional>

#include "VcClient.h"

namespace ravavu::e2e {

// Generous: the sanitizer builds are several times slower than the default one.
constexpr int kPatienceMs = 20000;

class WindowSession {
public:
    // Empty when this process was started by virtual-controller with --events, --log and
    // --control.
    static QString MissingReason() { return QString::fromStdString(test::MissingReason(true)); }

    WindowSession()
        : events_(qEnvironmentVariable(test::kVcEventsVariable)),
          frames_(qEnvironmentVariable(test::kVcLogVariable)),
          control_(qEnvironmentVariable(test::kVcControlVariable)) {}

    static int ControllerCount() { return qEnvironmentVariableIntValue(test::kVcCountVariable); }

    // A position in the event log; the events after it are those that happen from now on.
    qint64 Mark() const { return Size(events_); }
    QStringList EventsSince(qint64 mark) const { return LinesSince(events_, mark); }

    // The same for the host-frame log ("SERIAL HEX" a line).
    qint64 FrameMark() const { return Size(frames_); }
    QStringList FramesSince(qint64 mark) const { return LinesSince(frames_, mark); }

    bool WaitForEvent(qint64 mark, const std::function<bool(const QString&)>& match) const {
        return QTest::qWaitFor(
            [&] {
                for (const QString& line : EventsSince(mark)) {
                    if (match(line)) return true;
                }
                return false;
            },
            kPatienceMs);
    }

    bool WaitForEventLine(qint64 mark, const QString& line) const {
        return WaitForEvent(mark, [&](const QString& event) { return event == line; });
    }

    bool WaitForEventStarting(qint64 mark, const QString& prefix) const {
        return WaitForEvent(mark, [&](const QString& event) { return event.startsWith(prefix); });
    }

    // Sends one control command and waits until virtual-controller has carried it out. Returns
    // why it failed, or an empty string.
    QString Command(const QString& line) const {
        const qint64 mark = Mark();
        const int fd = open(control_.toLocal8Bit().constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return QStringLiteral("cannot open the control FIFO ") + control_;
        const QByteArray text = line.toUtf8() + '\n';
        const ssize_t written = write(fd, text.constData(), static_cast<size_t>(text.size()));
        close(fd);
        if (written != text.size()) return QStringLiteral("short write to the control FIFO");
        bool refused = false;
        const bool answered = WaitForEvent(mark, [&](const QString& event) {
            if (event.startsWith(QStringLiteral("control-error ") + line + QLatin1Char(':'))) {
                refused = true;
            }
            return refused || event == QStringLiteral("control ") + line;
        });
        if (!answered) return QStringLiteral("no answer to control command: ") + line;
        if (refused) return QStringLiteral("control command refused: ") + line;
        return {};
    }

private:
    static qint64 Size(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().size() : 0;
    }

    static QStringList LinesSince(const QString& path, qint64 mark) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray all = file.readAll();
        if (mark >= all.size()) return {};
        // Only whole lines: one being written has no line end yet.
        QByteArray tail = all.mid(mark);
        tail.truncate(tail.lastIndexOf('\n') + 1);
        QStringList lines = QString::fromUtf8(tail).split(QLatin1Char('\n'));
        lines.removeLast();
        return lines;
    }

    QString events_;
    QString frames_;
    QString control_;
};

}  // namespace ravavu::e2e

// Inside a test slot: makes it fail or skip with `why` when virtual-controller is not around.
#define RAVKO_REQUIRE_SESSION()                                                                \
    do {                                                                                       \
        const QString why = ::ravavu::e2e::WindowSession::MissingReason();                     \
        if (!why.isEmpty()) {                                                                  \
            if (::ravavu::test::OnCi()) QFAIL(qPrintable(why + QStringLiteral(" (CI=true)"))); \
            QSKIP(qPrintable(why));                                                            \
        }                                                                                      \
    } while (0)
