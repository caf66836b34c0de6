// The log box: a multi-line, editable plain-text box for a text that grows at its end for as long
// as a controller stays open, possibly to hundreds of thousands of lines.
//
// A text document keeps a block, fragments, a layout and undo records for every line, several
// times the size of the text itself. This box keeps the text in LogText (each line a plain string
// plus one row count, the edits and their history) and lays out only the lines on screen (and
// the one being edited). Long lines wrap at the box's width; it scrolls by rows.
//
// User-interface thread only, like every widget.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <memory>
#include <unordered_map>

#include "LogPosition.h"
#include "LogText.h"

class QPainter;
class QTextLayout;
class QTextLine;

namespace ravavu {

class LogMemo : public QAbstractScrollArea {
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

    Position cursorPosition() const { return text_.Cursor(); }
    Position anchorPosition() const { return text_.Anchor(); }
    // Moves the cursor (clamped into the text); keepAnchor extends the selection to it.
    void setCursorPosition(Position position, bool keepAnchor = false);
    bool hasSelection() const { return text_.HasSelection(); }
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
    bool isUndoAvailable() const { return text_.CanUndo(); }
    bool isRedoAvailable() const { return text_.CanRedo(); }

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

    // A caret place: a position, and whether it stands at the end of a row wrapped inside a
    // word rather than at the start of the next row.
    struct Place {
        Position position;
        bool atRowEnd = false;
    };

    // Offsets into the whole text ("\n" between lines), for assistive technology.
    int offsetOf(Position position) const;
    Position positionOf(int offset) const;
    QRect characterRect(Position position) const;  // viewport coordinates
    void scrollTo(Position position);

    // Removes [from, to) and puts text there; the cursor ends after it.
    void replaceRange(Position from, Position to, const QString& text,
                      LogEditKind kind = LogEditKind::Edit);
    void replaceSelection(const QString& text, LogEditKind kind);
    // The layouts, the view and assistive technology follow a change of the text.
    void changed(const LogText::Change& change);
    void removeSelection();
    void edited();
    // One empty line, no cursor, selection or edits to take back; nothing redrawn or told.
    void resetContent();
    void setCaret(Place place, bool keepAnchor);

    QTextLayout* layoutOf(int line) const;
    std::unique_ptr<QTextLayout> layOut(const QString& text) const;
    void relayoutAll();
    void trimLayouts() const;
    int rowStart(int line) const { return text_.RowStart(line); }
    int lineAtRow(int row) const { return text_.LineAtRow(row); }
    // The row of the text a place is on, and its x in that row.
    QTextLine rowLine(Position position, bool atRowEnd = false) const;
    int rowOf(Position position, bool atRowEnd = false) const;
    qreal xOf(Position position, bool atRowEnd = false) const;
    Place caret() const { return {text_.Cursor(), text_.CursorAtRowEnd()}; }
    Place placeAt(int row, qreal x) const;
    Position positionAt(const QPointF& viewportPoint) const;
    Place placeAt(const QPointF& viewportPoint) const;
    Place rowEnd(Position position, const QTextLine& row) const;
    Place moved(Place from, Move move) const;
    Position clamped(Position position) const { return text_.Clamped(position); }
    QString textBetween(Position from, Position to) const;

    int wrapWidth() const;
    int visibleRows() const;
    int firstVisibleRow() const;
    void updateScrollRange();
    void ensureCursorVisible();
    void paintRows(QPainter& painter, const QRect& area) const;
    QRect caretRect() const;
    void restartCaret();
    void updateCaret();
    void selectionChanged();

    LogText text_;
    mutable std::unordered_map<int, std::unique_ptr<QTextLayout>> layouts_;
    int layoutWidth_ = -1;
    int rowHeight_ = 1;

    qreal desiredX_ = -1;  // kept while moving up and down, so the column survives short rows
    bool caretShown_ = false;
    bool selecting_ = false;
    QPointF dragPoint_;
    QBasicTimer caretTimer_;
    QBasicTimer dragScrollTimer_;
};

}  // namespace ravavu
