// The log box: a multi-line, editable plain-text box for a text that grows at its end for as long
// as a controller stays open, possibly to hundreds of thousands of lines.
//
// A text document keeps a block, fragments, a layout and undo records for every line, several
// times the size of the text itself. This box keeps the text in LogText (each line a plain string
// plus one row count, the edits and their history) and lays out only the lines on screen (and
// the one being edited). Long lines wrap at the box's width; it scrolls by rows.
//
// The caret, the selection, the edits, the moves and the scrolling are LogView's, with the
// choices QPlainTextEdit makes; this widget maps Qt's events onto it, lays lines out, paints,
// and serves assistive technology and input methods.
//
// User-interface thread only, like every widget.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <memory>

#include "LogLayouts.h"
#include "LogPosition.h"
#include "LogRowGrid.h"
#include "LogRows.h"
#include "LogText.h"
#include "LogView.h"

class QPainter;
class QTextLayout;
class QTextLine;

namespace ravavu {

class LogMemo final : public QAbstractScrollArea, private LogViewHost {
    Q_OBJECT
    Q_PROPERTY(QString plainText READ toPlainText WRITE setPlainText NOTIFY contentsChanged)

public:
    using Position = LogPosition;
    using Move = LogMove;

    explicit LogMemo(QWidget* parent = nullptr);
    ~LogMemo() override;

    // Adds one line at the end (see LogText::Append). The view keeps following the end if it
    // showed the end before; the cursor and the selection stay where they were.
    void appendLine(const QString& line);
    // Empties the box and forgets the cursor, the selection and the scroll position.
    void clear();
    // Replaces the whole text; lines are separated by "\n", "\r\n", "\r" or U+2029.
    void setPlainText(const QString& text);

    QString toPlainText() const;
    bool isEmpty() const;
    // Lines of text; an empty box has one (empty) line, as a text editor does.
    int lineCount() const;
    QString line(int index) const;
    // Rows on screen the whole text takes at the current width.
    int visualRowCount() const;

    Position cursorPosition() const { return text().Cursor(); }
    Position anchorPosition() const { return text().Anchor(); }
    // Moves the cursor (clamped into the text); keepAnchor extends the selection to it.
    void setCursorPosition(Position position, bool keepAnchor = false);
    bool hasSelection() const { return text().HasSelection(); }
    QString selectedText() const;
    // As typed or pasted: replaces the selection, leaves the cursor after the text.
    void insertText(const QString& text);

    void selectAll();
    void copy() const;
    void cut();
    void paste();
    // The user's own edits (typing, pasting, deleting), not the lines appended; emptying the box
    // forgets them.
    void undo();
    void redo();
    bool isUndoAvailable() const { return text().CanUndo(); }
    bool isRedoAvailable() const { return text().CanRedo(); }

signals:
    // Any change of the text: appended, edited or cleared.
    void contentsChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

private:
    friend class LogMemoAccessible;

    // ---- LogViewHost: one line laid out, and what the controller tells the view ----
    int RowsOf(const std::u16string& text) override;
    int RowOf(int line, int column, bool atRowEnd) override;
    int RowStartColumn(int line, int row) override;
    LogPlace RowEnd(int line, int row) override;
    double XOf(int line, int column, bool atRowEnd) override;
    LogPlace PlaceAt(int line, int row, double x) override;
    int Stop(int line, int column, LogStop stop, bool forward) override;
    std::pair<int, int> WordAt(int line, int column) override;
    int VisibleRows() override;
    void LinesChanged(int first, int removed, int added) override;
    void InvalidateRows(int first, int last) override;
    void Scrolled(int delta) override;
    void RangeChanged() override;
    void CaretMoved() override;
    void SelectionChanged(LogPosition oldCursor, LogPosition oldAnchor) override;
    void Edited(const LogText::Change& change) override;
    void SetClipboard(const std::u16string& text) override;
    std::u16string Clipboard() override;

    const LogText& text() const { return view_.Text(); }
    // Offsets into the whole text ("\n" between lines), for assistive technology.
    int offsetOf(Position position) const;
    Position positionOf(int offset) const;
    QRect characterRect(Position position) const;  // viewport coordinates
    void scrollTo(Position position);
    Position positionAt(const QPointF& viewportPoint) const;
    QString textBetween(Position from, Position to) const;
    // Removes [from, to) and puts text there, an edit of the user's; the cursor ends after it.
    void replaceRange(Position from, Position to, const QString& text);
    void removeSelection();

    // A line as Qt laid it out, and where its rows start, for the row rules both boxes share.
    struct LaidLine {
        std::unique_ptr<QTextLayout> layout;
        LogRowLayout rows;  // rowStart only: Qt measures x itself
    };
    const LaidLine& laidOut(int line) const;
    QTextLayout* layoutOf(int line) const { return laidOut(line).layout.get(); }
    LaidLine layOut(const QString& text) const;
    QTextLine rowLine(int line, int column, bool atRowEnd) const;
    void relayoutAll();
    void trimLayouts() const;
    // The viewport's rows, as the grid has them now.
    LogRowGrid grid() const;
    int wrapWidth() const;
    void paintRows(QPainter& painter, const QRect& area) const;
    QRect caretRect() const;
    void restartCaret();

    LogView view_;
    mutable LogLayoutCache<LaidLine> layouts_;
    int layoutWidth_ = -1;
    int rowHeight_ = 1;
    bool syncing_ = false;  // the scroll bar is being told the view's place
    bool caretShown_ = false;
    QRect shownCaret_;
    QBasicTimer caretTimer_;
    QBasicTimer dragScrollTimer_;
};

}  // namespace ravavu
