// The log box: a multi-line, editable plain-text box for a text that grows at its end for as long
// as a controller stays open, possibly to hundreds of thousands of lines.
//
// A text document keeps a block, fragments, a layout and undo records for every line, several
// times the size of the text itself. This box keeps each line as a plain string plus one row
// count, and lays out only the lines on screen (and the one being edited). Long lines wrap at the
// box's width; it scrolls by rows.
//
// User-interface thread only, like every widget.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QString>
#include <memory>
#include <unordered_map>
#include <vector>

#include "LogPosition.h"

class QPainter;
class QTextLayout;

namespace ravavu {

class LogMemo : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(QString plainText READ toPlainText WRITE setPlainText NOTIFY contentsChanged)

public:
    using Position = LogPosition;
    using Move = LogMove;

    explicit LogMemo(QWidget* parent = nullptr);
    ~LogMemo() override;

    // Adds one line at the end (the first line of an empty box). The view keeps following the end
    // if it showed the end before; the cursor and the selection stay where they were.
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

    Position cursorPosition() const { return cursor_; }
    Position anchorPosition() const { return anchor_; }
    // Moves the cursor (clamped into the text); keepAnchor extends the selection to it.
    void setCursorPosition(Position position, bool keepAnchor = false);
    bool hasSelection() const { return cursor_ != anchor_; }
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
    bool isUndoAvailable() const { return !undo_.empty(); }
    bool isRedoAvailable() const { return !redo_.empty(); }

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

    // One replacement of text, enough to take it back or do it again.
    struct Edit {
        Position from;
        QString removed;
        QString inserted;
    };

    // Offsets into the whole text ("\n" between lines), for assistive technology.
    int offsetOf(Position position) const;
    Position positionOf(int offset) const;
    QRect characterRect(Position position) const;  // viewport coordinates
    void scrollTo(Position position);

    // Lines [first, last] become newLines; row counts and the layout cache follow.
    void replaceLines(int first, int last, std::vector<QString> newLines);
    // Removes [from, to) and puts text there; the cursor ends after it.
    void replaceRange(Position from, Position to, const QString& text);
    void removeSelection();
    void edited();
    // One empty line, no cursor, selection or edits to take back; nothing redrawn or told.
    void resetContent();
    void forgetEdits();
    void recordEdit(Position from, QString removed, QString inserted);
    // Takes the last edit of `from` back (or does it again) and keeps it on `to` for the reverse.
    void replayEdit(std::vector<Edit>& from, std::vector<Edit>& to, bool takeBack);

    QTextLayout* layoutOf(int line) const;
    std::unique_ptr<QTextLayout> layOut(const QString& text) const;
    void relayoutAll();
    void trimLayouts() const;
    int rowStart(int line) const { return line == 0 ? 0 : int(rowEnd_[size_t(line) - 1]); }
    int lineAtRow(int row) const;
    int rowOf(Position position) const;
    qreal xOf(Position position) const;
    Position positionAt(int row, qreal x) const;
    Position positionAt(const QPointF& viewportPoint) const;
    Position moved(Position from, Move move) const;
    Position clamped(Position position) const;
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

    std::vector<QString> lines_;
    std::vector<quint32> rowEnd_;  // rows through each line: rowEnd_.back() is the total
    mutable std::unordered_map<int, std::unique_ptr<QTextLayout>> layouts_;
    int layoutWidth_ = -1;
    int rowHeight_ = 1;

    Position cursor_;
    Position anchor_;
    qreal desiredX_ = -1;  // kept while moving up and down, so the column survives short rows
    bool caretShown_ = false;
    bool selecting_ = false;
    QPointF dragPoint_;
    QBasicTimer caretTimer_;
    QBasicTimer dragScrollTimer_;

    std::vector<Edit> undo_;
    std::vector<Edit> redo_;
    qsizetype editChars_ = 0;  // text held by undo_ and redo_
    bool recording_ = true;
};

}  // namespace ravavu
