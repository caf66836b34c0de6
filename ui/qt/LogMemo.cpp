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

// The same UTF-16 units, as the model and as Qt take them.
QString Q(const std::u16string& text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}
std::u16string Units(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

// Layouts of lines off screen are kept only until there are more than this many.
constexpr size_t kSpareLayouts = 64;

struct KeyMove {
    QKeySequence::StandardKey key;
    LogMemo::Move move;
    bool select;
};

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

LogMemo::LogMemo(QWidget* parent)
    : QAbstractScrollArea(parent),
      text_([this](const std::u16string& line) { return RowsOf(*layOut(Q(line))); }) {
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

    std::unique_ptr<QTextLayout> layout = layOut(line);
    const quint32 rows = RowsOf(*layout);
    const int index = text_.Append(Units(line), rows);
    layouts_[index] = std::move(layout);

    updateScrollRange();
    if (following) bar->setValue(bar->maximum());
    const int top = kMargin + (rowStart(index) - firstVisibleRow()) * rowHeight_;
    const QRect rowsRect(0, top, viewport()->width(), int(rows) * rowHeight_);
    if (rowsRect.intersects(viewport()->rect())) viewport()->update(rowsRect);
    trimLayouts();
    if (QAccessible::isActive()) {
        const QString inserted = index == 0 ? line : QLatin1Char('\n') + line;
        QAccessibleTextInsertEvent event(this, offsetOf(Position{index, 0}) - (index ? 1 : 0),
                                         inserted);
        event.setCursorPosition(offsetOf(cursorPosition()));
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
    // A new text, not an edit to take back.
    changed(text_.Replace(Position{}, Position{}, Units(text), LogEditKind::Untracked));
    text_.SetCursor(Position{});
    verticalScrollBar()->setValue(0);
}

void LogMemo::resetContent() {
    text_.Clear();
    layouts_.clear();
    desiredX_ = -1;
}

QString LogMemo::toPlainText() const { return Q(text_.Text()); }

bool LogMemo::isEmpty() const { return text_.IsEmpty(); }

int LogMemo::lineCount() const { return text_.LineCount(); }

QString LogMemo::line(int index) const {
    return index >= 0 && index < lineCount() ? Q(text_.Line(index)) : QString();
}

int LogMemo::visualRowCount() const { return text_.RowCount(); }

QString LogMemo::textBetween(Position from, Position to) const {
    return Q(text_.Between(from, to));
}

// ---- Editing ---------------------------------------------------------------------------------

void LogMemo::replaceRange(Position from, Position to, const QString& text, LogEditKind kind) {
    changed(text_.Replace(from, to, Units(text), kind));
}

void LogMemo::replaceSelection(const QString& text, LogEditKind kind) {
    changed(text_.ReplaceSelection(Units(text), kind));
}

void LogMemo::changed(const LogText::Change& change) {
    // Lines after the change keep their index only if the number of lines did not change.
    if (change.removedLines == change.addedLines) {
        for (int i = 0; i < change.addedLines; ++i) layouts_.erase(change.firstLine + i);
    } else {
        layouts_.clear();
    }
    desiredX_ = -1;
    if (QAccessible::isActive() && change.changed()) {
        QAccessibleTextUpdateEvent event(this, offsetOf(change.from), Q(change.removed),
                                         Q(change.inserted));
        event.setCursorPosition(offsetOf(cursorPosition()));
        QAccessible::updateAccessibility(&event);
    }
    edited();
}

void LogMemo::undo() {
    if (isUndoAvailable()) changed(text_.Undo());
}

void LogMemo::redo() {
    if (isRedoAvailable()) changed(text_.Redo());
}

void LogMemo::insertText(const QString& text) { replaceSelection(text, LogEditKind::Edit); }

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
    setCaret(Place{position}, keepAnchor);
}

void LogMemo::setCaret(Place place, bool keepAnchor) {
    const bool hadSelection = hasSelection();
    viewport()->update(caretRect());
    text_.SetCursor(place.position, keepAnchor, place.atRowEnd);
    desiredX_ = -1;
    ensureCursorVisible();
    restartCaret();
    if (hadSelection || hasSelection()) {
        selectionChanged();
    } else if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent event(this, offsetOf(cursorPosition()));
        QAccessible::updateAccessibility(&event);
    }
}

QString LogMemo::selectedText() const { return Q(text_.SelectedText()); }

void LogMemo::selectAll() {
    text_.SelectAll();
    desiredX_ = -1;
    ensureCursorVisible();
    restartCaret();
    selectionChanged();
}

void LogMemo::selectionChanged() {
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextSelectionEvent event(this, offsetOf(text_.SelectionStart()),
                                            offsetOf(text_.SelectionEnd()));
        event.setCursorPosition(offsetOf(cursorPosition()));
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
    return int(std::min<size_t>(text_.OffsetOf(position, 1), std::numeric_limits<int>::max()));
}

LogMemo::Position LogMemo::positionOf(int offset) const {
    return text_.PositionOf(size_t(std::max(0, offset)), 1);
}

QRect LogMemo::characterRect(Position position) const {
    position = clamped(position);
    const qreal x = xOf(position);
    const Position next = moved(Place{position}, Move::NextCharacter).position;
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
        found = layouts_.emplace(line, layOut(Q(text_.Line(line)))).first;
    }
    return found->second.get();
}

void LogMemo::relayoutAll() {
    layouts_.clear();
    layoutWidth_ = wrapWidth();
    rowHeight_ = std::max(1, int(std::ceil(QFontMetricsF(font()).height())));
    text_.Recount();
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
            (it->first >= firstLine && it->first <= lastLine) || it->first == cursorPosition().line;
        it = keep ? std::next(it) : layouts_.erase(it);
    }
}

QTextLine LogMemo::rowLine(Position position, bool atRowEnd) const {
    const QTextLayout* layout = layoutOf(position.line);
    QTextLine row = layout->lineForTextPosition(position.column);
    // The end of a row wrapped inside a word is where the next row starts: shown on this one.
    if (atRowEnd && row.isValid() && row.lineNumber() > 0 && row.textStart() == position.column) {
        row = layout->lineAt(row.lineNumber() - 1);
    }
    return row;
}

int LogMemo::rowOf(Position position, bool atRowEnd) const {
    const QTextLine row = rowLine(position, atRowEnd);
    return rowStart(position.line) + (row.isValid() ? row.lineNumber() : 0);
}

qreal LogMemo::xOf(Position position, bool atRowEnd) const {
    const QTextLine row = rowLine(position, atRowEnd);
    return row.isValid() ? row.cursorToX(position.column) : 0;
}

LogMemo::Place LogMemo::rowEnd(Position position, const QTextLine& row) const {
    const QTextLayout* layout = layoutOf(position.line);
    const int end = row.textStart() + row.textLength();
    if (row.lineNumber() >= layout->lineCount() - 1) return Place{{position.line, end}};
    // A row that broke at a space ends before it: its end itself is where the next row starts.
    // A row broken inside a word ends after its last character, shown on that row.
    if (end > row.textStart() && layout->text().at(end - 1).isSpace()) {
        return Place{{position.line, end - 1}};
    }
    return Place{{position.line, end}, true};
}

LogMemo::Place LogMemo::placeAt(int row, qreal x) const {
    row = std::clamp(row, 0, visualRowCount() - 1);
    const int index = lineAtRow(row);
    const QTextLine line = layoutOf(index)->lineAt(row - rowStart(index));
    if (!line.isValid()) return Place{{index, 0}};
    const Place end = rowEnd(Position{index, 0}, line);
    // Right of the row's text: its end (the layout would give the place before its last
    // character when the row is broken inside a word).
    const int column = line.xToCursor(x);
    if (column >= end.position.column || x >= line.naturalTextWidth()) return end;
    return Place{{index, column}};
}

LogMemo::Place LogMemo::placeAt(const QPointF& point) const {
    const int row = firstVisibleRow() + int(std::floor((point.y() - kMargin) / qreal(rowHeight_)));
    return placeAt(row, point.x() - kMargin);
}

LogMemo::Position LogMemo::positionAt(const QPointF& point) const {
    return placeAt(point).position;
}

LogMemo::Place LogMemo::moved(Place from, Move move) const {
    const Position at = from.position;
    const int length = int(text_.Line(at.line).size());
    switch (move) {
        case Move::PreviousCharacter:
        case Move::PreviousWord:
            // Inside a line by the layout's clusters and words; across lines as the text has it.
            if (at.column > 0) {
                return Place{{at.line, layoutOf(at.line)->previousCursorPosition(
                                           at.column, move == Move::PreviousWord
                                                          ? QTextLayout::SkipWords
                                                          : QTextLayout::SkipCharacters)}};
            }
            return Place{text_.Moved(at, Move::PreviousCharacter)};
        case Move::NextCharacter:
        case Move::NextWord:
            if (at.column < length) {
                return Place{{at.line, layoutOf(at.line)->nextCursorPosition(
                                           at.column, move == Move::NextWord
                                                          ? QTextLayout::SkipWords
                                                          : QTextLayout::SkipCharacters)}};
            }
            return Place{text_.Moved(at, Move::NextCharacter)};
        case Move::RowStart:
        case Move::RowEnd: {
            const QTextLine row = rowLine(at, from.atRowEnd);
            if (!row.isValid()) return from;
            if (move == Move::RowStart) return Place{{at.line, row.textStart()}};
            return rowEnd(at, row);
        }
        case Move::RowUp:
        case Move::RowDown:
        case Move::PageUp:
        case Move::PageDown: {
            const int step = (move == Move::RowUp || move == Move::RowDown) ? 1 : visibleRows();
            const int direction = (move == Move::RowUp || move == Move::PageUp) ? -1 : 1;
            const int row = rowOf(at, from.atRowEnd);
            const int target = std::clamp(row + direction * step, 0, visualRowCount() - 1);
            if (target == row) return from;
            return placeAt(target, desiredX_ >= 0 ? desiredX_ : xOf(at, from.atRowEnd));
        }
        case Move::TextStart:
        case Move::TextEnd:
            return Place{text_.Moved(at, move)};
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
    const int row = rowOf(cursorPosition(), text_.CursorAtRowEnd());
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
    const Place at = caret();
    const int top = kMargin + (rowOf(at.position, at.atRowEnd) - firstVisibleRow()) * rowHeight_;
    const int x = kMargin + int(std::floor(xOf(at.position, at.atRowEnd)));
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

    const Position selectionStart = text_.SelectionStart();
    const Position selectionEnd = text_.SelectionEnd();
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
            const int end =
                index == selectionEnd.line ? selectionEnd.column : int(text_.Line(index).size());
            if (end > start) selections.append({start, end - start, selected});
        }
        layout->draw(&painter, origin, selections, area);
        if (index == cursorPosition().line && caretShown_ && hasFocus()) {
            // Drawn here rather than by the layout, which would put a caret at the end of a row
            // wrapped inside a word at the start of the next.
            const Place at = caret();
            const QTextLine row = rowLine(at.position, at.atRowEnd);
            const qreal x = row.isValid() ? row.cursorToX(at.position.column) : 0;
            const qreal y = row.isValid() ? row.y() : 0;
            painter.fillRect(QRectF(origin.x() + x, origin.y() + y, caretWidth, rowHeight_),
                             palette().color(QPalette::Text));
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
        Place target;
        if (!keyMove.select && hasSelection() && move == Move::PreviousCharacter) {
            target = Place{text_.SelectionStart()};  // a selection collapses to the side moved to
        } else if (!keyMove.select && hasSelection() && move == Move::NextCharacter) {
            target = Place{text_.SelectionEnd()};
        } else {
            target = moved(caret(), move);
        }
        const Place from = caret();
        const qreal column =
            vertical ? (desiredX_ >= 0 ? desiredX_ : xOf(from.position, from.atRowEnd)) : -1;
        setCaret(target, keyMove.select);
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
            setCursorPosition(moved(caret(), back ? Move::PreviousWord : Move::NextWord).position,
                              true);
        }
        removeSelection();
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        if (hasSelection()) {
            removeSelection();
        } else {
            // One code point, not a whole cluster: a mistyped accent goes on its own.
            const Position cursor = cursorPosition();
            replaceRange(text_.Moved(cursor, Move::PreviousCharacter), cursor, QString());
        }
    } else if (event->matches(QKeySequence::Delete)) {
        if (hasSelection()) {
            removeSelection();
        } else {
            replaceRange(cursorPosition(), moved(caret(), Move::NextCharacter).position, QString());
        }
    } else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
               event->matches(QKeySequence::InsertLineSeparator)) {
        replaceSelection(QStringLiteral("\n"), LogEditKind::Typed);
    } else if (IsTypedText(event)) {
        replaceSelection(event->text(), LogEditKind::Typed);
    } else {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    trimLayouts();
}

void LogMemo::mousePressEvent(QMouseEvent* event) {
    const Place place = placeAt(event->position());
    const Position at = place.position;
    if (event->button() == Qt::LeftButton) {
        setCaret(place, event->modifiers() & Qt::ShiftModifier);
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
    setCaret(placeAt(dragPoint_), true);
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
    const QString text = line(at.line);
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
        setCaret(placeAt(dragPoint_), true);
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void LogMemo::inputMethodEvent(QInputMethodEvent* event) {
    if (!hasSelection() && event->replacementLength() > 0) {
        const Position cursor = cursorPosition();
        const int from = cursor.column + event->replacementStart();
        text_.Select(Position{cursor.line, from},
                     Position{cursor.line, from + event->replacementLength()});
    }
    if (!event->commitString().isEmpty() || hasSelection()) {
        replaceSelection(event->commitString(), LogEditKind::Typed);
    }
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
            return cursorPosition().column;
        case Qt::ImAnchorPosition:
            return anchorPosition().line == cursorPosition().line ? anchorPosition().column
                                                                  : cursorPosition().column;
        case Qt::ImSurroundingText:
            return line(cursorPosition().line);
        case Qt::ImCurrentSelection:
            return selectedText();
        case Qt::ImHints:
            return int(Qt::ImhMultiLine);
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

}  // namespace ravavu
