// The log box on its own: content, wrapping and following the end, editing as a text box does,
// the clipboard, the mouse, and drawing.
#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTestEventList>

#include "LogMemo.h"

using ravavu::LogMemo;
using Position = LogMemo::Position;

// Lets Position serve as a QTest data column and pass through QFETCH and QCOMPARE in the
// data-driven cases.
Q_DECLARE_METATYPE(Position)

namespace {

// As in the window.
constexpr QSize kSize(299, 402);

// Long enough to need at least three rows at kSize's width, which the wrapping cases check; made
// of spaced words so its breaks fall between words.
const QString kLongLine = QStringLiteral(
    "USB: a text long enough to wrap over several rows of the box, made of ordinary words so "
    "that it breaks between them and not inside one of them, and then a few more words");

QString Numbered(int i) { return QStringLiteral("USB: line %1").arg(i); }

// Wrapping and row counts depend on the real viewport width, so the box is sized as in the window
// and shown, and the case waits until it is exposed before reading any layout.
struct ShownMemo {
    LogMemo memo;
    ShownMemo() {
        memo.resize(kSize);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
    }
};

// With a font 16 pixels high, row 2's middle is 4 + 2 × 16 + 8 = 44; x stays at a fixed 40.
QPoint PointOf(LogMemo& memo, int row) {
    // Rows are one line spacing apart below a small margin; the middle of a row is safely in it.
    const int rowHeight = memo.fontMetrics().height();
    return QPoint(40, 4 + row * rowHeight + rowHeight / 2);
}

}  // namespace

class LogMemoTest : public QObject {
    Q_OBJECT

private slots:
    void appendAndClear();
    void longLinesWrapAndTheViewFollowsTheEnd();
    void editing_data();
    void editing();
    void shortcutsStayWithTheWindow();
    void upAndDownGoThroughWrappedRows();
    void endReachesTheLastCharacterOfARowBrokenInsideAWord();
    void clipboard();
    void mouseSelects();
    void drawnAfterScrollingAsWhenDrawnAfresh();
    void selectionIsHighlighted();
    void assistiveTechnology();
    void behavesAsQPlainTextEdit_data();
    void behavesAsQPlainTextEdit();
};

// contentsChanged is counted across the whole case: three appends, one insertText and one clear
// make five, so an append that emitted twice or a clear that emitted nothing would change the
// count.
void LogMemoTest::appendAndClear() {
    LogMemo memo;
    QSignalSpy changed(&memo, &LogMemo::contentsChanged);
    QVERIFY(memo.isEmpty());
    QCOMPARE(memo.lineCount(), 1);

    memo.appendLine(QStringLiteral("USB: first"));  // takes the empty box's line
    QCOMPARE(memo.lineCount(), 1);
    memo.appendLine(QString());  // an empty line is still a line
    memo.appendLine(QStringLiteral("USB: third"));
    QCOMPARE(memo.toPlainText(), QStringLiteral("USB: first\n\nUSB: third"));
    QCOMPARE(memo.lineCount(), 3);
    QVERIFY(!memo.isEmpty());
    QCOMPARE(changed.count(), 3);
    QVERIFY(!memo.isUndoAvailable());  // appended lines are not the user's edits

    memo.setCursorPosition(Position{2, 3});
    memo.insertText(QStringLiteral("typed"));
    QVERIFY(memo.isUndoAvailable());
    memo.clear();
    QVERIFY(!memo.isUndoAvailable());  // nothing left to take back
    QVERIFY(memo.isEmpty());
    QCOMPARE(memo.visualRowCount(), 1);
    QCOMPARE(memo.cursorPosition(), Position{});
    QCOMPARE(changed.count(), 5);

    // Appending does not move the user's cursor.
    memo.setPlainText(QStringLiteral("typed"));
    memo.setCursorPosition(Position{0, 2});
    memo.appendLine(QStringLiteral("USB: after"));
    QCOMPARE(memo.cursorPosition(), (Position{0, 2}));
    QCOMPARE(memo.line(1), QStringLiteral("USB: after"));
}

// Numbered lines fit one row each, so 200 of them add exactly 200 visual rows; the scroll bar
// counts rows, not pixels, so its maximum is rows minus the page step, e.g. 205 rows with a page
// of 25 give 180.
void LogMemoTest::longLinesWrapAndTheViewFollowsTheEnd() {
    ShownMemo shown;
    LogMemo& memo = shown.memo;
    QScrollBar* bar = memo.verticalScrollBar();

    memo.appendLine(kLongLine);
    const int longRows = memo.visualRowCount();
    QVERIFY2(longRows >= 3, qPrintable(QString::number(longRows)));
    for (int i = 0; i < 200; ++i) memo.appendLine(Numbered(i));
    QCOMPARE(memo.visualRowCount(), longRows + 200);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->maximum(), memo.visualRowCount() - bar->pageStep());
    QCOMPARE(bar->value(), bar->maximum());  // followed the end

    // Scrolled back, the view stays where the user put it.
    bar->setValue(10);
    memo.appendLine(Numbered(200));
    QCOMPARE(bar->value(), 10);
    // At the end again, it follows again.
    bar->setValue(bar->maximum());
    memo.appendLine(Numbered(201));
    QCOMPARE(bar->value(), bar->maximum());

    // A narrower box wraps the same text into more rows.
    memo.resize(kSize.width() / 2, kSize.height());
    // Resizing rewraps without new text: half the width must give more rows than the long line's
    // first count plus the 202 short lines.
    QVERIFY(memo.visualRowCount() > longRows + 202);
}

// Each row: the starting text and caret, the keys pressed, then the text and caret expected
// afterwards.
void LogMemoTest::editing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Position>("cursor");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<Position>("expectedCursor");

    // Turns key and modifier pairs into an event list of clicks, sent in order.
    const auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list) {
        QTestEventList events;
        for (const auto& [key, modifiers] : list) events.addKeyClick(key, modifiers);
        return events;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTestEventList typed;
    typed.addKeyClicks(QStringLiteral("hello"));
    // Ctrl+End takes the caret to the end of "a\nb", Position{1, 1}; the typed "!" then leaves it
    // at {1, 2}.
    QTestEventList endThenType = keys({{Qt::Key_End, Qt::ControlModifier}});
    endThenType.addKeyClicks(QStringLiteral("!"));

    // Where each key takes the caret and what each edit does is the controller's table's
    // (tests/logtext/LogViewTest.cpp); here each key reaches it.
    QTest::newRow("typing") << QString() << Position{} << typed << "hello" << Position{0, 5};
    QTest::newRow("return splits the line")
        << "abcdef" << Position{0, 3} << keys({{Qt::Key_Return, none}}) << "abc\ndef"
        << Position{1, 0};
    QTest::newRow("backspace at a line start joins it to the one above")
        << "abc\ndef" << Position{1, 0} << keys({{Qt::Key_Backspace, none}}) << "abcdef"
        << Position{0, 3};
    // The caret starts inside the text so that Ctrl+A, not the caret's place, decides what Delete
    // removes; the emptied box ends with the caret at {0, 0}.
    QTest::newRow("select all and delete")
        << "a\nb\nc" << Position{1, 1}
        << keys({{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Delete, none}}) << QString()
        << Position{};
    QTest::newRow("end of text") << "a\nb" << Position{} << endThenType << "a\nb!"
                                 << Position{1, 2};
    QTest::newRow("a ctrl shortcut types nothing")
        << "abc" << Position{0, 1} << keys({{Qt::Key_Q, Qt::ControlModifier}}) << "abc"
        << Position{0, 1};
    // Tab is left to move focus between controls, so the text and caret must be unchanged.
    QTest::newRow("tab is not typed")
        << "abc" << Position{0, 1} << keys({{Qt::Key_Tab, none}}) << "abc" << Position{0, 1};
}

void LogMemoTest::editing() {
    QFETCH(QString, text);
    QFETCH(Position, cursor);
    QFETCH(QTestEventList, keys);
    QFETCH(QString, expected);
    QFETCH(Position, expectedCursor);

    ShownMemo shown;
    LogMemo& memo = shown.memo;
    memo.setPlainText(text);
    memo.setCursorPosition(cursor);
    // Focus is given so that the simulated keys reach the box's key handling as typing would.
    memo.setFocus();
    keys.simulate(&memo);
    QCOMPARE(memo.toPlainText(), expected);
    QCOMPARE(memo.cursorPosition().line, expectedCursor.line);
    QCOMPARE(memo.cursorPosition().column, expectedCursor.column);
    // Every edit keeps the row count in step with the text.
    LogMemo fresh;
    // Sized like the shown box but never shown; its rows come from laying out the expected text
    // once, which the edited box must match.
    fresh.resize(kSize);
    fresh.setPlainText(expected);
    QCOMPARE(memo.visualRowCount(), fresh.visualRowCount());
}

void LogMemoTest::shortcutsStayWithTheWindow() {
    QWidget window;
    // The ampersand makes Alt+C this button's mnemonic within the window.
    auto* button = new QPushButton(QStringLiteral("&Connect"), &window);
    auto* memo = new LogMemo(&window);
    memo->setGeometry(0, 30, kSize.width(), kSize.height());
    window.show();
    window.activateWindow();  // shortcuts go to the active window only
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy clicked(button, &QPushButton::clicked);
    memo->setFocus();

    QTest::keyClick(memo, Qt::Key_C, Qt::AltModifier);  // the button's mnemonic
    QTRY_COMPARE(clicked.count(), 1);                   // a mnemonic animates the click first
    QVERIFY(memo->isEmpty());
    QTest::keyClick(memo, Qt::Key_C);  // plain typing stays in the box
    QCOMPARE(memo->toPlainText(), QStringLiteral("c"));
    QCOMPARE(clicked.count(), 1);
}

void LogMemoTest::upAndDownGoThroughWrappedRows() {
    ShownMemo shown;
    LogMemo& memo = shown.memo;
    memo.setPlainText(kLongLine + QStringLiteral("\nnext"));
    // The last visual row is "next", so all other rows belong to the long line; starting at column
    // 0, each Down lands on the next row's start, so the column must grow while the line stays 0.
    const int rowsOfFirst = memo.visualRowCount() - 1;
    QVERIFY(rowsOfFirst >= 3);
    memo.setFocus();

    int lastColumn = 0;
    for (int row = 1; row < rowsOfFirst; ++row) {
        QTest::keyClick(&memo, Qt::Key_Down);
        QCOMPARE(memo.cursorPosition().line, 0);
        QVERIFY(memo.cursorPosition().column > lastColumn);
        lastColumn = memo.cursorPosition().column;
    }
    // One more Down leaves the long line for "next"; Up then returns to the long line's last row
    // at the column it had there, lastColumn.
    QTest::keyClick(&memo, Qt::Key_Down);
    QCOMPARE(memo.cursorPosition(), (Position{1, 0}));
    QTest::keyClick(&memo, Qt::Key_Down);  // the last row: nowhere further to go
    QCOMPARE(memo.cursorPosition(), (Position{1, 0}));
    QTest::keyClick(&memo, Qt::Key_Up);
    QCOMPARE(memo.cursorPosition().line, 0);
    QCOMPARE(memo.cursorPosition().column, lastColumn);

    // Shift+End on a row that wraps selects to the end of that row, not of the line.
    QTest::keyClick(&memo, Qt::Key_Up);
    // Home on the row above the last gives that row's start, past column 0 since there are at
    // least three rows; Shift+End must then stop before lastColumn, the start of the following
    // row.
    QTest::keyClick(&memo, Qt::Key_Home);
    const int rowStart = memo.cursorPosition().column;
    QVERIFY(rowStart > 0);
    QTest::keyClick(&memo, Qt::Key_End, Qt::ShiftModifier);
    QVERIFY(memo.hasSelection());
    QVERIFY(memo.cursorPosition().column < lastColumn);
    QCOMPARE(memo.selectedText(), kLongLine.mid(rowStart, memo.cursorPosition().column - rowStart));
}

// A row broken inside a long unbroken run ends after its last character: End, Shift+End, Home
// and a click right of the row stay on that row, and the caret is drawn at its end.
void LogMemoTest::endReachesTheLastCharacterOfARowBrokenInsideAWord() {
    ShownMemo shown;
    LogMemo& memo = shown.memo;
    // 400 letters with no space force breaks inside the run, so a row's end and the next row's
    // start are the same offset; only the row the caret is drawn on tells them apart.
    const QString run(400, QLatin1Char('w'));
    memo.setPlainText(run);
    QVERIFY(memo.visualRowCount() >= 3);
    memo.setFocus();
    // Reads the caret rectangle the box reports to input methods, whose top shows which row the
    // caret is drawn on.
    const auto caretTop = [&memo] {
        // Where an input method puts its window: the caret, as the box draws it.
        return static_cast<QWidget&>(memo).inputMethodQuery(Qt::ImCursorRectangle).toRect().top();
    };
    const int firstRowTop = caretTop();
    QTest::keyClick(&memo, Qt::Key_Down);
    QTest::keyClick(&memo, Qt::Key_Home);
    const int secondRowStart = memo.cursorPosition().column;
    QVERIFY(secondRowStart > 0);
    const int secondRowTop = caretTop();
    QVERIFY(secondRowTop > firstRowTop);

    memo.setCursorPosition(Position{0, 0});
    // From {0, 0}, End gives column secondRowStart, the same offset as the second row's start, yet
    // the caret must still be drawn on the first row.
    QTest::keyClick(&memo, Qt::Key_End);
    QCOMPARE(memo.cursorPosition(), (Position{0, secondRowStart}));
    QCOMPARE(caretTop(), firstRowTop);
    QTest::keyClick(&memo, Qt::Key_End);  // a second End stays
    QCOMPARE(memo.cursorPosition(), (Position{0, secondRowStart}));
    QTest::keyClick(&memo, Qt::Key_Home);  // from a row's end: that row's start
    QCOMPARE(memo.cursorPosition(), (Position{0, 0}));
    QTest::keyClick(&memo, Qt::Key_End, Qt::ShiftModifier);
    QCOMPARE(memo.selectedText(), run.left(secondRowStart));

    memo.setCursorPosition(Position{0, 0});
    // A click three pixels from the viewport's right edge, at row 0's height, must land at that
    // row's end and keep the caret drawn on row 0.
    QTest::mouseClick(memo.viewport(), Qt::LeftButton, {},
                      QPoint(memo.viewport()->width() - 3, PointOf(memo, 0).y()));
    QCOMPARE(memo.cursorPosition(), (Position{0, secondRowStart}));
    QCOMPARE(caretTop(), firstRowTop);
}

void LogMemoTest::clipboard() {
    LogMemo memo;
    QClipboard* clipboard = QGuiApplication::clipboard();
    memo.setPlainText(QStringLiteral("one\ntwo\nthree"));
    memo.setCursorPosition(Position{0, 1});
    // Anchor at {0, 1}, then extend to {2, 2}: the selection runs from after "o" to after "th",
    // giving "ne\ntwo\nth".
    memo.setCursorPosition(Position{2, 2}, true);
    QCOMPARE(memo.selectedText(), QStringLiteral("ne\ntwo\nth"));

    memo.copy();
    QCOMPARE(clipboard->text(), QStringLiteral("ne\ntwo\nth"));
    // Cutting joins what is left: "o" and "ree" make "oree" on one line, with the caret at the
    // cut, {0, 1}.
    memo.cut();
    QCOMPARE(memo.toPlainText(), QStringLiteral("oree"));
    QCOMPARE(memo.lineCount(), 1);
    QCOMPARE(memo.cursorPosition(), (Position{0, 1}));

    memo.paste();
    QCOMPARE(memo.toPlainText(), QStringLiteral("one\ntwo\nthree"));
    // The paste restores the three lines and leaves the caret after the pasted text, at {2, 2}.
    QCOMPARE(memo.cursorPosition(), (Position{2, 2}));

    // Pasted line ends of every kind become lines.
    clipboard->setText(QStringLiteral("a\r\nb\rc") + QChar(QChar::ParagraphSeparator) + "d");
    memo.clear();
    memo.paste();
    // "\r\n" is one break, not two, so the four pieces give four lines with "\n" between them.
    QCOMPARE(memo.lineCount(), 4);
    QCOMPARE(memo.toPlainText(), QStringLiteral("a\nb\nc\nd"));
}

void LogMemoTest::mouseSelects() {
    ShownMemo shown;
    LogMemo& memo = shown.memo;
    memo.setPlainText(QStringLiteral("USB: zero\nUSB: one two three\nUSB: two"));
    QWidget* viewport = memo.viewport();

    QTest::mouseClick(viewport, Qt::LeftButton, {}, PointOf(memo, 2));
    QCOMPARE(memo.cursorPosition().line, 2);
    QVERIFY(!memo.hasSelection());

    QTest::mousePress(viewport, Qt::LeftButton, {}, PointOf(memo, 0));
    QTest::mouseMove(viewport, PointOf(memo, 2));
    // QTest's move does not carry the held button; send the event a real drag delivers.
    QMouseEvent drag(QEvent::MouseMove, PointOf(memo, 2), viewport->mapToGlobal(PointOf(memo, 2)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drag);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, PointOf(memo, 2));
    QCOMPARE(memo.anchorPosition().line, 0);
    QCOMPARE(memo.cursorPosition().line, 2);
    QVERIFY(memo.selectedText().contains(QStringLiteral("USB: one two three")));

    // A double click selects the word under the pointer.
    const QPoint onLine1 = PointOf(memo, 1);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, onLine1);
    QVERIFY(memo.hasSelection());
    const QString word = memo.selectedText();
    QVERIFY2(!word.isEmpty() && !word.contains(QLatin1Char(' ')), qPrintable(word));
    QVERIFY(memo.line(1).contains(word));
}

void LogMemoTest::drawnAfterScrollingAsWhenDrawnAfresh() {
    // Appending at the end moves what is on screen instead of drawing it again; the result must
    // be what drawing everything gives.
    ShownMemo scrolled;
    // Every seventh line (i % 7 == 3) is the long, wrapping one, so the scrolling also moves
    // multi-row lines; events are processed after each append so each scroll is painted as it
    // happens.
    for (int i = 0; i < 120; ++i) {
        scrolled.memo.appendLine(i % 7 == 3 ? kLongLine : Numbered(i));
        QCoreApplication::processEvents();
    }
    ShownMemo fresh;
    QString all;
    for (int i = 0; i < 120; ++i) {
        all += (i ? "\n" : "") + (i % 7 == 3 ? kLongLine : Numbered(i));
    }
    fresh.memo.setPlainText(all);
    // The fresh box is scrolled to its end by hand; the values must agree, or the two images would
    // show different rows.
    fresh.memo.verticalScrollBar()->setValue(fresh.memo.verticalScrollBar()->maximum());
    QCOMPARE(fresh.memo.verticalScrollBar()->value(), scrolled.memo.verticalScrollBar()->value());
    QCoreApplication::processEvents();

    const QImage a = scrolled.memo.viewport()->grab().toImage();
    const QImage b = fresh.memo.viewport()->grab().toImage();
    QCOMPARE(a.size(), b.size());
    QVERIFY(a == b);

    // grab() draws afresh; what the screen shows is the backing store that the scrolling moved.
    const QImage onScreenA = scrolled.memo.screen()->grabWindow(scrolled.memo.winId()).toImage();
    const QImage onScreenB = fresh.memo.screen()->grabWindow(fresh.memo.winId()).toImage();
    QVERIFY(!onScreenA.isNull());
    QCOMPARE(onScreenA.size(), onScreenB.size());
    QVERIFY(onScreenA == onScreenB);
}

void LogMemoTest::selectionIsHighlighted() {
    ShownMemo shown;
    LogMemo& memo = shown.memo;
    memo.setPlainText(QStringLiteral("USB: selected\nUSB: not selected"));
    const QColor highlight = memo.palette().color(QPalette::Highlight);
    const auto highlightedRows = [&] {
        const QImage image = memo.viewport()->grab().toImage();
        QSet<int> rows;
        const int rowHeight = memo.fontMetrics().height();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Pixels are mapped to rows with the same 4-pixel margin PointOf uses; with a
                // 16-pixel row, y = 20 maps to (20 - 4) / 16 = 1.
                if (image.pixelColor(x, y) == highlight) rows.insert((y - 4) / rowHeight);
            }
        }
        return rows;
    };
    QVERIFY(highlightedRows().isEmpty());
    memo.setCursorPosition(Position{0, 5});
    memo.setCursorPosition(Position{0, 13}, true);
    QCOMPARE(highlightedRows(), QSet<int>{0});
}

void LogMemoTest::assistiveTechnology() {
    ShownMemo shown;
    LogMemo& memo = shown.memo;
    memo.setPlainText(QStringLiteral("one\ntwo"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&memo);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QVERIFY(accessible->state().multiLine && accessible->state().editable);
    QAccessibleTextInterface* text = accessible->textInterface();
    QVERIFY(text);
    // Offsets are flat over the text with "\n" as one character: "one" is 0 to 2, the break is 3,
    // "two" is 4 to 6, seven in all.
    QCOMPARE(text->characterCount(), 7);
    QCOMPARE(text->text(4, 7), QStringLiteral("two"));
    QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("one\ntwo"));

    // Selection 0 from offset 1 to 5 maps to "ne\nt" in the box, and the caret sits at its end,
    // offset 5.
    text->setSelection(0, 1, 5);
    QCOMPARE(memo.selectedText(), QStringLiteral("ne\nt"));
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    QCOMPARE(start, 1);
    QCOMPARE(end, 5);
    QCOMPARE(text->cursorPosition(), 5);
    const QRect fifth = text->characterRect(5);
    QVERIFY(fifth.isValid());
    // The centre of character 5's rectangle must map back to offset 5, so point and rectangle
    // lookups agree.
    QCOMPARE(text->offsetAtPoint(fifth.center()), 5);

    // An edit through the interface must change the box's text: offsets 4 to 7 are "two".
    accessible->editableTextInterface()->replaceText(4, 7, QStringLiteral("TWO"));
    QCOMPARE(memo.toPlainText(), QStringLiteral("one\nTWO"));
}

// The stock box beside ours: the same keys into both end with the same text, caret and
// selection (offsets into the text, "\n" between lines). Short lines, so that the two layouts'
// margins cannot make them wrap differently.
void LogMemoTest::behavesAsQPlainTextEdit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");  // the caret's offset before the keys
    QTest::addColumn<QTestEventList>("keys");
    // Empty, or why the selection differs on purpose (the text and the caret still agree).
    QTest::addColumn<QString>("differs");

    const auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list) {
        QTestEventList events;
        for (const auto& [key, modifiers] : list) events.addKeyClick(key, modifiers);
        return events;
    };
    // Takes the platform's first binding for a standard key, so rows use whatever shortcut the
    // platform gives that action.
    const auto standard = [](QKeySequence::StandardKey key) {
        const QKeyCombination combination = QKeySequence::keyBindings(key).value(0)[0];
        return std::pair{combination.key(), combination.keyboardModifiers()};
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // Offsets in lines: "USB: one two" is 0 to 11 with its break at 12, "ab" is 13 and 14 with its
    // break at 15, and the last line starts at 16.
    const QString lines = QStringLiteral("USB: one two\nab\nUSB: three four");
    QTest::newRow("up on the first row") << lines << 5 << keys({{Qt::Key_Up, none}}) << QString();
    QTest::newRow("down on the last row")
        << lines << 20 << keys({{Qt::Key_Down, none}}) << QString();
    QTest::newRow("down keeps the column over a short line")
        << lines << 9 << keys({{Qt::Key_Down, none}, {Qt::Key_Down, none}}) << QString();
    QTest::newRow("left with a selection")
        << lines << 5
        << keys({{Qt::Key_Right, shift}, {Qt::Key_Right, shift}, {Qt::Key_Left, none}})
        << QString();
    QTest::newRow("right with a selection")
        << lines << 8 << keys({{Qt::Key_Left, shift}, {Qt::Key_Left, shift}, {Qt::Key_Right, none}})
        << QString();
    QTest::newRow("word right") << lines << 0
                                << keys({{Qt::Key_Right, Qt::ControlModifier},
                                         {Qt::Key_Right, Qt::ControlModifier}})
                                << QString();
    QTest::newRow("word left across a line")
        << lines << 16
        << keys({{Qt::Key_Left, Qt::ControlModifier}, {Qt::Key_Left, Qt::ControlModifier}})
        << QString();
    QTest::newRow("shift end, shift down")
        << lines << 2 << keys({{Qt::Key_End, shift}, {Qt::Key_Down, shift}}) << QString();
    QTest::newRow("home and end") << lines << 7
                                  << keys({{Qt::Key_End, none}, {Qt::Key_Home, shift}})
                                  << QString();
    // a, e, a combining acute and b: offset 1 is before the e; both boxes must agree on how much
    // of the accented letter Delete and Backspace remove.
    QTest::newRow("delete a cluster")
        << QStringLiteral("ae\u0301b") << 1 << keys({{Qt::Key_Delete, none}}) << QString();
    QTest::newRow("backspace an accent")
        << QStringLiteral("ae\u0301b") << 3 << keys({{Qt::Key_Backspace, none}}) << QString();
    QTest::newRow("delete the word before")
        << lines << 12 << keys({standard(QKeySequence::DeleteStartOfWord)}) << QString();
    QTest::newRow("delete the word after")
        << lines << 5 << keys({standard(QKeySequence::DeleteEndOfWord)}) << QString();
    QTestEventList typing;
    typing.addKeyClicks(QStringLiteral("xy"));
    // Undo is typing then Ctrl+Z; redo extends that with Ctrl+Shift+Z, so each row replays the
    // steps before it.
    QTestEventList undo = typing;
    undo.addKeyClick(Qt::Key_Z, Qt::ControlModifier);
    QTestEventList redo = undo;
    redo.addKeyClick(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("typing and undo") << lines << 3 << undo << QString();
    QTest::newRow("redo") << lines << 3 << redo
                          << QStringLiteral(
                                 "the log selects the text a redo puts back, as an "
                                 "undo does, in both boxes (one model)");
}

void LogMemoTest::behavesAsQPlainTextEdit() {
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(QTestEventList, keys);
    QFETCH(QString, differs);
    LogMemo memo;
    QPlainTextEdit stock;
    for (QWidget* box : std::initializer_list<QWidget*>{&memo, &stock}) {
        box->resize(kSize);
        box->show();
    }
    QVERIFY(QTest::qWaitForWindowExposed(&stock));
    memo.setPlainText(text);
    stock.setPlainText(text);
    const auto positionOf = [&](int offset) {
        Position at{0, offset};
        while (at.line + 1 < memo.lineCount() && at.column > memo.line(at.line).size()) {
            at.column -= int(memo.line(at.line).size()) + 1;
            ++at.line;
        }
        return at;
    };
    // The inverse: {2, 0} gives 12 + 1 + 2 + 1 = 16.
    const auto offsetOf = [&](Position at) {
        int offset = at.column;
        for (int line = 0; line < at.line; ++line) offset += int(memo.line(line).size()) + 1;
        return offset;
    };
    memo.setCursorPosition(positionOf(start));
    QTextCursor cursor = stock.textCursor();
    // The stock box takes the same flat offset directly, since its cursor positions are offsets
    // already.
    cursor.setPosition(start);
    stock.setTextCursor(cursor);

    keys.simulate(&memo);
    keys.simulate(&stock);

    QCOMPARE(memo.toPlainText(), stock.toPlainText());
    QCOMPARE(offsetOf(memo.cursorPosition()), stock.textCursor().position());
    // A row with a reason must differ in anchor, so a difference that vanishes fails the row too.
    if (differs.isEmpty()) {
        QCOMPARE(offsetOf(memo.anchorPosition()), stock.textCursor().anchor());
    } else {
        QVERIFY2(offsetOf(memo.anchorPosition()) != stock.textCursor().anchor(),
                 qPrintable(differs));
    }
}

QTEST_MAIN(LogMemoTest)
#include "LogMemoTest.moc"
