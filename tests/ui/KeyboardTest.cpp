// The Qt window driven with the keyboard alone; the Windows window has the same behaviour
// (tests/win32/KeyboardTest.cpp).
#include <QtTest>

#include "WindowFixture.h"

namespace ravavu::test {

// Each case builds its own ShownWindow, so every one starts from a fresh window with an identified
// controller; the _data slot supplies the rows of the arrow-key case.
class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void disablingTheFocusedButtonHandsTheFocusOn();
    void arrowsMoveToTheNeighbouringTabStop_data();
    void arrowsMoveToTheNeighbouringTabStop();
    void tabIntoTheLogKeepsItsCaretAndSelection();
    void focusComesBackAfterAnotherWindow();
};

namespace {

// A shown, active window with an identified controller (the mass-storage button enabled).
struct ShownWindow : WindowHarness {
    // Connect is clicked and its announcement pumped before the window is shown, so the
    // mass-storage button is already enabled when focus first arrives; either failure ends the
    // whole run through qFatal, since no case could go on without it.
    ShownWindow() {
        controller = attach();
        window->Button1Click();
        if (!pumpReports(1)) qFatal("no announcement");
        window->show();
        if (!QTest::qWaitForWindowActive(window.get())) qFatal("the window is not active");
    }
    // Sent to the window's handle rather than to one widget, so the key goes wherever focus is, as
    // a real keypress would.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window->windowHandle(), key, modifiers);
    }
    std::shared_ptr<vc::Controller> controller;
};

}  // namespace

// Space on "-> USB Mass Storage": the controller leaves, the tick disables the focused button and
// the focus goes on to the log; Tab and Space still work.
void KeyboardTest::disablingTheFocusedButtonHandsTheFocusOn() {
    ShownWindow h;
    h.massStorageButton()->setFocus();
    QCOMPARE(QApplication::focusWidget(), h.massStorageButton());
    h.key(Qt::Key_Space);
    QTRY_COMPARE(h.label()->text(), QStringLiteral("Waiting for device:"));
    // The tick is run directly rather than waited for, so the button's disabling and the handing
    // on of focus happen at a known point.
    h.window->Timer1Timer();
    QVERIFY(!h.massStorageButton()->isEnabled());
    QCOMPARE(QApplication::focusWidget(), h.memo());

    // A new controller to connect to; Space on the Connect button must send it exactly one host
    // frame.
    auto next = h.attach();
    h.key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), h.connectButton());
    h.key(Qt::Key_Space);
    QCOMPARE(next->HostFrames().size(), 1u);
}

void KeyboardTest::arrowsMoveToTheNeighbouringTabStop_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("connect right") << "Button1" << int(Qt::Key_Right) << "Edit1";
    QTest::newRow("connect down") << "Button1" << int(Qt::Key_Down) << "Edit1";
    QTest::newRow("connect left") << "Button1" << int(Qt::Key_Left) << "Memo1";
    QTest::newRow("mass storage up") << "Button5" << int(Qt::Key_Up) << "Edit1";
    QTest::newRow("mass storage right") << "Button5" << int(Qt::Key_Right) << "Memo1";
}

void KeyboardTest::arrowsMoveToTheNeighbouringTabStop() {
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(QString, expected);
    ShownWindow h;
    h.find<QWidget>(qPrintable(from))->setFocus();
    h.key(static_cast<Qt::Key>(key));
    QCOMPARE(QApplication::focusWidget(), h.find<QWidget>(qPrintable(expected)));
    // The one host frame is the identify sent by the constructor's Connect; a second would mean an
    // arrow key pressed a button.
    QCOMPARE(h.controller->HostFrames().size(), 1u);  // nothing clicked
}

void KeyboardTest::tabIntoTheLogKeepsItsCaretAndSelection() {
    ShownWindow h;
    h.window->AppendLogLine("USB: first");
    h.window->AppendLogLine("USB: second");
    h.memo()->setCursorPosition({0, 2});
    h.massStorageButton()->setFocus();
    h.key(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), h.memo());
    QVERIFY(!h.memo()->hasSelection());
    QCOMPARE(h.memo()->cursorPosition(), (LogPosition{0, 2}));
    h.key(Qt::Key_X);
    QCOMPARE(h.logLines(), (QStringList{"USxB: first", "USB: second"}));
}

void KeyboardTest::focusComesBackAfterAnotherWindow() {
    ShownWindow h;
    h.edit()->setFocus();
    // Another top-level window takes activation; when the main window gets it back, focus must
    // return to Edit1, where it was.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    h.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
    QCOMPARE(QApplication::focusWidget(), h.edit());
}

}  // namespace ravavu::test

QTEST_MAIN(ravavu::test::KeyboardTest)
#include "KeyboardTest.moc"
