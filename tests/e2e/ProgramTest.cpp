// The real program, unchanged, against virtual-controller's controller: on a private X server
// (Xvfb), clicked with xdotool, closed the way a desktop closes a window (WM_DELETE_WINDOW). Runs
// as virtual-controller's command; the program's path comes from RAVAVU_PROGRAM.
#include <xcb/xcb.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstring>

#include "WindowSession.h"

using ravavu::e2e::kPatienceMs;
using ravavu::e2e::WindowSession;

namespace {

const QString kIdentifyFrame =
    QStringLiteral("01F00FABBC") + QString(110, QLatin1Char('0')) + QStringLiteral("0A6900E9");
const QString kMassStorageFrame =
    QStringLiteral("01F00FABC0") + QString(110, QLatin1Char('0')) + QStringLiteral("0679A48A");

// Centres of the buttons in window coordinates (the fixed layout of the window).
const QPoint kConnect(8 + 86 / 2, 43 + 25 / 2);
const QPoint kMassStorage(10 + 16 + 265 / 2, 74 + 83 + 25 / 2);

bool Accepts(const QString& display) {
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return connected;
}

// Asks the window to close, as a window manager's close button does.
bool SendDeleteWindow(const QString& display, quint32 window) {
    xcb_connection_t* connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    auto atom = [&](const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
        return value;
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // Checked: the server has handled the request once the check returns.
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_send_event_checked(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                           reinterpret_cast<const char*>(&event)));
    if (error != nullptr) qWarning("sending WM_DELETE_WINDOW failed: X error %d", error->error_code);
    const bool sent = error == nullptr && event.type != XCB_ATOM_NONE;
    free(error);
    xcb_disconnect(connection);
    return sent;
}

}  // namespace

class ProgramE2E : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectSwitchReconnectAndClose();

private:
    QString xdotool(const QStringList& args) const;
    bool click(const QPoint& at) const;
    bool running() const { return program_.state() != QProcess::NotRunning; }

    WindowSession session_;
    QProcess server_;
    QProcess program_;
    QString display_;
    QString window_;
    QString xdotool_;
};

void ProgramE2E::initTestCase() {
    RAVKO_REQUIRE_SESSION();
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        if (ravavu::e2e::OnCi()) QFAIL("Xvfb is not installed (CI=true)");
        QSKIP("Xvfb is not installed: no X server to show the program on");
    }
    xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool_.isEmpty()) QSKIP("xdotool is not installed: nothing to click the program with");
    QVERIFY2(!qEnvironmentVariableIsEmpty("RAVAVU_PROGRAM"), "RAVAVU_PROGRAM is not set");

    // A display number of its own, written to standard output once the server accepts clients.
    server_.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                         QStringLiteral("-screen"), QStringLiteral("0"),
                         QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp"),
                         // Else it resets whenever its last client leaves, refusing clients
                         // meanwhile.
                         QStringLiteral("-noreset")});
    QVERIFY2(server_.waitForStarted(kPatienceMs), qPrintable(server_.errorString()));
    QVERIFY(QTest::qWaitFor([&] { return server_.canReadLine() || !server_.isOpen(); },
                            kPatienceMs));
    display_ = QLatin1Char(':') + QString::fromLatin1(server_.readLine()).trimmed();
    QVERIFY2(display_.size() > 1, qPrintable(server_.readAllStandardError()));
    QVERIFY2(QTest::qWaitFor([&] { return Accepts(display_); }, kPatienceMs),
             qPrintable(QStringLiteral("Xvfb on %1 accepts no clients: %2")
                            .arg(display_, QString::fromLocal8Bit(server_.readAllStandardError()))));
}

void ProgramE2E::cleanupTestCase() {
    if (program_.state() != QProcess::NotRunning) {
        program_.kill();
        program_.waitForFinished(kPatienceMs);
    }
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(kPatienceMs)) {
            server_.kill();
            server_.waitForFinished(kPatienceMs);
        }
    }
}

QString ProgramE2E::xdotool(const QStringList& args) const {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    tool.setProcessEnvironment(env);
    tool.start(xdotool_, args);
    if (!tool.waitForFinished(kPatienceMs) || tool.exitCode() != 0) return {};
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

bool ProgramE2E::click(const QPoint& at) const {
    const QStringList args{QStringLiteral("mousemove"), QStringLiteral("--window"), window_,
                           QString::number(at.x()), QString::number(at.y()),
                           QStringLiteral("click"), QStringLiteral("1")};
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    tool.setProcessEnvironment(env);
    tool.start(xdotool_, args);
    return tool.waitForFinished(kPatienceMs) && tool.exitCode() == 0;
}

void ProgramE2E::connectSwitchReconnectAndClose() {
    QTemporaryDir workDir;  // no cue files there: the desktop's default sound, if any
    QVERIFY(workDir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program_.setProcessEnvironment(env);
    program_.setWorkingDirectory(workDir.path());
    program_.setProcessChannelMode(QProcess::ForwardedChannels);
    program_.start(qEnvironmentVariable("RAVAVU_PROGRAM"), {});
    QVERIFY2(program_.waitForStarted(kPatienceMs), qPrintable(program_.errorString()));

    QVERIFY(QTest::qWaitFor(
        [&] {
            window_ = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--name"), QStringLiteral("^Ravko RAVAVU v")})
                          .section(QLatin1Char('\n'), 0, 0);
            return !window_.isEmpty() || !running();
        },
        kPatienceMs));
    QVERIFY2(running(), "the program ended before showing its window");

    // Connect: the identify command on the wire.
    qint64 mark = session_.Mark();
    QVERIFY(click(kConnect));
    QVERIFY(session_.WaitForEventLine(mark, QStringLiteral("host-frame 1 ") + kIdentifyFrame));

    // The mass-storage button is enabled once the announcement (status 0xAA) is shown; until
    // then a click on it does nothing, so it is clicked until the command arrives.
    mark = session_.Mark();
    QVERIFY(QTest::qWaitFor(
        [&] {
            click(kMassStorage);
            for (const QString& event : session_.EventsSince(mark)) {
                if (event == QStringLiteral("host-frame 1 ") + kMassStorageFrame) return true;
            }
            return false;
        },
        kPatienceMs));
    // Only the one command, however often the disabled button was clicked before.
    QCOMPARE(session_.EventsSince(mark).filter(QStringLiteral("host-frame ")).size(), 1);
    QVERIFY(session_.WaitForEventStarting(mark, QStringLiteral("unplugged 1 ")));
    QVERIFY2(running(), "the program ended when the controller left");

    // Back on the bus: Connect works again; the reader takes the announcement and waits for more.
    QVERIFY(session_.Command(QStringLiteral("replug")).isEmpty());
    mark = session_.Mark();
    QVERIFY(click(kConnect));
    QVERIFY(session_.WaitForEventLine(mark, QStringLiteral("host-frame 1 ") + kIdentifyFrame));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QStringList events = session_.EventsSince(mark);
            const auto read = std::find_if(events.begin(), events.end(), [](const QString& e) {
                return e.startsWith(QStringLiteral("read 1 "));
            });
            return std::any_of(read, events.end(), [](const QString& e) {
                return e.startsWith(QStringLiteral("read-waiting 1 "));
            });
        },
        kPatienceMs));

    // Closed while its reader is blocked in a read: the program ends, normally.
    QVERIFY(SendDeleteWindow(display_, window_.toUInt()));
    QVERIFY(QTest::qWaitFor([&] { return !running(); }, kPatienceMs));
    QCOMPARE(program_.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program_.exitCode(), 0);
}

QTEST_MAIN(ProgramE2E)
#include "ProgramTest.moc"
