/*
 * Qt Test cases for the main window, TForm3, driven through WindowHarness. Each test builds a
 * harness, which resets the shared link state and the in-process bus, makes the window with a
 * recording cue player and stops its timer. Tests then attach virtual controllers and drive the
 * window by calling Button1Click and Timer1Timer themselves. Reports reach the window through the
 * shared queue: the reader thread fills it, or a test fills it with Enqueue, and each Timer1Timer
 * call dispatches what is queued. A test must connect and pump the first report before it enqueues
 * its own reports. Data-driven slots take their rows from the shared WindowCases tables, so these
 * tests and the tables agree on labels, colours and texts.
 */
#include <QAccessible>
#include <QLoggingCategory>
#include <QSet>

#include "Announcements.h"
#include "Application.h"
#include "WindowCases.h"
#include "WindowFixture.h"

using namespace ravavu;
using test::Enqueue;
using test::QueueSize;
using test::WindowHarness;

// Registers DeviceReport with Qt's metatype system so that a whole report can be a QTest data
// column and be read back with QFETCH.
Q_DECLARE_METATYPE(ravavu::DeviceReport)

namespace {

// These expectations are built once from the shared case tables, so a label or colour is changed
// in one place only.
const QString kStartLabel = QString::fromStdString(test::StartLabel());
const QString kLostLabel = QString::fromStdString(test::LostLabel());
const QColor kRestColour(test::RestColour()[0], test::RestColour()[1], test::RestColour()[2]);
using test::Sealed;

// Builds the controller's own announcement frame, so the tests feed the window the same bytes that
// an attached controller would send. The unique ID is value-initialized unless a caller passes
// one.
DeviceReport AnnouncementReport(std::uint32_t code, std::uint8_t status,
                                std::array<std::uint8_t, 12> uid = {}) {
    return vc::Controller::AnnouncementReport(code, status, uid);
}

}  // namespace

// Each private slot is one test. A slot named x_data supplies the rows for slot x, and QtTest runs
// x once per row.
class WindowTest : public QObject {
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void windowSettings();
    void builtInIcon_data();
    void builtInIcon();
    void startStateUntilTheFirstTick();
    void ignoredReports_data();
    void ignoredReports();
    void deviceText_data();
    void deviceText();
    void massStorageButton_data();
    void massStorageButton();
    void uniqueIdText_data();
    void uniqueIdText();
    void disconnectedTickErasesWhatTheUserTyped();
    void cues_data();
    void cues();
    void keysClickTheFocusedButton_data();
    void keysClickTheFocusedButton();
    void cuesGetReadyOnceTheWindowIsPainted();
    void repeatedStatesDoNotRepaint();
    void connectDiagnostics_data();
    void connectDiagnostics();
    void whatAssistiveTechnologyGets_data();
    void whatAssistiveTechnologyGets();
};

void WindowTest::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    for (const test::LayoutRow& row : test::LayoutRows()) {
        // Rows are named after the control, so a failure names the widget whose geometry differs.
        QTest::newRow(row.control.c_str()) << QString::fromStdString(row.control)
                                           << QRect(row.left, row.top, row.width, row.height);
    }
}

void WindowTest::layout() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    WindowHarness h;
    // Controls are looked up by objectName. The QVERIFY fails the row if the window has no child
    // with that name.
    auto* widget = h.window->findChild<QWidget*>(name);
    QVERIFY(widget);
    if (name == QLatin1String("Label1")) {
        // It sizes itself to its text: only the position is fixed.
        QCOMPARE(widget->pos(), geometry.topLeft());
    } else {
        QCOMPARE(widget->geometry(), geometry);
    }
    // Button5 must be a child of Panel1, not just placed over it, because its geometry is compared
    // in the panel's coordinates.
    if (name == QLatin1String("Button5")) QCOMPARE(widget->parentWidget()->objectName(), "Panel1");
}

void WindowTest::windowSettings() {
    WindowHarness h;
    QCOMPARE(h.window->windowTitle(), QStringLiteral("Ravko RAVAVU v1.19"));
    QCOMPARE(h.window->size(), QSize(319, 632));
    // A minimum size equal to the maximum size keeps the window from being resized.
    QCOMPARE(h.window->minimumSize(), h.window->maximumSize());
    QVERIFY(!(h.window->windowFlags() & Qt::WindowMinMaxButtonsHint));
    QVERIFY(h.window->windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(h.window->font().pointSize(), 8);

    // Tab order: Connect, the ID box, the mass-storage button (inside the panel), the log.
    auto nextTabStop = [](QWidget* w) {
        // The do-while always moves at least one step, then skips every widget that does not
        // accept Tab focus, such as labels and the panel.
        do w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        return w;
    };
    QCOMPARE(nextTabStop(h.connectButton()), h.edit());
    QCOMPARE(nextTabStop(h.edit()), h.massStorageButton());
    QCOMPARE(nextTabStop(h.massStorageButton()), h.memo());
    // The chain is a closed cycle of four: after the log, Tab comes back to Connect.
    QCOMPARE(nextTabStop(h.memo()), h.connectButton());

    auto* panel = h.find<QWidget>("Panel1");
    QCOMPARE(panel->palette().color(QPalette::Window), TForm3::PanelColour());
    QCOMPARE(h.find<QLabel>("StatusPanel0")->width(), 150);
    QCOMPARE(h.find<QLabel>("StatusPanel1")->width(), 50);
    QVERIFY(h.find<QStatusBar>("StatusBar1")->currentMessage().isEmpty());
    QVERIFY(!h.massStorageButton()->isEnabled());
    QVERIFY(h.connectButton()->isEnabled());

    // The log: a vertical scroll bar only, long lines wrap, and the user can type into it.
    QCOMPARE(h.memo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(h.memo()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The line has 5 + 55 = 60 characters. With the horizontal scroll bar off, it must wrap, so
    // there are more visual rows than logical lines.
    h.memo()->appendLine(QStringLiteral("USB: ") + QString(55, QLatin1Char('W')));
    QVERIFY(h.memo()->visualRowCount() > h.memo()->lineCount());
    h.memo()->setFocus();
    // The result begins "xUSB: W", which shows two things: the log accepts typing, and the cursor
    // sits at the start of the text.
    QTest::keyClicks(h.memo(), QStringLiteral("x"));
    QVERIFY(h.memo()->toPlainText().startsWith(QLatin1String("xUSB: W")));
}

void WindowTest::builtInIcon_data() {
    QTest::addColumn<int>("size");
    // The format gives row names such as "16x16" and "256x256".
    for (int size : {16, 24, 32, 48, 64, 256}) QTest::addRow("%dx%d", size, size) << size;
}

// The built-in copies are the packaged PNGs pixel for pixel, as Qt would decode them.
void WindowTest::builtInIcon() {
    QFETCH(int, size);
    const QIcon icon = BuiltInIcon();
    QCOMPARE(icon.availableSizes(),
             (QList<QSize>{{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {256, 256}}));

    // RAVAVU_HICOLOR_DIR comes from the build. For size 32, the path ends in
    // "/32x32/apps/ravavu.png".
    const QString png = QStringLiteral(RAVAVU_HICOLOR_DIR "/%1x%1/apps/ravavu.png").arg(size);
    // Both images are converted to premultiplied ARGB32, so the comparison checks pixels and not
    // the format the decoder picked.
    const QImage expected = QImage(png).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY2(!expected.isNull(), qPrintable(png));
    const QImage actual = icon.pixmap(QSize(size, size)).toImage();
    QCOMPARE(actual.size(), expected.size());
    QCOMPARE(actual.convertToFormat(QImage::Format_ARGB32_Premultiplied), expected);
}

void WindowTest::startStateUntilTheFirstTick() {
    std::vector<std::string> cues;
    // The window is built without a harness so that its timer stays running. WindowHarness would
    // stop it.
    TForm3 window(std::make_unique<test::RecordingCuePlayer>(&cues));
    auto* timer = window.findChild<QTimer*>("Timer1");
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 1);

    auto* memo = window.findChild<LogMemo*>("Memo1");
    auto* edit = window.findChild<QLineEdit*>("Edit1");
    QVERIFY(memo->toPlainText().isEmpty());  // never shows its design-time line
    // Before the first tick, the ID box still shows its design-time text.
    QCOMPARE(edit->text(), QStringLiteral("Edit1"));
    QCOMPARE(window.palette().color(QPalette::Window), TForm3::StartColour());
    QCOMPARE(window.findChild<QLabel*>("Label1")->text(), kStartLabel);

    // The first tick arrives through the event loop.
    QVERIFY(QTest::qWaitFor([&] { return edit->text().isEmpty(); }, 10000));
    QCOMPARE(window.palette().color(QPalette::Window), kRestColour);
    QCOMPARE(window.findChild<QLabel*>("Label1")->text(), kStartLabel);
    // With no harness to tear down, the test stops the timer and shuts down the global reader
    // thread itself.
    window.findChild<QTimer*>("Timer1")->stop();
    ReaderThread->Shutdown();
}

void WindowTest::ignoredReports_data() {
    QTest::addColumn<DeviceReport>("report");
    for (const test::IgnoredReportCase& c : test::IgnoredReportCases()) {
        QTest::newRow(c.name.c_str()) << c.report;
    }
}

void WindowTest::ignoredReports() {
    QFETCH(DeviceReport, report);
    WindowHarness h;
    h.attach();
    // Connecting and pumping the identification report first puts the window in its connected
    // state, so the snapshot below is taken from that state.
    h.window->Button1Click();
    QVERIFY(h.pumpReports(1));
    h.window->AppendLogLine("before");
    const QString label = h.label()->text(), id = h.edit()->text();
    const bool button = h.massStorageButton()->isEnabled();

    Enqueue(report);
    h.window->Timer1Timer();
    // The report is consumed, since the queue is empty again, and yet nothing visible changes.
    QCOMPARE(QueueSize(), 0u);
    QCOMPARE(h.logLines(), QStringList{"before"});
    QCOMPARE(h.label()->text(), label);
    QCOMPARE(h.edit()->text(), id);
    QCOMPARE(h.massStorageButton()->isEnabled(), button);
}

void WindowTest::deviceText_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("line");
    // This window's 8-bit code page is UTF-8: the UTF-8 rows too.
    for (const auto* cases : {&test::DeviceTextCases(), &test::Utf8TextCases()}) {
        for (const test::DeviceTextCase& c : *cases) {
            QTest::newRow(c.name.c_str())
                << QByteArray::fromStdString(c.payload) << QString::fromStdString(c.line);
        }
    }
}

void WindowTest::deviceText() {
    QFETCH(QByteArray, payload);
    QFETCH(QString, line);
    WindowHarness h;
    h.attach();
    h.window->Button1Click();
    QVERIFY(h.pumpReports(1));
    // The payload goes out as a sealed text report. Dispatching it must add exactly one log line.
    DeviceReport r =
        Sealed(kDeviceTextCode, std::vector<std::uint8_t>(payload.begin(), payload.end()));
    Enqueue(r);
    h.window->Timer1Timer();
    QCOMPARE(h.logLines(), QStringList{line});
}

void WindowTest::massStorageButton_data() {
    QTest::addColumn<quint32>("code");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("enabledBefore");
    QTest::addColumn<bool>("enabledAfter");
    QTest::addColumn<QString>("label");
    for (const test::MassStorageCase& c : test::MassStorageCases()) {
        QTest::newRow(c.name.c_str()) << quint32{c.code} << int{c.status} << c.enabledBefore
                                      << c.enabledAfter << QString::fromStdString(c.label);
    }
}

void WindowTest::massStorageButton() {
    QFETCH(quint32, code);
    QFETCH(int, status);
    QFETCH(bool, enabledBefore);
    QFETCH(bool, enabledAfter);
    QFETCH(QString, label);
    WindowHarness h;
    h.attach();
    h.window->Button1Click();
    QVERIFY(h.pumpReports(1));
    // This first announcement sets the button's starting state for the row: status 0xAA must leave
    // it enabled and 0x00 must leave it disabled, as the next check asserts.
    Enqueue(AnnouncementReport(0xF00FE012, enabledBefore ? 0xAA : 0x00));
    h.window->Timer1Timer();
    QCOMPARE(h.massStorageButton()->isEnabled(), enabledBefore);

    DeviceReport r = AnnouncementReport(code, static_cast<std::uint8_t>(status));
    for (std::size_t i = 18; i < 60; ++i) r[i] = 0x5A;  // not read
    // The report is resealed after the bytes are overwritten, so the seal covers the final
    // contents.
    SealReport(r);
    Enqueue(r);
    h.window->Timer1Timer();
    QCOMPARE(h.massStorageButton()->isEnabled(), enabledAfter);
    QCOMPARE(h.label()->text(), label);
    // Every row expects the all-zero ID text, because AnnouncementReport is called here without an
    // ID.
    QCOMPARE(h.edit()->text(), QStringLiteral("Unique ID: 000000000000000000000000"));
}

void WindowTest::uniqueIdText_data() {
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("text");
    for (const test::UniqueIdCase& c : test::UniqueIdCases()) {
        QTest::newRow(c.name.c_str()) << QByteArray(reinterpret_cast<const char*>(c.id.data()),
                                                    static_cast<qsizetype>(c.id.size()))
                                      << QString::fromStdString(c.text);
    }
}

void WindowTest::uniqueIdText() {
    QFETCH(QByteArray, id);
    QFETCH(QString, text);
    std::array<std::uint8_t, 12> uid{};
    // ID bytes past the end of the row stay zero in the 12-byte array.
    std::copy(id.begin(), id.end(), uid.begin());
    WindowHarness h;
    h.attach();
    h.window->Button1Click();
    QVERIFY(h.pumpReports(1));
    Enqueue(AnnouncementReport(0xF00FE00D, 0, uid));
    h.window->Timer1Timer();
    QCOMPARE(h.edit()->text(), text);
    // 35 characters = "Unique ID: " (11) + 12 bytes × 2 hex digits (24).
    QCOMPARE(h.edit()->text().size(), 35);
}

void WindowTest::disconnectedTickErasesWhatTheUserTyped() {
    WindowHarness h;
    // No controller is attached here, so the tick runs in the disconnected state.
    h.window->show();
    QTest::keyClicks(h.memo(), "typed");
    QTest::keyClicks(h.edit(), "typed");
    QVERIFY(!h.memo()->toPlainText().isEmpty());
    // A single disconnected tick clears both the log and the ID box, including text the user typed
    // into them.
    h.window->Timer1Timer();
    QVERIFY(h.memo()->toPlainText().isEmpty());
    QVERIFY(h.edit()->text().isEmpty());
}

void WindowTest::cues_data() {
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QStringList>("played");
    // The connects column is the number of host frames the controller should receive, one for each
    // press that connects.
    QTest::addColumn<int>("connects");
    const QString hover = QStringLiteral("voice//focus.wav");
    const QString press = QStringLiteral("voice//mouse.wav");
    QTest::newRow("pointer enters") << "enter" << QStringList{hover} << 0;
    QTest::newRow("left click") << "left" << QStringList{press} << 1;
    // Any button, any modifier keys: the right one does not connect.
    QTest::newRow("right click") << "right" << QStringList{press} << 0;
    QTest::newRow("middle click with Ctrl") << "middle+ctrl" << QStringList{press} << 0;
    // The second press arrives as a double-click event of its own.
    QTest::newRow("double-click") << "double" << QStringList{press, press} << 2;
}

void WindowTest::cues() {
    QFETCH(QString, gesture);
    QFETCH(QStringList, played);
    QFETCH(int, connects);
    WindowHarness h;
    auto controller = h.attach();
    h.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));

    // Mouse events go through the window, as the window system delivers them. The pointer
    // starts over the log.
    QWindow* window = h.window->windowHandle();
    // Mouse events are sent to the QWindow, so the button's centre is mapped into window
    // coordinates.
    const QPoint at = h.connectButton()->mapTo(h.window.get(), h.connectButton()->rect().center());
    QTest::mouseMove(window, h.memo()->geometry().center());
    // For click gestures, the pointer is already over the button before the cue list is cleared.
    // Only the hover cue is left out of what is compared.
    if (gesture != QLatin1String("enter")) QTest::mouseMove(window, at);
    h.cues.clear();
    if (gesture == QLatin1String("enter")) {
        QTest::mouseMove(window, at);
    } else if (gesture == QLatin1String("left")) {
        QTest::mouseClick(window, Qt::LeftButton, {}, at);
    } else if (gesture == QLatin1String("right")) {
        QTest::mouseClick(window, Qt::RightButton, {}, at);
    } else if (gesture == QLatin1String("middle+ctrl")) {
        QTest::mouseClick(window, Qt::MiddleButton, Qt::ControlModifier, at);
    } else if (gesture == QLatin1String("double")) {
        QTest::mouseDClick(window, Qt::LeftButton, {}, at);
    }

    QStringList cues;
    for (const std::string& cue : h.cues) cues << QString::fromStdString(cue);
    QCOMPARE(cues, played);
    // Each press that connects sends one frame to the controller.
    QCOMPARE(controller->HostFrames().size(), static_cast<std::size_t>(connects));
    // A device handle is left open exactly when at least one press connected.
    QCOMPARE(DeviceHandle.load() != nullptr, connects > 0);
}

void WindowTest::keysClickTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<quint32>("command");
    for (const char* name : {"Button1", "Button5"}) {
        // Three keys for each of the two buttons make six rows. Button1 must send the identify
        // command and Button5 the mass-storage command.
        const quint32 command = name == std::string("Button1") ? cmdIdentify : cmdMassStorage;
        QTest::addRow("%s Space", name) << name << int(Qt::Key_Space) << command;
        QTest::addRow("%s Return", name) << name << int(Qt::Key_Return) << command;
        QTest::addRow("%s Enter", name) << name << int(Qt::Key_Enter) << command;
    }
}

// Key presses go to the window, which hands them to the control that has the focus.
void WindowTest::keysClickTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(quint32, command);
    WindowHarness h;
    auto controller = h.attach();
    // Connecting first enables Button5 and sends the first host frame, so the key press is
    // expected to add the second.
    h.window->Button1Click();
    QVERIFY(h.pumpReports(1));
    QVERIFY(h.massStorageButton()->isEnabled());
    h.window->show();
    QVERIFY(QTest::qWaitForWindowActive(h.window.get()));

    auto* focused = h.find<QPushButton>(qPrintable(button));
    focused->setFocus();
    QCOMPARE(QApplication::focusWidget(), focused);
    // The key goes to the window handle, not the button. The window must route it to the widget
    // that has focus.
    QTest::keyClick(h.window->windowHandle(), static_cast<Qt::Key>(key));

    const DeviceReport frame = BuildCommand(command);
    const auto frames = controller->HostFrames();
    QCOMPARE(frames.size(), 2u);
    // The last frame must be exactly the command built for the focused button.
    QVERIFY(frames.back() == vc::Chunk(frame.begin(), frame.end()));
    QVERIFY(h.cues.empty());  // the keyboard plays no cue
}

void WindowTest::cuesGetReadyOnceTheWindowIsPainted() {
    WindowHarness h;
    // Events are processed before the window is shown, to prove that building the window alone
    // never calls Prepare.
    QCoreApplication::processEvents();
    QCOMPARE(h.cuesPrepared, 0);  // building the window leaves the sound system alone

    h.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    // QTRY_COMPARE polls until the first paint has prepared the cues.
    QTRY_COMPARE(h.cuesPrepared, 1);
    // A later repaint must not prepare the cues a second time.
    h.window->repaint();
    QCoreApplication::processEvents();
    QCOMPARE(h.cuesPrepared, 1);
    QVERIFY(h.cues.empty());  // getting ready plays nothing
}

// Counts the repaints that the window asks for.
class RepaintCounter : public QObject {
public:
    int updates = 0;
    // Both requested updates and actual paints count. Returning false lets every event still reach
    // its widget.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::UpdateRequest || event->type() == QEvent::Paint) ++updates;
        return false;
    }
};

void WindowTest::repeatedStatesDoNotRepaint() {
    WindowHarness h;
    h.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(h.window.get()));
    // A first tick plus a short wait lets the startup change in colour and text finish repainting
    // before the counting starts.
    h.window->Timer1Timer();
    QTest::qWait(50);

    RepaintCounter counter;
    h.window->installEventFilter(&counter);
    // Children get their own paint events, so each child is filtered as well as the window.
    for (QWidget* w : h.window->findChildren<QWidget*>()) w->installEventFilter(&counter);
    // The 200 unchanged ticks each get processEvents, so any update they queued would be delivered
    // and counted.
    for (int i = 0; i < 200; ++i) {
        h.window->Timer1Timer();
        QCoreApplication::processEvents();
    }
    QCOMPARE(counter.updates, 0);

    // A real change still repaints.
    h.window->AppendLogLine("x");
    h.window->Timer1Timer();
    QTest::qWait(50);
    QVERIFY(counter.updates > 0);
}

namespace {
// Points to a list only while connectDiagnostics is clicking Connect. Outside that window, and for
// any category other than ravavu.connect, messages are dropped.
QStringList* capturedMessages = nullptr;
void CaptureMessage(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (capturedMessages && QByteArray(context.category) == "ravavu.connect") {
        capturedMessages->append(message);
    }
}
}  // namespace

void WindowTest::connectDiagnostics_data() {
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("controllers");  // 0: none, 1: one that opens, -1: one that fails
    QTest::addColumn<QString>("expected");
    // The row uses a failing controller, so a message would exist if the category were on. Even
    // so, none may appear.
    QTest::newRow("off by default") << false << -1 << QString();
    QTest::newRow("no device") << true << 0 << "no controller 0483:5750 found";
    QTest::newRow("open failed") << true << -1 << "could not be opened";
    QTest::newRow("opened") << true << 1 << "controller opened";
}

void WindowTest::connectDiagnostics() {
    QFETCH(bool, enabled);
    QFETCH(int, controllers);
    QFETCH(QString, expected);
    WindowHarness h;
    if (controllers != 0) {
        vc::ControllerConfig config;
        // failingOpens is 1 for the -1 rows, so the open fails; rows with 1 get a controller that
        // opens.
        config.failingOpens = controllers < 0 ? 1 : 0;
        h.attach(config);
    }
    QStringList messages;
    capturedMessages = &messages;
    // Info messages of ravavu.connect are switched on only for rows that expect them. The empty
    // rules leave the category at its default.
    QLoggingCategory::setFilterRules(enabled ? "ravavu.connect.info=true" : "");
    // The handler is installed only around the click and then restored. The rules and the pointer
    // are reset, so later tests neither capture into this list nor inherit the filter.
    const QtMessageHandler previous = qInstallMessageHandler(CaptureMessage);
    h.window->Button1Click();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    capturedMessages = nullptr;

    if (expected.isEmpty()) {
        QVERIFY2(messages.isEmpty(), qPrintable(messages.join('\n')));
    } else {
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.front().contains(expected), qPrintable(messages.front()));
    }
    // The window itself stays silent either way.
    QVERIFY(h.logLines().isEmpty());
}

namespace {

// One session with a controller, step by step; a row of whatAssistiveTechnologyGets goes as far
// as its stage.
enum class Stage {
    Start,
    FirstTick,
    Identified,
    TextLogged,
    DeviceLost,
    TickAfterLoss,
    // A replugged controller with Connect pressed again. Its identification report is pumped only
    // at the next stage.
    ConnectedAgain,
    IdentifiedAgain
};

// Runs every stage after Start up to `to`, in order, so each row replays the whole session up to
// its stage. Returns false when a wait for a report or for the lost label times out.
bool Advance(WindowHarness& h, vc::Controller& controller, Stage to) {
    for (int s = static_cast<int>(Stage::Start) + 1; s <= static_cast<int>(to); ++s) {
        switch (static_cast<Stage>(s)) {
            // Never reached, since the loop starts one past Start. The case is listed only to
            // cover the whole enum.
            case Stage::Start:
                break;
            case Stage::FirstTick:
            case Stage::TickAfterLoss:
                h.window->Timer1Timer();
                break;
            case Stage::Identified:
                h.window->Button1Click();
                // Identified first clicks Connect, then pumps one report the same way
                // IdentifiedAgain does. IdentifiedAgain relies on the click made at
                // ConnectedAgain.
                [[fallthrough]];
            case Stage::IdentifiedAgain:
                if (!h.pumpReports(1)) return false;
                break;
            case Stage::TextLogged:
                controller.SendText("hello");
                if (!h.pumpReports(1)) return false;
                break;
            case Stage::DeviceLost:
                controller.Unplug();
                // Waits up to 10 s, running the event loop, for the label to switch to the lost
                // text.
                if (!QTest::qWaitFor([&] { return h.label()->text() == kLostLabel; }, 10000)) {
                    return false;
                }
                break;
            case Stage::ConnectedAgain:
                controller.Replug();
                h.window->Button1Click();
                break;
        }
    }
    return true;
}

QAccessibleInterface* Accessible(QWidget* widget) {
    // Can return null, so callers check the result before using it.
    return QAccessible::queryAccessibleInterface(widget);
}

QString AllText(QAccessibleInterface* accessible) {
    QAccessibleTextInterface* text = accessible->textInterface();
    // A missing text interface yields a placeholder string, so the comparison fails with a
    // readable value.
    return text ? text->text(0, text->characterCount()) : QStringLiteral("<no text interface>");
}

// Every accessible object below `root`.
void CollectAccessible(QAccessibleInterface* root, QSet<QObject*>* objects) {
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        // Null children are skipped. Every other child is recorded and then searched recursively.
        if (!child) continue;
        objects->insert(child->object());
        CollectAccessible(child, objects);
    }
}

}  // namespace

// Lets Stage be a QTest data column.
Q_DECLARE_METATYPE(Stage)

void WindowTest::whatAssistiveTechnologyGets_data() {
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("uniqueId");
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("massStorage");
    const QString model = QStringLiteral("Connected Ravko Tessa-M3 WX");
    const QString id = QStringLiteral("Unique ID: 000102030405060708090A0B");
    const QString line = QStringLiteral("USB: hello"), empty;
    // At the start, the ID box still holds its design-time text and the mass-storage button is
    // disabled.
    QTest::newRow("start") << Stage::Start << kStartLabel << QStringLiteral("Edit1") << empty
                           << false;
    QTest::newRow("first tick") << Stage::FirstTick << kStartLabel << empty << empty << false;
    QTest::newRow("identified") << Stage::Identified << model << id << empty << true;
    QTest::newRow("device text") << Stage::TextLogged << model << id << line << true;
    QTest::newRow("device lost") << Stage::DeviceLost << kLostLabel << id << line << true;
    QTest::newRow("tick after the loss")
        << Stage::TickAfterLoss << kLostLabel << empty << empty << false;
    QTest::newRow("connected again")
        << Stage::ConnectedAgain << kLostLabel << empty << empty << false;
    QTest::newRow("identified again") << Stage::IdentifiedAgain << model << id << empty << true;
}

// What a screen reader gets from the window in each state: a label is heard as the text it
// shows, the ID box and the log as their contents, the buttons by names that hold their captions.
void WindowTest::whatAssistiveTechnologyGets() {
    QFETCH(Stage, stage);
    QFETCH(QString, label);
    QFETCH(QString, uniqueId);
    QFETCH(QString, log);
    QFETCH(bool, massStorage);
    WindowHarness h;
    vc::ControllerConfig config;
    // With this announcement code and status, identification enables the mass-storage button. The
    // ID bytes 00 to 0B give the expected text "Unique ID: 000102030405060708090A0B".
    config.announcementCode = 0xF00FE012;
    config.status = 0xAA;
    config.uniqueId = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
    auto controller = h.attach(config);
    QVERIFY(Advance(h, *controller, stage));

    QAccessibleInterface* status = Accessible(h.label());
    QVERIFY(status);
    QCOMPARE(status->text(QAccessible::Name), label);
    QCOMPARE(status->text(QAccessible::Description), QStringLiteral("Connection status"));

    // The status panels show nothing, and nothing is heard of them but what they are.
    for (const char* name : {"StatusPanel0", "StatusPanel1"}) {
        QAccessibleInterface* panel = Accessible(h.find<QLabel>(name));
        QVERIFY(panel);
        QCOMPARE(panel->text(QAccessible::Name), QString());
        QVERIFY(panel->text(QAccessible::Description).startsWith(QLatin1String("Status")));
    }
    // Every label, including any added later, is heard as what it shows.
    for (QLabel* shown : h.window->findChildren<QLabel*>()) {
        // This covers every QLabel that exists when it runs, not only the ones named here.
        QCOMPARE(Accessible(shown)->text(QAccessible::Name), shown->text());
    }

    QAccessibleInterface* edit = Accessible(h.edit());
    QVERIFY(edit);
    QCOMPARE(edit->text(QAccessible::Value), uniqueId);
    QCOMPARE(AllText(edit), uniqueId);
    QVERIFY(edit->text(QAccessible::Name).contains(QLatin1String("Unique ID")));

    QAccessibleInterface* memo = Accessible(h.memo());
    QVERIFY(memo);
    QCOMPARE(memo->text(QAccessible::Value), log);
    QCOMPARE(AllText(memo), log);
    QVERIFY(!memo->text(QAccessible::Name).isEmpty());

    QAccessibleInterface* connect = Accessible(h.connectButton());
    QAccessibleInterface* switcher = Accessible(h.massStorageButton());
    QVERIFY(connect && switcher);
    QVERIFY(connect->text(QAccessible::Name).contains(QLatin1String("Connect")));
    QVERIFY(!connect->state().disabled);
    QVERIFY(switcher->text(QAccessible::Name)
                .contains(QLatin1String("USB mass storage"), Qt::CaseInsensitive));
    // The accessible disabled state must match the button's state for this stage.
    QCOMPARE(switcher->state().disabled, !massStorage);

    // All of them are reachable from the window's accessible tree.
    QSet<QObject*> reachable;
    // Walks the whole accessible tree from the window and collects the objects behind each node.
    CollectAccessible(Accessible(h.window.get()), &reachable);
    for (QAccessibleInterface* accessible : {status, edit, memo, connect, switcher}) {
        QVERIFY2(reachable.contains(accessible->object()),
                 qPrintable(accessible->object()->objectName()));
    }
}

// QTEST_MAIN creates the application and runs every slot. The .moc file is included because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(WindowTest)
#include "WindowTest.moc"
