// Timer1's rate on the Qt window: 1 ms while a controller is open or reports wait, the window
// timer's usual 16 ms otherwise (the Windows window: tests/win32/Timer1Test.cpp).
#include <QtTest>

#include "WindowFixture.h"

namespace ravavu::test {

class Timer1Test : public QObject {
    Q_OBJECT

private slots:
    void fastOnlyWhileAControllerIsOpen();
    void reportsLeftAfterALossKeepItFastUntilHandled();
};

namespace {
void CheckRate(QTimer* timer, int ms) {
    QCOMPARE(timer->interval(), ms);
    QCOMPARE(timer->timerType(), ms == 1 ? Qt::PreciseTimer : Qt::CoarseTimer);
}
}  // namespace

void Timer1Test::fastOnlyWhileAControllerIsOpen() {
    WindowHarness h;  // its timer stopped: the test ticks
    QTimer* timer = h.timer();
    h.window->Timer1Timer();
    CheckRate(timer, 16);
    QVERIFY(!timer->isActive());  // a rate is set, the timer not started

    auto controller = h.attach();
    h.window->Button1Click();
    CheckRate(timer, 1);
    QVERIFY(h.pumpReports(1));
    CheckRate(timer, 1);

    // The loss slows it at once: the grey shows until the next tick, one frame at 16 ms.
    controller->Unplug();
    QTRY_COMPARE(h.label()->text(), QStringLiteral("Waiting for device:"));
    CheckRate(timer, 16);
    QCOMPARE(h.background(), QColor(160, 160, 164));
    h.window->Timer1Timer();
    QCOMPARE(h.background(), QColor(170, 204, 170));
    QVERIFY(!h.massStorageButton()->isEnabled());  // the disconnected state, still at every tick
    CheckRate(timer, 16);

    // Connect again, then a Connect whose open fails: slow from the next tick on.
    controller->Replug();
    h.window->Button1Click();
    CheckRate(timer, 1);
    vc::InProcessBus::Reset();
    vc::ControllerConfig failing;
    failing.failingOpens = 1;
    h.attach(failing);
    h.window->Button1Click();
    QCOMPARE(DeviceHandle.load(), nullptr);
    h.window->Timer1Timer();
    CheckRate(timer, 16);
    vc::InProcessBus::Attach(controller);  // so that the harness ends the pending read
}

void Timer1Test::reportsLeftAfterALossKeepItFastUntilHandled() {
    WindowHarness h;
    auto controller = h.attach();
    h.window->Button1Click();
    QVERIFY(h.pumpReports(1));
    controller->SendText("one");
    controller->SendText("two");
    QTRY_COMPARE(QueueSize(), 2u);
    controller->Unplug();
    QTRY_COMPARE(h.label()->text(), QStringLiteral("Waiting for device:"));
    CheckRate(h.timer(), 1);
    h.window->Timer1Timer();
    CheckRate(h.timer(), 1);
    h.window->Timer1Timer();
    CheckRate(h.timer(), 16);
}

}  // namespace ravavu::test

QTEST_MAIN(ravavu::test::Timer1Test)
#include "Timer1Test.moc"
