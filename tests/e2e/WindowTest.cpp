// The whole window (its real 1 ms timer, its real reader thread) with the real HID library
// against virtual-controller's controllers, driven through its buttons. Each CTest group runs
// this as virtual-controller's command with the options in tests/e2e/CMakeLists.txt and selects
// the functions and rows that fit those options; the rows below must match them.
#include <hidapi.h>

#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "Controller.h"
#include "Link.h"
#include "LinkState.h"
#include "Read_tr.h"
#include "Unit3.h"
#include "WindowControls.h"
#include "WindowSession.h"

using namespace ravavu;
using e2e::kPatienceMs;
using e2e::WindowSession;
using test::ResetLink;

namespace {

const QString kLostLabel = QStringLiteral("Waiting for device:");
const QColor kRestColour(170, 204, 170);

// The two host commands as they must appear on the wire.
const QString kIdentifyFrame =
    QStringLiteral("01F00FABBC") + QString(110, QLatin1Char('0')) + QStringLiteral("0A6900E9");
const QString kMassStorageFrame =
    QStringLiteral("01F00FABC0") + QString(110, QLatin1Char('0')) + QStringLiteral("0679A48A");

// The main group's controller (see CMakeLists.txt).
const QString kMainSerial = QStringLiteral("RVK-WIN-0001");
const QString kMainModelText = QStringLiteral("Connected Ravko Tessa-M3 WX");
const QString kMainIdText = QStringLiteral("Unique ID: 0F1E2D3C4B5A69788796A5B4");

QString Hex(const std::uint8_t* data, std::size_t size) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))
            .toHex()
            .toUpper());
}

int EnumeratedControllers() {
    int count = 0;
    hid_device_info* list = hid_enumerate(kVendorId, kProductId);
    for (hid_device_info* d = list; d != nullptr; d = d->next) ++count;
    hid_free_enumeration(list);
    return count;
}

}  // namespace

class WindowE2E : public QObject, private test::WindowControls {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectIdentifies_data();
    void connectIdentifies();
    void onlyTheFirstControllerIsRead();
    void textMessagesBecomeLogLines();
    void massStorageLosesTheControllerAndConnectWorksAgain();
    void faultyReportsChangeNothing_data();
    void faultyReportsChangeNothing();

private:
    QWidget* Window() const override { return window_.get(); }
    bool waitForLabel(const QString& text) const {
        return QTest::qWaitFor([&] { return label()->text() == text; }, kPatienceMs);
    }
    bool waitForLogLine(const QString& line) const {
        return QTest::qWaitFor([&] { return logLines().contains(line); }, kPatienceMs);
    }
    // Clicks Connect and waits until the main group's controller has identified itself.
    void connectMain();

    WindowSession session_;
    std::unique_ptr<TForm3> window_;
};

void WindowE2E::initTestCase() {
    RAVKO_REQUIRE_SESSION();
    QVERIFY(WindowSession::ControllerCount() >= 1);
}

void WindowE2E::init() {
    // Whatever the test before did to the controllers is undone.
    for (const char* command : {"replug", "fault none", "unplug-after 0"}) {
        const QString why = session_.Command(QString::fromLatin1(command));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    QVERIFY(QTest::qWaitFor(
        [] { return EnumeratedControllers() == WindowSession::ControllerCount(); }, kPatienceMs));

    window_ = std::make_unique<TForm3>(nullptr);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // The first tick has put the window into the disconnected state.
    QVERIFY(QTest::qWaitFor([&] { return edit()->text().isEmpty(); }, kPatienceMs));
    QCOMPARE(label()->text(), QStringLiteral("WAITING FOR CONNECTION:"));
    QVERIFY(!massStorageButton()->isEnabled());
}

void WindowE2E::cleanup() {
    window_.reset();  // cuts the reader off
    // A read still pending on an open controller ends with this, so that the reader can finish.
    session_.Command(QStringLiteral("text release"));
    if (ReaderThread && !ReaderThread->WaitForExit(std::chrono::milliseconds(kPatienceMs))) {
        qWarning("the reader thread did not end");
    }
    ReaderThread.reset();
    ResetLink();
}

void WindowE2E::connectMain() {
    QTest::mouseClick(connectButton(), Qt::LeftButton);
    QVERIFY(waitForLabel(kMainModelText));
    QCOMPARE(edit()->text(), kMainIdText);
    QVERIFY(massStorageButton()->isEnabled());
}

// Each row runs in the group whose controllers it describes.
void WindowE2E::connectIdentifies_data() {
    QTest::addColumn<QString>("serial");  // of the first controller
    QTest::addColumn<QString>("modelText");
    QTest::addColumn<QString>("idText");
    QTest::addColumn<bool>("massStorageEnabled");
    QTest::newRow("m3-aa") << kMainSerial << kMainModelText << kMainIdText << true;
    // The rule applies and refuses.
    QTest::newRow("p6-55") << "RVK-P6-0001"
                           << "Connected ravko Tessa-P6 WX"
                           << "Unique ID: 102132435465768798A9BACB" << false;
    // No rule for this model: the button keeps its (disabled) state even with 0xAA.
    QTest::newRow("orbis-aa") << "RVK-OR-0001"
                              << "Connected Ravko Orbis 7"
                              << "Unique ID: 00FF00FF00FF00FF00FF0010" << false;
    // Two controllers: the first enumerated is the one opened.
    QTest::newRow("two-controllers") << "RVK-TWO-0001"
                                     << "Connected Ravko Tessa-M7 WX"
                                     << "Unique ID: A0A1A2A3A4A5A6A7A8A9AAAB" << true;
}

void WindowE2E::connectIdentifies() {
    QFETCH(QString, serial);
    QFETCH(QString, modelText);
    QFETCH(QString, idText);
    QFETCH(bool, massStorageEnabled);

    const qint64 mark = session_.Mark();
    const qint64 frameMark = session_.FrameMark();
    QTest::mouseClick(connectButton(), Qt::LeftButton);

    QVERIFY(session_.WaitForEventLine(mark, QStringLiteral("host-frame 1 ") + kIdentifyFrame));
    QVERIFY2(waitForLabel(modelText), qPrintable(label()->text()));
    QCOMPARE(edit()->text(), idText);
    QCOMPARE(edit()->text().size(), 35);
    QCOMPARE(massStorageButton()->isEnabled(), massStorageEnabled);
    QCOMPARE(background(), kRestColour);
    QVERIFY(logLines().isEmpty());
    // Exactly one frame, to the first controller only.
    QCOMPARE(session_.FramesSince(frameMark),
             QStringList{serial + QLatin1Char(' ') + kIdentifyFrame});
    for (const QString& event : session_.EventsSince(mark)) {
        QVERIFY2(!event.startsWith(QStringLiteral("host-frame 2 ")), qPrintable(event));
    }

    // Ticks go on; what was identified stays.
    QSignalSpy ticks(find<QTimer>("Timer1"), &QTimer::timeout);
    QVERIFY(QTest::qWaitFor([&] { return ticks.count() >= 20; }, kPatienceMs));
    QCOMPARE(label()->text(), modelText);
    QCOMPARE(edit()->text(), idText);
    QCOMPARE(massStorageButton()->isEnabled(), massStorageEnabled);
}

// Two controllers: only the one opened is read.
void WindowE2E::onlyTheFirstControllerIsRead() {
    QCOMPARE(WindowSession::ControllerCount(), 2);
    QTest::mouseClick(connectButton(), Qt::LeftButton);
    QVERIFY(waitForLabel(QStringLiteral("Connected Ravko Tessa-M7 WX")));
    for (const char* command : {"@2 text from the second", "@1 text from the first"}) {
        const QString why = session_.Command(QString::fromLatin1(command));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    QVERIFY(waitForLogLine(QStringLiteral("USB: from the first")));
    QCOMPARE(logLines(), QStringList{QStringLiteral("USB: from the first")});
    QCOMPARE(edit()->text(), QStringLiteral("Unique ID: A0A1A2A3A4A5A6A7A8A9AAAB"));
}

void WindowE2E::textMessagesBecomeLogLines() {
    connectMain();
    const QStringList texts{QStringLiteral("one"), QStringLiteral("two"),
                            QStringLiteral("three with spaces"),
                            QString(55, QLatin1Char('x')),  // a whole payload, no end mark
                            QStringLiteral("last")};
    for (const QString& text : texts) {
        const QString why = session_.Command(QStringLiteral("text ") + text);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    QVERIFY(waitForLogLine(QStringLiteral("USB: last")));
    QStringList expected;
    for (const QString& text : texts) expected << QStringLiteral("USB: ") + text;
    QCOMPARE(logLines(), expected);
    // A message changes nothing else.
    QCOMPARE(label()->text(), kMainModelText);
    QCOMPARE(edit()->text(), kMainIdText);
    QVERIFY(massStorageButton()->isEnabled());
}

void WindowE2E::massStorageLosesTheControllerAndConnectWorksAgain() {
    connectMain();
    QVERIFY(session_.Command(QStringLiteral("text before the switch")).isEmpty());
    QVERIFY(waitForLogLine(QStringLiteral("USB: before the switch")));

    qint64 mark = session_.Mark();
    qint64 frameMark = session_.FrameMark();
    QTest::mouseClick(massStorageButton(), Qt::LeftButton);
    QVERIFY(session_.WaitForEventLine(mark, QStringLiteral("host-frame 1 ") + kMassStorageFrame));
    QCOMPARE(session_.FramesSince(frameMark),
             QStringList{kMainSerial + QLatin1Char(' ') + kMassStorageFrame});
    // The controller leaves the bus on that command; the reader notices.
    QVERIFY(session_.WaitForEventStarting(mark, QStringLiteral("unplugged 1 ")));
    QVERIFY2(waitForLabel(kLostLabel), qPrintable(label()->text()));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return edit()->text().isEmpty() && memo()->toPlainText().isEmpty() &&
                   !massStorageButton()->isEnabled() && background() == kRestColour;
        },
        kPatienceMs));
    QCOMPARE(DeviceHandle.load(), nullptr);

    // Later ticks keep the label.
    QSignalSpy ticks(find<QTimer>("Timer1"), &QTimer::timeout);
    QVERIFY(QTest::qWaitFor([&] { return ticks.count() >= 20; }, kPatienceMs));
    QCOMPARE(label()->text(), kLostLabel);
    QVERIFY(edit()->text().isEmpty());
    QCOMPARE(background(), kRestColour);

    // Connect while it is away: nothing to open, nothing written (a write would be logged
    // before the click returned).
    frameMark = session_.FrameMark();
    QTest::mouseClick(connectButton(), Qt::LeftButton);
    QCOMPARE(DeviceHandle.load(), nullptr);
    QVERIFY(session_.FramesSince(frameMark).isEmpty());
    QCOMPARE(label()->text(), kLostLabel);

    // Back on the bus: Connect identifies it again.
    QVERIFY(session_.Command(QStringLiteral("replug")).isEmpty());
    QVERIFY(QTest::qWaitFor([] { return EnumeratedControllers() == 1; }, kPatienceMs));
    mark = session_.Mark();
    QTest::mouseClick(connectButton(), Qt::LeftButton);
    QVERIFY(session_.WaitForEventLine(mark, QStringLiteral("host-frame 1 ") + kIdentifyFrame));
    QVERIFY2(waitForLabel(kMainModelText), qPrintable(label()->text()));
    QCOMPARE(edit()->text(), kMainIdText);
    QVERIFY(massStorageButton()->isEnabled());
    QVERIFY(session_.Command(QStringLiteral("text after the replug")).isEmpty());
    QVERIFY(waitForLogLine(QStringLiteral("USB: after the replug")));
    QCOMPARE(logLines(), QStringList{QStringLiteral("USB: after the replug")});
}

// Each row sends, between two good texts, reports that a faulty controller spoilt in one way;
// if the window took any of them, a log line, the label or the ID would change.
void WindowE2E::faultyReportsChangeNothing_data() {
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("reads");  // how many reads the spoilt reports take

    // A different model with a different ID and a status that would disable the button.
    const DeviceReport announcement = vc::Controller::AnnouncementReport(
        0xF00FE015, 0x55, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    auto sendSpoilt = [&](vc::Fault fault) {
        const vc::Chunk chunk = vc::Controller::Spoil(announcement, fault);
        return QStringLiteral("send-hex ") + Hex(chunk.data(), chunk.size());
    };
    QTest::newRow("bad checksum") << QStringList{QStringLiteral("spoil checksum spoilt"),
                                                 sendSpoilt(vc::Fault::BadChecksum)}
                                  << 2;
    QTest::newRow("little-endian checksum")
        << QStringList{QStringLiteral("spoil le-checksum spoilt"),
                       sendSpoilt(vc::Fault::LittleEndianChecksum)}
        << 2;
    QTest::newRow("short read") << QStringList{QStringLiteral("spoil short spoilt"),
                                               sendSpoilt(vc::Fault::Short)}
                                << 2;
    QTest::newRow("zero-length read") << QStringList{QStringLiteral("spoil empty spoilt")} << 1;
    QTest::newRow("garbage") << QStringList{QStringLiteral("garbage 8")} << 8;
    QTest::newRow("a fault set on the controller")
        << QStringList{QStringLiteral("fault checksum"), QStringLiteral("text spoilt"),
                       QStringLiteral("announce"), QStringLiteral("fault none")}
        << 2;
}

void WindowE2E::faultyReportsChangeNothing() {
    QFETCH(QStringList, commands);
    QFETCH(int, reads);
    connectMain();
    QVERIFY(session_.Command(QStringLiteral("text before")).isEmpty());
    QVERIFY(waitForLogLine(QStringLiteral("USB: before")));

    const qint64 mark = session_.Mark();
    for (const QString& command : commands) {
        const QString why = session_.Command(command);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }
    QVERIFY(session_.Command(QStringLiteral("text after")).isEmpty());
    QVERIFY(waitForLogLine(QStringLiteral("USB: after")));

    // The spoilt reports did reach the host: the reader read each of them before "after".
    int readsSeen = 0;
    for (const QString& event : session_.EventsSince(mark)) {
        if (event.startsWith(QStringLiteral("read 1 "))) ++readsSeen;
    }
    QCOMPARE(readsSeen, reads + 1);

    QCOMPARE(logLines(),
             (QStringList{QStringLiteral("USB: before"), QStringLiteral("USB: after")}));
    QCOMPARE(label()->text(), kMainModelText);
    QCOMPARE(edit()->text(), kMainIdText);
    QVERIFY(massStorageButton()->isEnabled());
    QVERIFY(DeviceHandle.load() != nullptr);
}

QTEST_MAIN(WindowE2E)
#include "WindowTest.moc"
