#include "LogMemo.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "LogMemoAccessible.h"

namespace ravavu {

namespace {

constexpr int kMargin = 4;  // between the frame and the text, as in Qt's own text boxes

// The undo history keeps at most this many edits and this much text.
constexpr size_t kUndoEdits = 100;
constexpr qsizetype kUndoChars = 1 << 22;

// Where the cursor ends after inserting text at from.
LogMemo::Position PositionAfter(LogMemo::Position from, const QString& text) {
    const qsizetype lastBreak = text.lastIndexOf(QLatin1Char('\n'));
    if (lastBreak < 0) return {from.line, from.column + int(text.size())};
    return {from.line + int(text.count(QLatin1Char('\n'))), int(text.size() - lastBreak - 1)};
}

// Layouts of lines off screen are kept only until there are more than this many.
constexpr size_t kSpareLayouts = 64;

struct KeyMove {
    QKeySequence::StandardKey key;
    LogMemo::Move move;
    bool select;
};

QString WithLineFeeds(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// Text a key press may insert: printable, and not a Ctrl shortcut (Ctrl+Alt is AltGr on some
// keyboards and does type).
bool IsTypedText(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.isEmpty()) return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier)) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isPrint() || c.isSurrogate() || c.category() == QChar::Other_Format;
    });
}

// Rows a laid-out line takes on screen: an empty line still takes one.
quint32 RowsOf(const QTextLayout& layout) { return quint32(std::max(1, layout.lineCount())); }

}  // namespace

LogMemo::LogMemo(QWidget* parent) : QAbstractScrollArea(parent), lines_(1), rowEnd_(1, 1) {
    InstallLogMemoAccessibleFactory();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    relayoutAll();
}

LogMemo::~LogMemo() = default;

// ---- Content ---------------------------------------------------------------------------------

void LogMemo::appendLine(const QString& line) {
    QScrollBar* bar = verticalScrollBar();
    const bool following = bar->value() >= bar->maximum();

    QString text = line;
    if (text.capacity() > text.size()) text.squeeze();  // kept for as long as the device is open
    std::unique_ptr<QTextLayout> layout = layOut(text);
    const quint32 rows = RowsOf(*layout);
    int index = 0;
    if (isEmpty()) {
        lines_[0] = std::move(text);
        rowEnd_[0] = rows;
        layouts_.erase(0);
    } else {
        index = lineCount();
        lines_.push_back(std::move(text));
        rowEnd_.push_back(rowEnd_.back() + rows);
    }
    layouts_[index] = std::move(layout);

    updateScrollRange();
    if (following) bar->setValue(bar->maximum());
    const int top = kMargin + (rowStart(index) - firstVisibleRow()) * rowHeight_;
    const QRect rowsRect(0, top, viewport()->width(), int(rows) * rowHeight_);
    if (rowsRect.intersects(viewport()->rect())) viewport()->update(rowsRect);
    trimLayouts();
    if (QAccessible::isActive()) {
        const QString inserted = index == 0 ? lines_[0] : QLatin1Char('\n') + lines_.back();
        QAccessibleTextInsertEvent event(this, offsetOf(Position{index, 0}) - (index ? 1 : 0),
                                         inserted);
        event.setCursorPosition(offsetOf(cursor_));
        QAccessible::updateAccessibility(&event);
    }
    emit contentsChanged();
}

void LogMemo::clear() {
    if (QAccessible::isActive() && !isEmpty()) {
        QAccessibleTextRemoveEvent event(this, 0, toPlainText());
        QAccessible::updateAccessibility(&event);
    }
    resetContent();
    updateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    emit contentsChanged();
}

void LogMemo::setPlainText(const QString& text) {
    resetContent();
    recording_ = false;  // a new text, not an edit to take back
    replaceRange(Position{}, Position{}, text);
    recording_ = true;
    cursor_ = anchor_ = Position{};
    verticalScrollBar()->setValue(0);
}

void LogMemo::resetContent() {
    lines_ = std::vector<QString>(1);  // gives the memory back, unlike clearing in place
    rowEnd_ = std::vector<quint32>(1, 1);
    layouts_.clear();
    forgetEdits();
    cursor_ = anchor_ = Position{};
    desiredX_ = -1;
}

QString LogMemo::toPlainText() const {
    return textBetween(Position{}, Position{lineCount() - 1, int(lines_.back().size())});
}

bool LogMemo::isEmpty() const { return lines_.size() == 1 && lines_.front().isEmpty(); }

int LogMemo::lineCount() const { return int(lines_.size()); }

QString LogMemo::line(int index) const {
    return index >= 0 && index < lineCount() ? lines_[size_t(index)] : QString();
}

int LogMemo::visualRowCount() const { return int(rowEnd_.back()); }

QString LogMemo::textBetween(Position from, Position to) const {
    if (to < from) std::swap(from, to);
    if (from.line == to.line) {
        return lines_[size_t(from.line)].mid(from.column, to.column - from.column);
    }
    qsizetype size = 0;
    for (int i = from.line; i <= to.line; ++i) size += lines_[size_t(i)].size() + 1;
    QString text;
    text.reserve(size);
    text += QStringView(lines_[size_t(from.line)]).mid(from.column);
    for (int i = from.line + 1; i < to.line; ++i) {
        text += QLatin1Char('\n');
        text += lines_[size_t(i)];
    }
    text += QLatin1Char('\n');
    text += QStringView(lines_[size_t(to.line)]).left(to.column);
    return text;
}

// ---- Editing ---------------------------------------------------------------------------------

void LogMemo::replaceLines(int first, int last, std::vector<QString> newLines) {
    std::vector<std::unique_ptr<QTextLayout>> newLayouts;
    std::vector<quint32> ends;
    newLayouts.reserve(newLines.size());
    ends.reserve(newLines.size());
    quint32 end = quint32(rowStart(first));
    for (const QString& text : newLines) {
        newLayouts.push_back(layOut(text));
        end += RowsOf(*newLayouts.back());
        ends.push_back(end);
    }
    const qint64 delta = qint64(end) - qint64(rowEnd_[size_t(last)]);
    const size_t replaced = size_t(last - first + 1);

    lines_.erase(lines_.begin() + first, lines_.begin() + last + 1);
    lines_.insert(lines_.begin() + first, std::make_move_iterator(newLines.begin()),
                  std::make_move_iterator(newLines.end()));
    rowEnd_.erase(rowEnd_.begin() + first, rowEnd_.begin() + last + 1);
    rowEnd_.insert(rowEnd_.begin() + first, ends.begin(), ends.end());
    for (size_t i = size_t(first) + ends.size(); i < rowEnd_.size(); ++i) {
        rowEnd_[i] = quint32(qint64(rowEnd_[i]) + delta);
    }

    // Lines after the change keep their index only if the number of lines did not change.
    if (newLines.size() == replaced) {
        for (int i = first; i <= last; ++i) layouts_.erase(i);
    } else {
        layouts_.clear();
    }
    for (size_t i = 0; i < newLayouts.size(); ++i) {
        layouts_[first + int(i)] = std::move(newLayouts[i]);
    }
}

void LogMemo::replaceRange(Position from, Position to, const QString& text) {
    from = clamped(from);
    to = clamped(to);
    if (to < from) std::swap(from, to);
    const QStringList parts = WithLineFeeds(text).split(QLatin1Char('\n'));
    std::vector<QString> newLines(parts.begin(), parts.end());
    newLines.front().prepend(QStringView(lines_[size_t(from.line)]).left(from.column));
    const int endColumn = int(newLines.back().size());
    newLines.back().append(QStringView(lines_[size_t(to.line)]).mid(to.column));
    const int endLine = from.line + int(newLines.size()) - 1;
    QString removed = textBetween(from, to);
    replaceLines(from.line, to.line, std::move(newLines));
    cursor_ = anchor_ = Position{endLine, endColumn};
    desiredX_ = -1;
    QString inserted = textBetween(from, cursor_);
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, offsetOf(from), removed, inserted);
        event.setCursorPosition(offsetOf(cursor_));
        QAccessible::updateAccessibility(&event);
    }
    if (recording_) recordEdit(from, std::move(removed), std::move(inserted));
    edited();
}

void LogMemo::recordEdit(Position from, QString removed, QString inserted) {
    if (removed.isEmpty() && inserted.isEmpty()) return;
    for (const Edit& e : redo_) editChars_ -= e.removed.size() + e.inserted.size();
    redo_.clear();
    // Typing a word is one edit: a character typed right after the last one joins it, until a
    // space or a line break ends the word.
    if (!undo_.empty() && removed.isEmpty() && inserted.size() == 1 &&
        inserted != QLatin1String("\n")) {
        Edit& last = undo_.back();
        if (last.removed.isEmpty() && !last.inserted.isEmpty() && !last.inserted.back().isSpace() &&
            PositionAfter(last.from, last.inserted) == from) {
            last.inserted += inserted;
            ++editChars_;
            return;
        }
    }
    editChars_ += removed.size() + inserted.size();
    undo_.push_back(Edit{from, std::move(removed), std::move(inserted)});
    while (!undo_.empty() && (undo_.size() > kUndoEdits || editChars_ > kUndoChars)) {
        editChars_ -= undo_.front().removed.size() + undo_.front().inserted.size();
        undo_.erase(undo_.begin());
    }
}

void LogMemo::undo() { replayEdit(undo_, redo_, true); }

void LogMemo::redo() { replayEdit(redo_, undo_, false); }

void LogMemo::replayEdit(std::vector<Edit>& from, std::vector<Edit>& to, bool takeBack) {
    if (from.empty()) return;
    Edit edit = std::move(from.back());
    from.pop_back();
    const QString& present = takeBack ? edit.inserted : edit.removed;
    const QString& wanted = takeBack ? edit.removed : edit.inserted;
    recording_ = false;
    replaceRange(edit.from, PositionAfter(edit.from, present), wanted);
    recording_ = true;
    to.push_back(std::move(edit));
}

void LogMemo::forgetEdits() {
    undo_.clear();
    redo_.clear();
    editChars_ = 0;
}

void LogMemo::insertText(const QString& text) {
    replaceRange(std::min(anchor_, cursor_), std::max(anchor_, cursor_), text);
}

void LogMemo::removeSelection() {
    if (hasSelection()) insertText(QString());
}

void LogMemo::edited() {
    updateScrollRange();
    ensureCursorVisible();
    restartCaret();
    viewport()->update();
    trimLayouts();
    emit contentsChanged();
}

void LogMemo::setCursorPosition(Position position, bool keepAnchor) {
    position = clamped(position);
    const bool hadSelection = hasSelection();
    viewport()->update(caretRect());
    cursor_ = position;
    if (!keepAnchor) anchor_ = position;
    desiredX_ = -1;
    ensureCursorVisible();
    restartCaret();
    if (hadSelection || hasSelection()) {
        selectionChanged();
    } else if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent event(this, offsetOf(cursor_));
        QAccessible::updateAccessibility(&event);
    }
}

LogMemo::Position LogMemo::clamped(Position position) const {
    position.line = std::clamp(position.line, 0, lineCount() - 1);
    position.column = std::clamp(position.column, 0, int(lines_[size_t(position.line)].size()));
    return position;
}

QString LogMemo::selectedText() const { return textBetween(anchor_, cursor_); }

void LogMemo::selectAll() {
    anchor_ = Position{};
    cursor_ = Position{lineCount() - 1, int(lines_.back().size())};
    desiredX_ = -1;
    ensureCursorVisible();
    restartCaret();
    selectionChanged();
}

void LogMemo::selectionChanged() {
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent event(this, offsetOf(std::min(anchor_, cursor_)),
                                            offsetOf(std::max(anchor_, cursor_)));
        event.setCursorPosition(offsetOf(cursor_));
        QAccessible::updateAccessibility(&event);
    }
}

void LogMemo::copy() const {
    if (hasSelection()) QGuiApplication::clipboard()->setText(selectedText());
}

void LogMemo::cut() {
    copy();
    removeSelection();
}

void LogMemo::paste() {
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty()) insertText(text);
}

int LogMemo::offsetOf(Position position) const {
    position = clamped(position);
    qsizetype offset = position.column;
    for (int i = 0; i < position.line; ++i) offset += lines_[size_t(i)].size() + 1;
    return int(std::min<qsizetype>(offset, std::numeric_limits<int>::max()));
}

LogMemo::Position LogMemo::positionOf(int offset) const {
    for (int i = 0; i < lineCount(); ++i) {
        const int length = int(lines_[size_t(i)].size());
        if (offset <= length) return Position{i, std::max(0, offset)};
        offset -= length + 1;
    }
    return Position{lineCount() - 1, int(lines_.back().size())};
}

QRect LogMemo::characterRect(Position position) const {
    position = clamped(position);
    const qreal x = xOf(position);
    const Position next = moved(position, Move::NextCharacter);
    const qreal width = next.line == position.line ? xOf(next) - x : 0;
    const int top = kMargin + (rowOf(position) - firstVisibleRow()) * rowHeight_;
    return QRect(kMargin + int(std::floor(x)), top, std::max(1, int(std::ceil(width))), rowHeight_);
}

void LogMemo::scrollTo(Position position) {
    QScrollBar* bar = verticalScrollBar();
    const int row = rowOf(clamped(position));
    if (row < bar->value() || row >= bar->value() + visibleRows()) bar->setValue(row);
}

// ---- Layout ----------------------------------------------------------------------------------

std::unique_ptr<QTextLayout> LogMemo::layOut(const QString& text) const {
    auto layout = std::make_unique<QTextLayout>(text, font(), viewport());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    const int width = wrapWidth();
    layout->beginLayout();
    for (int row = 0;; ++row) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, row * rowHeight_));
    }
    layout->endLayout();
    return layout;
}

QTextLayout* LogMemo::layoutOf(int line) const {
    auto found = layouts_.find(line);
    if (found == layouts_.end()) {
        found = layouts_.emplace(line, layOut(lines_[size_t(line)])).first;
    }
    return found->second.get();
}

void LogMemo::relayoutAll() {
    layouts_.clear();
    layoutWidth_ = wrapWidth();
    rowHeight_ = std::max(1, int(std::ceil(QFontMetricsF(font()).height())));
    quint32 end = 0;
    for (size_t i = 0; i < lines_.size(); ++i) {
        end += RowsOf(*layOut(lines_[i]));
        rowEnd_[i] = end;
    }
    updateScrollRange();
    ensureCursorVisible();
    viewport()->update();
}

// Drops the layouts of lines that are off screen, but only once there are enough of them to
// matter: scrolling back and forth should not lay the same lines out again each time.
void LogMemo::trimLayouts() const {
    const int firstLine = lineAtRow(firstVisibleRow());
    const int lastLine = lineAtRow(firstVisibleRow() + visibleRows());
    if (layouts_.size() <= size_t(lastLine - firstLine + 1) + kSpareLayouts) return;
    for (auto it = layouts_.begin(); it != layouts_.end();) {
        const bool keep =
            (it->first >= firstLine && it->first <= lastLine) || it->first == cursor_.line;
        it = keep ? std::next(it) : layouts_.erase(it);
    }
}

int LogMemo::lineAtRow(int row) const {
    if (row < 0) return 0;
    const auto it = std::upper_bound(rowEnd_.begin(), rowEnd_.end(), quint32(row));
    return std::min(int(it - rowEnd_.begin()), lineCount() - 1);
}

int LogMemo::rowOf(Position position) const {
    const QTextLine line = layoutOf(position.line)->lineForTextPosition(position.column);
    return rowStart(position.line) + (line.isValid() ? line.lineNumber() : 0);
}

qreal LogMemo::xOf(Position position) const {
    const QTextLine line = layoutOf(position.line)->lineForTextPosition(position.column);
    return line.isValid() ? line.cursorToX(position.column) : 0;
}

LogMemo::Position LogMemo::positionAt(int row, qreal x) const {
    row = std::clamp(row, 0, visualRowCount() - 1);
    const int index = lineAtRow(row);
    const QTextLine line = layoutOf(index)->lineAt(row - rowStart(index));
    return Position{index, line.isValid() ? line.xToCursor(x) : 0};
}

LogMemo::Position LogMemo::positionAt(const QPointF& point) const {
    const int row = firstVisibleRow() + int(std::floor((point.y() - kMargin) / qreal(rowHeight_)));
    return positionAt(row, point.x() - kMargin);
}

LogMemo::Position LogMemo::moved(Position from, Move move) const {
    const QString& text = lines_[size_t(from.line)];
    const int last = lineCount() - 1;
    const Position lineEnd{from.line, int(text.size())};
    switch (move) {
        case Move::PreviousCharacter:
        case Move::PreviousWord:
            if (from.column > 0) {
                return {from.line,
                        layoutOf(from.line)->previousCursorPosition(
                            from.column, move == Move::PreviousWord ? QTextLayout::SkipWords
                                                                    : QTextLayout::SkipCharacters)};
            }
            return from.line > 0
                       ? Position{from.line - 1, int(lines_[size_t(from.line) - 1].size())}
                       : from;
        case Move::NextCharacter:
        case Move::NextWord:
            if (from.column < lineEnd.column) {
                return {from.line,
                        layoutOf(from.line)->nextCursorPosition(
                            from.column, move == Move::NextWord ? QTextLayout::SkipWords
                                                                : QTextLayout::SkipCharacters)};
            }
            return from.line < last ? Position{from.line + 1, 0} : from;
        case Move::RowStart:
        case Move::RowEnd: {
            const QTextLayout* layout = layoutOf(from.line);
            const QTextLine row = layout->lineForTextPosition(from.column);
            if (!row.isValid()) return from;
            if (move == Move::RowStart) return {from.line, row.textStart()};
            int end = row.textStart() + row.textLength();
            // The end of a wrapped row is the start of the next one; stay on this row.
            if (row.lineNumber() < layout->lineCount() - 1 && end > row.textStart()) --end;
            return {from.line, end};
        }
        case Move::RowUp:
        case Move::RowDown:
        case Move::PageUp:
        case Move::PageDown: {
            const int step = (move == Move::RowUp || move == Move::RowDown) ? 1 : visibleRows();
            const int direction = (move == Move::RowUp || move == Move::PageUp) ? -1 : 1;
            const int row = rowOf(from);
            const int target = std::clamp(row + direction * step, 0, visualRowCount() - 1);
            if (target == row) return from;
            return positionAt(target, desiredX_ >= 0 ? desiredX_ : xOf(from));
        }
        case Move::TextStart:
            return Position{};
        case Move::TextEnd:
            return Position{last, int(lines_.back().size())};
    }
    return from;
}

// ---- View ------------------------------------------------------------------------------------

int LogMemo::wrapWidth() const { return std::max(1, viewport()->width() - 2 * kMargin); }

int LogMemo::visibleRows() const {
    return std::max(1, (viewport()->height() - 2 * kMargin) / rowHeight_);
}

int LogMemo::firstVisibleRow() const { return verticalScrollBar()->value(); }

void LogMemo::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    const int rows = visibleRows();
    bar->setRange(0, std::max(0, visualRowCount() - rows));
    bar->setPageStep(rows);
    bar->setSingleStep(1);
}

void LogMemo::ensureCursorVisible() {
    QScrollBar* bar = verticalScrollBar();
    const int row = rowOf(cursor_);
    if (row < bar->value()) {
        bar->setValue(row);
    } else if (row >= bar->value() + visibleRows()) {
        bar->setValue(row - visibleRows() + 1);
    }
}

void LogMemo::scrollContentsBy(int, int dy) {
    if (dy == 0) return;
    const int pixels = dy * rowHeight_;
    const QRect area = viewport()->rect();
    if (std::abs(pixels) >= area.height()) {
        viewport()->update();
        return;
    }
    // Appending at the end scrolls by a row every time: move what is on screen instead of
    // drawing it again. The top margin shows no text and stays where it is.
    viewport()->scroll(0, pixels, area.adjusted(0, kMargin, 0, 0));
}

QRect LogMemo::caretRect() const {
    const int width = std::max(1, style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this));
    const int top = kMargin + (rowOf(cursor_) - firstVisibleRow()) * rowHeight_;
    const int x = kMargin + int(std::floor(xOf(cursor_)));
    return QRect(x - 1, top, width + 2, rowHeight_);
}

void LogMemo::restartCaret() {
    if (!hasFocus()) return;
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    if (flash >= 2) {
        caretTimer_.start(flash / 2, this);
    } else {
        caretTimer_.stop();
    }
    updateCaret();
}

void LogMemo::updateCaret() { viewport()->update(caretRect()); }

void LogMemo::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    // Rect by rect: the bounding rect of a new last row and a blinking caret can be the whole box.
    for (const QRect& area : event->region()) paintRows(painter, area);
    trimLayouts();
}

void LogMemo::paintRows(QPainter& painter, const QRect& area) const {
    const int first = firstVisibleRow();
    const int fromRow = first + std::max(0, (area.top() - kMargin) / rowHeight_);
    const int toRow =
        std::min(first + std::max(0, (area.bottom() - kMargin) / rowHeight_), visualRowCount() - 1);

    const Position selectionStart = std::min(anchor_, cursor_);
    const Position selectionEnd = std::max(anchor_, cursor_);
    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    const int caretWidth = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);

    for (int index = lineAtRow(fromRow); index < lineCount() && rowStart(index) <= toRow; ++index) {
        const QTextLayout* layout = layoutOf(index);
        const QPointF origin(kMargin, kMargin + (rowStart(index) - first) * rowHeight_);
        QList<QTextLayout::FormatRange> selections;
        if (hasSelection() && selectionStart.line <= index && index <= selectionEnd.line) {
            const int start = index == selectionStart.line ? selectionStart.column : 0;
            const int end = index == selectionEnd.line ? selectionEnd.column
                                                       : int(lines_[size_t(index)].size());
            if (end > start) selections.append({start, end - start, selected});
        }
        layout->draw(&painter, origin, selections, area);
        if (index == cursor_.line && caretShown_ && hasFocus()) {
            layout->drawCursor(&painter, origin, cursor_.column, caretWidth);
        }
    }
}

void LogMemo::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    if (wrapWidth() != layoutWidth_) {
        relayoutAll();
    } else {
        updateScrollRange();
    }
}

void LogMemo::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) relayoutAll();
}

// ---- Input -----------------------------------------------------------------------------------

namespace {

const KeyMove kKeyMoves[] = {
    {QKeySequence::MoveToPreviousChar, LogMemo::Move::PreviousCharacter, false},
    {QKeySequence::SelectPreviousChar, LogMemo::Move::PreviousCharacter, true},
    {QKeySequence::MoveToNextChar, LogMemo::Move::NextCharacter, false},
    {QKeySequence::SelectNextChar, LogMemo::Move::NextCharacter, true},
    {QKeySequence::MoveToPreviousWord, LogMemo::Move::PreviousWord, false},
    {QKeySequence::SelectPreviousWord, LogMemo::Move::PreviousWord, true},
    {QKeySequence::MoveToNextWord, LogMemo::Move::NextWord, false},
    {QKeySequence::SelectNextWord, LogMemo::Move::NextWord, true},
    {QKeySequence::MoveToStartOfLine, LogMemo::Move::RowStart, false},
    {QKeySequence::SelectStartOfLine, LogMemo::Move::RowStart, true},
    {QKeySequence::MoveToEndOfLine, LogMemo::Move::RowEnd, false},
    {QKeySequence::SelectEndOfLine, LogMemo::Move::RowEnd, true},
    {QKeySequence::MoveToPreviousLine, LogMemo::Move::RowUp, false},
    {QKeySequence::SelectPreviousLine, LogMemo::Move::RowUp, true},
    {QKeySequence::MoveToNextLine, LogMemo::Move::RowDown, false},
    {QKeySequence::SelectNextLine, LogMemo::Move::RowDown, true},
    {QKeySequence::MoveToPreviousPage, LogMemo::Move::PageUp, false},
    {QKeySequence::SelectPreviousPage, LogMemo::Move::PageUp, true},
    {QKeySequence::MoveToNextPage, LogMemo::Move::PageDown, false},
    {QKeySequence::SelectNextPage, LogMemo::Move::PageDown, true},
    {QKeySequence::MoveToStartOfDocument, LogMemo::Move::TextStart, false},
    {QKeySequence::SelectStartOfDocument, LogMemo::Move::TextStart, true},
    {QKeySequence::MoveToEndOfDocument, LogMemo::Move::TextEnd, false},
    {QKeySequence::SelectEndOfDocument, LogMemo::Move::TextEnd, true},
};

const QKeySequence::StandardKey kEditKeys[] = {
    QKeySequence::Undo,
    QKeySequence::Redo,
    QKeySequence::SelectAll,
    QKeySequence::Copy,
    QKeySequence::Cut,
    QKeySequence::Paste,
    QKeySequence::Delete,
    QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteEndOfWord,
    QKeySequence::InsertParagraphSeparator,
    QKeySequence::InsertLineSeparator,
};

bool IsOwnKey(QKeyEvent* event) {
    // Plain and shifted typing only: Alt+letter stays with the window's mnemonics.
    const Qt::KeyboardModifiers typing = Qt::ShiftModifier | Qt::KeypadModifier;
    if (!(event->modifiers() & ~typing) &&
        (IsTypedText(event) || event->key() == Qt::Key_Backspace)) {
        return true;
    }
    for (const KeyMove& keyMove : kKeyMoves) {
        if (event->matches(keyMove.key)) return true;
    }
    return std::any_of(std::begin(kEditKeys), std::end(kEditKeys),
                       [event](QKeySequence::StandardKey key) { return event->matches(key); });
}

}  // namespace

bool LogMemo::event(QEvent* event) {
    // The window's own shortcuts must not take the keys an edit box uses.
    if (event->type() == QEvent::ShortcutOverride && IsOwnKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void LogMemo::keyPressEvent(QKeyEvent* event) {
    for (const KeyMove& keyMove : kKeyMoves) {
        if (!event->matches(keyMove.key)) continue;
        const Move move = keyMove.move;
        const bool vertical = move == Move::RowUp || move == Move::RowDown ||
                              move == Move::PageUp || move == Move::PageDown;
        Position target;
        if (!keyMove.select && hasSelection() && move == Move::PreviousCharacter) {
            target = std::min(anchor_, cursor_);  // a selection collapses to the side moved to
        } else if (!keyMove.select && hasSelection() && move == Move::NextCharacter) {
            target = std::max(anchor_, cursor_);
        } else {
            target = moved(cursor_, move);
        }
        const qreal column = vertical ? (desiredX_ >= 0 ? desiredX_ : xOf(cursor_)) : -1;
        setCursorPosition(target, keyMove.select);
        desiredX_ = column;
        event->accept();
        trimLayouts();
        return;
    }

    if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::DeleteStartOfWord) ||
               event->matches(QKeySequence::DeleteEndOfWord)) {
        if (!hasSelection()) {
            const bool back = event->matches(QKeySequence::DeleteStartOfWord);
            setCursorPosition(moved(cursor_, back ? Move::PreviousWord : Move::NextWord), true);
        }
        removeSelection();
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        if (hasSelection()) {
            removeSelection();
        } else if (cursor_.column > 0) {
            // One code point, not a whole cluster: a mistyped accent goes on its own.
            const QString& text = lines_[size_t(cursor_.line)];
            int from = cursor_.column - 1;
            if (from > 0 && text[from].isLowSurrogate() && text[from - 1].isHighSurrogate()) --from;
            replaceRange(Position{cursor_.line, from}, cursor_, QString());
        } else {
            replaceRange(moved(cursor_, Move::PreviousCharacter), cursor_, QString());
        }
    } else if (event->matches(QKeySequence::Delete)) {
        if (hasSelection()) {
            removeSelection();
        } else {
            replaceRange(cursor_, moved(cursor_, Move::NextCharacter), QString());
        }
    } else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
               event->matches(QKeySequence::InsertLineSeparator)) {
        insertText(QStringLiteral("\n"));
    } else if (IsTypedText(event)) {
        insertText(event->text());
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    trimLayouts();
}

void LogMemo::mousePressEvent(QMouseEvent* event) {
    const Position at = positionAt(event->position());
    if (event->button() == Qt::LeftButton) {
        setCursorPosition(at, event->modifiers() & Qt::ShiftModifier);
        selecting_ = true;
        event->accept();
    } else if (event->button() == Qt::MiddleButton &&
               QGuiApplication::clipboard()->supportsSelection()) {
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        if (!text.isEmpty()) {
            setCursorPosition(at);
            insertText(text);
        }
        event->accept();
    } else {
        QAbstractScrollArea::mousePressEvent(event);
    }
}

void LogMemo::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    dragPoint_ = event->position();
    setCursorPosition(positionAt(dragPoint_), true);
    const bool outside = dragPoint_.y() < 0 || dragPoint_.y() >= viewport()->height();
    if (outside && !dragScrollTimer_.isActive()) {
        dragScrollTimer_.start(50, this);
    } else if (!outside) {
        dragScrollTimer_.stop();
    }
    event->accept();
}

void LogMemo::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    selecting_ = false;
    dragScrollTimer_.stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection()) {
        clipboard->setText(selectedText(), QClipboard::Selection);
    }
    event->accept();
}

void LogMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const Position at = positionAt(event->position());
    const QString& text = lines_[size_t(at.line)];
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(at.column);
    int start = words.isAtBoundary() ? at.column : int(words.toPreviousBoundary());
    words.setPosition(at.column);
    int end = int(words.toNextBoundary());
    if (start < 0) start = 0;
    if (end < 0) end = int(text.size());
    setCursorPosition(Position{at.line, start});
    setCursorPosition(Position{at.line, end}, true);
    selecting_ = false;
    event->accept();
}

void LogMemo::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const bool selection = hasSelection();
    menu.addAction(tr("&Undo"), this, &LogMemo::undo)->setEnabled(isUndoAvailable());
    menu.addAction(tr("&Redo"), this, &LogMemo::redo)->setEnabled(isRedoAvailable());
    menu.addSeparator();
    QAction* cutAction = menu.addAction(tr("Cu&t"), this, &LogMemo::cut);
    cutAction->setEnabled(selection);
    QAction* copyAction = menu.addAction(tr("&Copy"), this, &LogMemo::copy);
    copyAction->setEnabled(selection);
    QAction* pasteAction = menu.addAction(tr("&Paste"), this, &LogMemo::paste);
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    pasteAction->setEnabled(clipboard && clipboard->hasText());
    QAction* deleteAction = menu.addAction(tr("Delete"), this, &LogMemo::removeSelection);
    deleteAction->setEnabled(selection);
    menu.addSeparator();
    QAction* allAction = menu.addAction(tr("Select All"), this, &LogMemo::selectAll);
    allAction->setEnabled(!isEmpty());
    menu.exec(event->globalPos());
}

void LogMemo::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restartCaret();
}

void LogMemo::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    caretTimer_.stop();
    if (caretShown_) {
        caretShown_ = false;
        updateCaret();
    }
}

void LogMemo::timerEvent(QTimerEvent* event) {
    if (event->timerId() == caretTimer_.timerId()) {
        caretShown_ = !caretShown_;
        updateCaret();
    } else if (event->timerId() == dragScrollTimer_.timerId()) {
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + (dragPoint_.y() < 0 ? -1 : 1));
        setCursorPosition(positionAt(dragPoint_), true);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void LogMemo::inputMethodEvent(QInputMethodEvent* event) {
    if (!hasSelection() && event->replacementLength() > 0) {
        const int from = cursor_.column + event->replacementStart();
        anchor_ = clamped(Position{cursor_.line, from});
        cursor_ = clamped(Position{cursor_.line, from + event->replacementLength()});
    }
    if (!event->commitString().isEmpty() || hasSelection()) insertText(event->commitString());
    event->accept();
}

QVariant LogMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            return caretRect().translated(viewport()->pos());
        case Qt::ImFont:
            return font();
        case Qt::ImCursorPosition:
            return cursor_.column;
        case Qt::ImAnchorPosition:
            return anchor_.line == cursor_.line ? anchor_.column : cursor_.column;
        case Qt::ImSurroundingText:
            return lines_[size_t(cursor_.line)];
        case Qt::ImCurrentSelection:
            return selectedText();
        case Qt::ImHints:
            return int(Qt::ImhMultiLine);
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

}  // namespace ravavu
