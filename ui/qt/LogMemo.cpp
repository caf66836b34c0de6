/*
 * A plain-text, word-wrapping, editable multi-line box drawn with QTextLayout, whose editing,
 * selection, caret movement and scrolling rules live in view_ while this widget measures text and
 * talks to Qt. The view asks through the controller methods (RowsOf, RowOf, XOf, PlaceAt, Stop,
 * WordAt and the rest) how a line wraps and where an x falls, and tells the widget through
 * LinesChanged, InvalidateRows, RangeChanged, CaretMoved, SelectionChanged and Edited what to
 * repaint, scroll or report. Each line's QTextLayout sits in layouts_, filled on demand by laidOut
 * and pruned by trimLayouts after paints, key presses and edits. Qt's key, mouse, input-method,
 * focus and timer events are turned into view_ calls, and the vertical scroll bar mirrors the
 * view's first row, with syncing_ telling the widget's own bar updates from the user's. While
 * accessibility is active, content, selection and caret changes are also reported as flat
 * character offsets.
 */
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

// Also the x offset given to the view for every pointer position and the grid's top offset;
// wrapWidth takes it off both sides of the viewport.
constexpr int kMargin = 4;  // between the frame and the text, as in Qt's own text boxes

// The same UTF-16 units, as the model and as Qt take them.
QString Q(const std::u16string& text) {
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}
std::u16string Units(const QString& text) {
    // QChar and char16_t are both single UTF-16 units, so the cast copies the units unchanged; the
    // size counts units, not characters.
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

// One row of the key table: a Qt standard key, the view move it triggers, and whether that move
// keeps the anchor and so extends the selection.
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
    // Ctrl+C, for example, is rejected here, while a character typed with Ctrl+Alt gets through to
    // the character check.
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier)) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        // A character outside the basic plane arrives as two surrogate units, neither of them
        // printable on its own, and format characters such as the zero-width joiner are not
        // printable either; both are still typed text.
        return c.isPrint() || c.isSurrogate() || c.category() == QChar::Other_Format;
    });
}

}  // namespace

LogMemo::LogMemo(QWidget* parent)
    : QAbstractScrollArea(parent), view_(*this, LogViewOptions::QtPlainTextEdit()) {
    InstallLogMemoAccessibleFactory();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // With the bar always there, the viewport width, and so the wrap width, does not change when
    // the text grows past one page.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    // Sets layoutWidth_ and rowHeight_ before any line is laid out, since layOut places rows with
    // rowHeight_.
    relayoutAll();
}

LogMemo::~LogMemo() = default;

// ---- Content ---------------------------------------------------------------------------------

void LogMemo::appendLine(const QString& line) {
    // Laid out once: the layout measured is the one kept for drawing the new rows.
    LaidLine laid = layOut(line);
    const int rows = laid.rows.Rows();
    // The row count is taken before the layout is moved into the cache; Append returns the index
    // the new line got.
    const int index = layouts_.Append(view_, Units(line), std::move(laid), rows);
    if (QAccessible::isActive()) {
        // For any line after the first the event reports a line break plus the line, inserted one
        // unit before the new line's start, that is, at the end of the previous line.
        const QString inserted = index == 0 ? line : QLatin1Char('\n') + line;
        QAccessibleTextInsertEvent event(this, offsetOf(Position{index, 0}) - (index ? 1 : 0),
                                         inserted);
        event.setCursorPosition(offsetOf(cursorPosition()));
        QAccessible::updateAccessibility(&event);
    }
    emit contentsChanged();
}

void LogMemo::clear() {
    // Sent before the view is cleared, because toPlainText is empty afterwards; an empty box
    // reports no removal.
    if (QAccessible::isActive() && !isEmpty()) {
        QAccessibleTextRemoveEvent event(this, 0, toPlainText());
        QAccessible::updateAccessibility(&event);
    }
    view_.Clear();
    emit contentsChanged();
}

void LogMemo::setPlainText(const QString& text) {
    // A new text, not an edit to take back.
    Edited(view_.SetText(Units(text)));
}

QString LogMemo::toPlainText() const { return Q(text().Text()); }

bool LogMemo::isEmpty() const { return text().IsEmpty(); }

int LogMemo::lineCount() const { return text().LineCount(); }

QString LogMemo::line(int index) const {
    // An out-of-range index gives an empty string rather than reaching the model.
    return index >= 0 && index < lineCount() ? Q(text().Line(index)) : QString();
}

int LogMemo::visualRowCount() const { return text().RowCount(); }

QString LogMemo::textBetween(Position from, Position to) const {
    return Q(text().Between(from, to));
}

// ---- Editing ---------------------------------------------------------------------------------

void LogMemo::replaceRange(Position from, Position to, const QString& text) {
    // Any earlier selection is replaced by this range, and the cursor ends wherever
    // ReplaceSelection leaves it.
    view_.Select(from, to);
    view_.ReplaceSelection(Units(text), LogEditKind::Edit);
}

void LogMemo::undo() { view_.Undo(); }

void LogMemo::redo() { view_.Redo(); }

void LogMemo::insertText(const QString& text) {
    view_.ReplaceSelection(Units(text), LogEditKind::Edit);
}

void LogMemo::removeSelection() {
    view_.ReplaceSelection(std::u16string_view(), LogEditKind::Edit);
}

void LogMemo::setCursorPosition(Position position, bool keepAnchor) {
    view_.SetCursor(position, keepAnchor);
}

QString LogMemo::selectedText() const { return Q(text().SelectedText()); }

void LogMemo::selectAll() { view_.SelectAll(); }

void LogMemo::copy() const {
    // Without a selection the clipboard keeps what it had.
    if (hasSelection()) QGuiApplication::clipboard()->setText(selectedText());
}

void LogMemo::cut() { view_.Cut(); }

void LogMemo::paste() { view_.Paste(); }

int LogMemo::offsetOf(Position position) const {
    // Accessibility works in int offsets, so an offset beyond that range is reported as the
    // largest int rather than wrapping negative.
    return int(std::min<size_t>(text().OffsetOf(position, 1), std::numeric_limits<int>::max()));
}

LogMemo::Position LogMemo::positionOf(int offset) const {
    // A negative offset is taken as the start of the text.
    return text().PositionOf(size_t(std::max(0, offset)), 1);
}

QRect LogMemo::characterRect(Position position) const {
    position = text().Clamped(position);
    // XOf fills the layout cache on demand and so is not const.
    auto* self = const_cast<LogMemo*>(this);  // the layouts are a cache
    const qreal x = self->XOf(position.line, position.column, false);
    const Position next = view_.Moved(LogPlace{position}, Move::NextCharacter).position;
    // When the next stop begins the following row of a wrapped line, its x is near that row's
    // start, so the width can come out negative; like the 0 at a line's end it is raised to one
    // pixel below.
    const qreal width =
        next.line == position.line ? self->XOf(next.line, next.column, false) - x : 0;
    const int top = grid().YOf(view_.ViewRowOf(position));
    return QRect(kMargin + int(std::floor(x)), top, std::max(1, int(std::ceil(width))), rowHeight_);
}

void LogMemo::scrollTo(Position position) { view_.ShowPosition(position); }

// ---- What the controller asks and tells ------------------------------------------------------

int LogMemo::RowsOf(const std::u16string& text) { return layOut(Q(text)).rows.Rows(); }

QTextLine LogMemo::rowLine(int line, int column, bool atRowEnd) const {
    const LaidLine& laid = laidOut(line);
    // atRowEnd picks the earlier of the two rows when the column is the boundary between two
    // wrapped rows.
    return laid.layout->lineAt(laid.rows.RowOf(column, atRowEnd));
}

int LogMemo::RowOf(int line, int column, bool atRowEnd) {
    return laidOut(line).rows.RowOf(column, atRowEnd);
}

int LogMemo::RowStartColumn(int line, int row) {
    // The first column of a row, as layOut recorded it from QTextLine::textStart.
    return laidOut(line).rows.rowStart[std::size_t(row)];
}

LogPlace LogMemo::RowEnd(int line, int row) {
    // Qt breaks rows after any white space.
    const LogRowEnd end = RowEndOf(laidOut(line).rows, text().Line(line), row,
                                   [](char16_t c) { return QChar(c).isSpace(); });
    return LogPlace{{line, end.column}, end.atRowEnd};
}

double LogMemo::XOf(int line, int column, bool atRowEnd) {
    const QTextLine row = rowLine(line, column, atRowEnd);
    // A column whose row the layout does not have gives x 0.
    return row.isValid() ? row.cursorToX(column) : 0;
}

LogPlace LogMemo::PlaceAt(int line, int row, double x) {
    // row counts within this line, starting at 0.
    const QTextLine found = layoutOf(line)->lineAt(row);
    // A row the line does not have gives the line's start.
    if (!found.isValid()) return LogPlace{{line, 0}};
    const LogPlace end = RowEnd(line, row);
    // Right of the row's text: its end (the layout would give the place before its last
    // character when the row is broken inside a word).
    const int column = found.xToCursor(x);
    // Either test alone picks the row end: a column already at or past it, or an x right of the
    // text, where xToCursor may return a column before the last character.
    if (column >= end.position.column || x >= found.naturalTextWidth()) return end;
    return LogPlace{{line, column}};
}

int LogMemo::Stop(int line, int column, LogStop stop, bool forward) {
    // QTextLayout's character stops step over whole grapheme clusters, so a move never lands
    // inside a surrogate pair or between a letter and its combining mark.
    const QTextLayout::CursorMode mode =
        stop == LogStop::Word ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    const QTextLayout* layout = layoutOf(line);
    return forward ? layout->nextCursorPosition(column, mode)
                   : layout->previousCursorPosition(column, mode);
}

std::pair<int, int> LogMemo::WordAt(int line, int column) {
    const QString text = this->line(line);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    words.setPosition(column);
    // In "foo bar", column 5 gives start 4 and end 7 (the word "bar"); column 3 is a boundary, so
    // start 3 and end 4 select the space after "foo".
    int start = words.isAtBoundary() ? column : int(words.toPreviousBoundary());
    words.setPosition(column);
    int end = int(words.toNextBoundary());
    // The finder returns -1 when there is no boundary in that direction; the word then runs to the
    // line's start or end.
    if (start < 0) start = 0;
    if (end < 0) end = int(text.size());
    return {start, end};
}

// Only rows shown whole count, so a part-shown last row is not one the view pages or scrolls by.
int LogMemo::VisibleRows() { return grid().WholeRows(); }

void LogMemo::LinesChanged(int first, int removed, int added) {
    // The cached layouts of replaced lines are dropped and those after them shift with the new
    // line numbers.
    layouts_.Drop(first, removed, added);
}

void LogMemo::InvalidateRows(int first, int last) {
    const int shown = view_.FirstRow();
    // Model rows become rows counted from the top of the viewport before the grid turns them into
    // a pixel band; rows wholly off screen give an empty band and no repaint.
    const auto [top, bottom] = grid().BandOf(first - shown, last - shown);
    if (bottom > top) viewport()->update(QRect(0, top, viewport()->width(), bottom - top));
}

void LogMemo::Scrolled(int) {
    // The bar moves the picture (scrollContentsBy).
    RangeChanged();
}

void LogMemo::RangeChanged() {
    QScrollBar* bar = verticalScrollBar();
    const int rows = view_.VisibleRows();
    // setValue below calls scrollContentsBy, which must not send the value back to the view while
    // this flag is set.
    syncing_ = true;
    // Values run from 0 to the last row that can be the top one, and one page is the rows the view
    // shows.
    bar->setRange(0, view_.LastTopRow());
    bar->setPageStep(rows);
    bar->setSingleStep(1);
    bar->setValue(view_.FirstRow());
    syncing_ = false;
}

void LogMemo::CaretMoved() {
    // shownCaret_ still holds the old caret's rectangle here, so it is cleared before restartCaret
    // records the new one.
    viewport()->update(shownCaret_);
    restartCaret();
}

void LogMemo::SelectionChanged(LogPosition oldCursor, LogPosition oldAnchor) {
    const auto [from, to] = view_.RowsReselected(oldCursor, oldAnchor);
    // An empty range (from greater than to) means no row changed its marking, so only the caret
    // moved.
    if (from <= to) {
        InvalidateRows(from, to);
        if (QAccessible::isActive()) {
            QAccessibleTextSelectionEvent event(this, offsetOf(text().SelectionStart()),
                                                offsetOf(text().SelectionEnd()));
            event.setCursorPosition(offsetOf(cursorPosition()));
            QAccessible::updateAccessibility(&event);
        }
    } else if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent event(this, offsetOf(cursorPosition()));
        QAccessible::updateAccessibility(&event);
    }
}

void LogMemo::Edited(const LogText::Change& change) {
    // A change that altered nothing sends no event, but the cache is still trimmed and
    // contentsChanged still emitted.
    if (QAccessible::isActive() && change.changed()) {
        QAccessibleTextUpdateEvent event(this, offsetOf(change.from), Q(change.removed),
                                         Q(change.inserted));
        event.setCursorPosition(offsetOf(cursorPosition()));
        QAccessible::updateAccessibility(&event);
    }
    trimLayouts();
    emit contentsChanged();
}

void LogMemo::SetClipboard(const std::u16string& text) {
    QGuiApplication::clipboard()->setText(Q(text));
}

std::u16string LogMemo::Clipboard() { return Units(QGuiApplication::clipboard()->text()); }

// ---- Layout ----------------------------------------------------------------------------------

LogMemo::LaidLine LogMemo::layOut(const QString& text) const {
    // Measured for the viewport, the device the text is drawn on.
    auto layout = std::make_unique<QTextLayout>(text, font(), viewport());
    QTextOption option;
    // Breaks at word boundaries, and inside a word only when that word is wider than a row.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    // Keeps the shaped text, so repaints do not shape the line again.
    layout->setCacheEnabled(true);
    const int width = wrapWidth();
    LogRowLayout rows;
    layout->beginLayout();
    for (int row = 0;; ++row) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // Rows sit at multiples of rowHeight_, the same fixed height the grid uses for hit testing
        // and invalidation.
        line.setPosition(QPointF(0, row * rowHeight_));
        rows.rowStart.push_back(line.textStart());
    }
    layout->endLayout();
    // Without this an empty line would have no rows and no place for the caret.
    if (rows.rowStart.empty()) rows.rowStart.push_back(0);  // an empty line still takes a row
    return {std::move(layout), std::move(rows)};
}

const LogMemo::LaidLine& LogMemo::laidOut(int line) const {
    // A line is laid out only when first asked for; the layout stays until trimLayouts or
    // LinesChanged drops it.
    return layouts_.Get(line, [&] { return layOut(Q(text().Line(line))); });
}

void LogMemo::trimLayouts() const { layouts_.Trim(view_); }

void LogMemo::relayoutAll() {
    // Recorded so that resizeEvent can tell a width change, which rewraps every line, from a
    // height change, which does not.
    layoutWidth_ = wrapWidth();
    // Rounded up and at least 1, so that no row height is zero and rows never overlap.
    rowHeight_ = std::max(1, int(std::ceil(QFontMetricsF(font()).height())));
    view_.Relayout();
}

// ---- View ------------------------------------------------------------------------------------

int LogMemo::wrapWidth() const { return std::max(1, viewport()->width() - 2 * kMargin); }

LogRowGrid LogMemo::grid() const { return {kMargin, rowHeight_, viewport()->height()}; }

LogMemo::Position LogMemo::positionAt(const QPointF& point) const {
    // The y picks a viewport row and the x is measured from the text's left edge, as the view
    // expects.
    return view_.PlaceAtViewRow(grid().RowAt(point.y()), point.x() - kMargin).position;
}

void LogMemo::scrollContentsBy(int, int dy) {
    // dy counts scroll bar steps, which are rows.
    if (dy == 0) return;
    // The bar moved by the user (dragged, clicked, the wheel): the view follows it.
    if (!syncing_) view_.ScrollToRow(verticalScrollBar()->value());
    const int pixels = dy * rowHeight_;
    const QRect area = viewport()->rect();
    // A jump of a whole viewport or more leaves nothing on screen to reuse, so everything is drawn
    // again.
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
    const int top = grid().YOf(view_.CaretViewRow());
    const int x = kMargin + int(std::floor(view_.CaretX()));
    // One extra pixel on each side covers a caret drawn at a fractional x, which paintRows does
    // not round.
    return QRect(x - 1, top, width + 2, rowHeight_);
}

void LogMemo::restartCaret() {
    // Recorded even without focus, so that CaretMoved and focusOutEvent later repaint the right
    // place.
    shownCaret_ = caretRect();
    if (!hasFocus()) return;
    caretShown_ = true;
    const int flash = QApplication::cursorFlashTime();
    // A flash time of 0 means no blinking, giving a steady caret; otherwise each half period
    // toggles it, so 1000 ms toggles every 500 ms.
    if (flash >= 2) {
        caretTimer_.start(flash / 2, this);
    } else {
        caretTimer_.stop();
    }
    viewport()->update(shownCaret_);
}

void LogMemo::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    // Rect by rect: the bounding rect of a new last row and a blinking caret can be the whole box.
    for (const QRect& area : event->region()) paintRows(painter, area);
    // Layouts drawn only for this paint can go once it is done.
    trimLayouts();
}

void LogMemo::paintRows(QPainter& painter, const QRect& area) const {
    const int first = view_.FirstRow();
    const LogRowGrid rows = grid();
    // The view rows touching the rectangle; the last is clamped below so the loop stops at the
    // text's final row.
    const auto [fromViewRow, toViewRow] = rows.RowsIn(area.top(), area.bottom() + 1);
    const int fromRow = first + fromViewRow;
    const int toRow = std::min(first + toViewRow, visualRowCount() - 1);

    QTextCharFormat selected;
    selected.setBackground(palette().brush(QPalette::Highlight));
    selected.setForeground(palette().brush(QPalette::HighlightedText));
    const int caretWidth = style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this);

    // Starts at the line holding the first row in the rectangle, which may begin above it, and
    // stops at the first line starting past the last row.
    for (int index = text().LineAtRow(fromRow);
         index < lineCount() && text().RowStart(index) <= toRow; ++index) {
        const QTextLayout* layout = layoutOf(index);
        // The line's first row may lie above the viewport; draw clips to the rectangle.
        const QPointF origin(kMargin, rows.YOf(text().RowStart(index) - first));
        QList<QTextLayout::FormatRange> selections;
        const auto [start, end] = view_.Marked(index);
        // Marked gives the line's selected column range, empty when nothing in it is selected.
        if (end > start) selections.append({start, end - start, selected});
        layout->draw(&painter, origin, selections, area);
        // Only on the caret's line, in the shown phase of the blink, and with focus.
        if (index == cursorPosition().line && caretShown_ && hasFocus()) {
            // Drawn here rather than by the layout, which would put a caret at the end of a row
            // wrapped inside a word at the start of the next.
            const LogPlace at = view_.Caret();
            const QTextLine row = rowLine(index, at.position.column, at.atRowEnd);
            const qreal x = row.isValid() ? row.cursorToX(at.position.column) : 0;
            const qreal y = row.isValid() ? row.y() : 0;
            painter.fillRect(QRectF(origin.x() + x, origin.y() + y, caretWidth, rowHeight_),
                             palette().color(QPalette::Text));
        }
    }
}

void LogMemo::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Only a change in wrap width needs new layouts; a height change just changes how many rows
    // fit.
    if (wrapWidth() != layoutWidth_) {
        relayoutAll();
    } else {
        view_.Resized();
    }
}

void LogMemo::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // A new font changes row height and every measurement.
    if (event->type() == QEvent::FontChange) relayoutAll();
}

// ---- Input -----------------------------------------------------------------------------------

namespace {

// Searched in order by keyPressEvent and IsOwnKey; the first matching entry wins.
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

// The edit keys keyPressEvent handles, listed so that IsOwnKey claims them from the window's
// shortcuts.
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
    // Typed text and Backspace count only with no modifier beyond Shift or the keypad flag.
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
        // An accepted ShortcutOverride makes Qt deliver the key to keyPressEvent instead of firing
        // a shortcut.
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void LogMemo::keyPressEvent(QKeyEvent* event) {
    for (const KeyMove& keyMove : kKeyMoves) {
        if (!event->matches(keyMove.key)) continue;
        // Moves are handled before anything else, so a key matching both a move and an edit key
        // moves.
        view_.Move(keyMove.move, keyMove.select);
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
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        view_.DeleteWord(false);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        view_.DeleteWord(true);
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        view_.Delete(false);
    } else if (event->matches(QKeySequence::Delete)) {
        view_.Delete(true);
    } else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
               event->matches(QKeySequence::InsertLineSeparator)) {
        view_.Type(u"\n");
    } else if (IsTypedText(event)) {
        view_.Type(Units(event->text()));
    } else {
        // Keys the box does not use go on to the base class and are not accepted here.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
    // Reached after each handled edit key or typed text, like the move branch above.
    trimLayouts();
}

void LogMemo::mousePressEvent(QMouseEvent* event) {
    const QPointF point = event->position();
    if (event->button() == Qt::LeftButton) {
        view_.Press(grid().RowAt(point.y()), point.x() - kMargin,
                    event->modifiers() & Qt::ShiftModifier);
        event->accept();
    } else if (event->button() == Qt::MiddleButton &&
               QGuiApplication::clipboard()->supportsSelection()) {
        // The primary selection exists only on some platforms; the text goes in at the point
        // clicked, not at the caret.
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        if (!text.isEmpty()) {
            setCursorPosition(positionAt(point));
            insertText(text);
        }
        event->accept();
    } else {
        QAbstractScrollArea::mousePressEvent(event);
    }
}

void LogMemo::mouseMoveEvent(QMouseEvent* event) {
    if (!view_.Selecting() || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    const QPointF point = event->position();
    const LogRowGrid rows = grid();
    // Drag returns true while the pointer is beyond the text's top or bottom edge, and the timer
    // then keeps scrolling even if the mouse stops moving.
    if (!view_.Drag(rows.RowAt(point.y()), point.x() - kMargin, rows.Outside(point.y()))) {
        dragScrollTimer_.stop();
    } else if (!dragScrollTimer_.isActive()) {
        dragScrollTimer_.start(LogView::kDragScrollMs, this);
    }
    event->accept();
}

void LogMemo::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    view_.Release();
    dragScrollTimer_.stop();
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A finished selection becomes the primary selection, for middle-click pasting elsewhere.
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
    const QPointF point = event->position();
    view_.DoubleClick(grid().RowAt(point.y()), point.x() - kMargin);
    event->accept();
}

void LogMemo::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const bool selection = hasSelection();
    menu.addAction(tr("&Undo"), this, &LogMemo::undo)->setEnabled(isUndoAvailable());
    // Redo appears only where the view's options ask for it; undo is always listed.
    if (view_.Options().redoInMenu) {
        menu.addAction(tr("&Redo"), this, &LogMemo::redo)->setEnabled(isRedoAvailable());
    }
    menu.addSeparator();
    QAction* cutAction = menu.addAction(tr("Cu&t"), this, &LogMemo::cut);
    cutAction->setEnabled(selection);
    QAction* copyAction = menu.addAction(tr("&Copy"), this, &LogMemo::copy);
    copyAction->setEnabled(selection);
    QAction* pasteAction = menu.addAction(tr("&Paste"), this, &LogMemo::paste);
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    // Paste is offered only when the clipboard holds text.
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
    // The caret is hidden with the focus, and its old rectangle repainted only if it was drawn.
    if (caretShown_) {
        caretShown_ = false;
        viewport()->update(shownCaret_);
    }
}

void LogMemo::timerEvent(QTimerEvent* event) {
    // Each timer's tick is told apart by id; ticks of any other timer go to the base class.
    if (event->timerId() == caretTimer_.timerId()) {
        caretShown_ = !caretShown_;
        viewport()->update(shownCaret_);
    } else if (event->timerId() == dragScrollTimer_.timerId()) {
        view_.DragTick();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void LogMemo::inputMethodEvent(QInputMethodEvent* event) {
    // The replacement range is given in columns relative to the caret on its line, and is applied
    // only when nothing is selected already.
    if (!hasSelection() && event->replacementLength() > 0) {
        const Position cursor = cursorPosition();
        const int from = cursor.column + event->replacementStart();
        view_.Select(Position{cursor.line, from},
                     Position{cursor.line, from + event->replacementLength()});
    }
    // An empty commit still deletes a selection, which may be the replacement range just selected.
    if (!event->commitString().isEmpty() || hasSelection()) {
        view_.ReplaceSelection(Units(event->commitString()), LogEditKind::Typed);
    }
    event->accept();
}

QVariant LogMemo::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImCursorRectangle:
            // The caret rectangle is in viewport coordinates; the input method wants it relative
            // to the widget.
            return caretRect().translated(viewport()->pos());
        case Qt::ImFont:
            return font();
        case Qt::ImCursorPosition:
            return cursorPosition().column;
        case Qt::ImAnchorPosition:
            // The surrounding text is only the caret's line, so an anchor on another line is
            // reported at the caret's column.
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
