// The real program, unchanged, against virtual-controller's controller: on a private X server
// (Xvfb), clicked with xdotool, closed the way a desktop closes a window (WM_DELETE_WINDOW). Runs
// as virtual-controller's command; the program's path comes from RAVAVU_PROGRAM.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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

// A child process, started with fork and exec rather than QProcess: ThreadSanitizer's runtime
// aborts in the child of the clone() that QProcess uses.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (Running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
        }
        if (output_ >= 0) close(output_);
    }

    // Starts `program` with the environment plus `extraEnv` ("NAME=value"), in `dir` unless
    // empty, its standard output in a pipe when `captureOutput`.
    bool Start(const QString& program, const QStringList& args, const QStringList& extraEnv = {},
               const QString& dir = {}, bool captureOutput = false) {
        std::vector<std::string> argStrings{program.toStdString()};
        for (const QString& arg : args) argStrings.push_back(arg.toStdString());
        std::vector<std::string> envStrings;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const bool replaced =
                std::any_of(extraEnv.begin(), extraEnv.end(), [&](const QString& x) {
                    const std::string name = x.section(QLatin1Char('='), 0, 0).toStdString() + "=";
                    return entry.rfind(name, 0) == 0;
                });
            if (!replaced) envStrings.push_back(entry);
        }
        for (const QString& x : extraEnv) envStrings.push_back(x.toStdString());
        std::vector<char*> argv, envp;
        for (auto& a : argStrings) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string workDir = dir.toStdString();

        int pipeFds[2] = {-1, -1};
        if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            if (captureOutput) dup2(pipeFds[1], STDOUT_FILENO);
            if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        if (captureOutput) {
            close(pipeFds[1]);
            output_ = pipeFds[0];
            fcntl(output_, F_SETFL, O_NONBLOCK);
        }
        return pid_ > 0;
    }

    bool Running() {
        if (pid_ <= 0 || exited_) return false;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
        return !exited_;
    }
    bool WaitForExit() {
        return QTest::qWaitFor([&] { return !Running(); }, kPatienceMs);
    }
    bool ExitedNormally() const { return exited_ && WIFEXITED(status_); }
    int ExitCode() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    int Signal() const { return WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
    void Send(int signal) {
        if (Running()) kill(pid_, signal);
    }

    // What it has written to its standard output since the last call.
    QByteArray ReadOutput() {
        QByteArray text;
        char buffer[4096];
        for (ssize_t n; output_ >= 0 && (n = read(output_, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, n);
        }
        return text;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool exited_ = false;
    int output_ = -1;
};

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
    if (error != nullptr)
        qWarning("sending WM_DELETE_WINDOW failed: X error %d", error->error_code);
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
    // xdotool's standard output, or an empty string when it failed.
    QString xdotool(const QStringList& args) const;
    bool click(const QPoint& at) const;

    WindowSession session_;
    Child server_;
    Child program_;
    QString display_;
    QString window_;
    QString xdotool_;
};

void ProgramE2E::initTestCase() {
    RAVKO_REQUIRE_SESSION();
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        if (ravavu::test::OnCi()) QFAIL("Xvfb is not installed (CI=true)");
        QSKIP("Xvfb is not installed: no X server to show the program on");
    }
    xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool_.isEmpty()) QSKIP("xdotool is not installed: nothing to click the program with");
    QVERIFY2(!qEnvironmentVariableIsEmpty("RAVAVU_PROGRAM"), "RAVAVU_PROGRAM is not set");

    // A display number of its own, written to standard output once the server accepts clients.
    QVERIFY(
        server_.Start(xvfb,
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1024x768x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                       // Else it resets whenever its last client leaves, refusing
                       // clients meanwhile.
                       QStringLiteral("-noreset")},
                      {}, {}, true));
    QByteArray number;
    QVERIFY(QTest::qWaitFor(
        [&] {
            number += server_.ReadOutput();
            return number.contains('\n') || !server_.Running();
        },
        kPatienceMs));
    display_ = QLatin1Char(':') + QString::fromLatin1(number).trimmed();
    QVERIFY2(display_.size() > 1, "Xvfb gave no display number");
    QVERIFY2(QTest::qWaitFor([&] { return Accepts(display_); }, kPatienceMs),
             qPrintable(QStringLiteral("Xvfb on %1 accepts no clients").arg(display_)));
}

void ProgramE2E::cleanupTestCase() {
    program_.Send(SIGKILL);
    program_.WaitForExit();
    server_.Send(SIGTERM);
    if (!server_.WaitForExit()) server_.Send(SIGKILL);
}

QString ProgramE2E::xdotool(const QStringList& args) const {
    Child tool;
    if (!tool.Start(xdotool_, args, {QStringLiteral("DISPLAY=") + display_}, {}, true)) return {};
    QByteArray output;
    // Its output is small enough for the pipe; read on the way all the same.
    const bool ended = QTest::qWaitFor(
        [&] {
            output += tool.ReadOutput();
            return !tool.Running();
        },
        kPatienceMs);
    output += tool.ReadOutput();
    if (!ended || tool.ExitCode() != 0) return {};
    return QString::fromLocal8Bit(output).trimmed();
}

bool ProgramE2E::click(const QPoint& at) const {
    // "search" prints the window; mousemove and click print nothing, so check the status.
    Child tool;
    if (!tool.Start(xdotool_,
                    {QStringLiteral("mousemove"), QStringLiteral("--window"), window_,
                     QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
                     QStringLiteral("1")},
                    {QStringLiteral("DISPLAY=") + display_})) {
        return false;
    }
    return tool.WaitForExit() && tool.ExitCode() == 0;
}

void ProgramE2E::connectSwitchReconnectAndClose() {
    QTemporaryDir workDir;  // no cue files there: the desktop's default sound, if any
    QVERIFY(workDir.isValid());
    QVERIFY(program_.Start(
        qEnvironmentVariable("RAVAVU_PROGRAM"), {},
        {QStringLiteral("DISPLAY=") + display_, QStringLiteral("QT_QPA_PLATFORM=xcb")},
        workDir.path()));

    QVERIFY(QTest::qWaitFor(
        [&] {
            window_ = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                               QStringLiteral("--name"), QStringLiteral("^Ravko RAVAVU v")})
                          .section(QLatin1Char('\n'), 0, 0);
            return !window_.isEmpty() || !program_.Running();
        },
        kPatienceMs));
    QVERIFY2(program_.Running(), "the program ended before showing its window");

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
            return session_.EventsSince(mark).contains(QStringLiteral("host-frame 1 ") +
                                                       kMassStorageFrame);
        },
        kPatienceMs));
    // Only the one command, however often the disabled button was clicked before.
    QCOMPARE(session_.EventsSince(mark).filter(QStringLiteral("host-frame ")).size(), 1);
    QVERIFY(session_.WaitForEventStarting(mark, QStringLiteral("unplugged 1 ")));
    QVERIFY2(program_.Running(), "the program ended when the controller left");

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
    QVERIFY(program_.WaitForExit());
    QVERIFY2(program_.ExitedNormally(),
             qPrintable(QStringLiteral("ended by signal %1").arg(program_.Signal())));
    QCOMPARE(program_.ExitCode(), 0);
}

QTEST_MAIN(ProgramE2E)
#include "ProgramTest.moc"
