/*
 * Presents the log box to assistive technology as an editable multi-line text addressed by
 * character offsets. Each offset becomes a line-and-column position through the box's positionOf
 * and back through offsetOf, with one character counted between lines. Reading, selecting, moving
 * the caret and editing then go through the box's own calls, so they act as the user's would. A
 * factory, installed once per process, builds this interface for each LogMemo that Qt asks about.
 */
#include "LogMemoAccessible.h"

#include <QScrollBar>

#include "LogMemo.h"

namespace ravavu {

namespace {

// Returns nullptr for any object that is not a LogMemo, leaving it to other factories.
QAccessibleInterface* CreateLogMemoAccessible(const QString&, QObject* object) {
    if (auto* memo = qobject_cast<LogMemo*>(object)) return new LogMemoAccessible(memo);
    return nullptr;
}

}  // namespace

void InstallLogMemoAccessibleFactory() {
    // The function-local static runs the installation only on the first call, so the calls each
    // box makes never add a second factory.
    static const bool installed = [] {
        QAccessible::installFactory(CreateLogMemoAccessible);
        return true;
    }();
    (void)installed;
}

LogMemoAccessible::LogMemoAccessible(LogMemo* memo)
    : QAccessibleWidget(memo, QAccessible::EditableText) {}

LogMemo* LogMemoAccessible::memo() const { return static_cast<LogMemo*>(widget()); }

void* LogMemoAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface) {
        return static_cast<QAccessibleEditableTextInterface*>(this);
    }
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LogMemoAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString LogMemoAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value) return memo()->toPlainText();
    return QAccessibleWidget::text(kind);
}

void LogMemoAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    // Only index 0 can exist; any other index, or no selection, leaves both offsets at 0.
    if (selectionIndex != 0 || !memo()->hasSelection()) return;
    const LogMemo::Position a = memo()->anchorPosition();
    const LogMemo::Position c = memo()->cursorPosition();
    *startOffset = memo()->offsetOf(std::min(a, c));
    *endOffset = memo()->offsetOf(std::max(a, c));
}

int LogMemoAccessible::selectionCount() const { return memo()->hasSelection() ? 1 : 0; }

void LogMemoAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

void LogMemoAccessible::removeSelection(int selectionIndex) {
    // Moving the cursor to where it already is, without keepAnchor, drops the anchor: the
    // selection collapses and the caret stays put.
    if (selectionIndex == 0) memo()->setCursorPosition(memo()->cursorPosition());
}

void LogMemoAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex != 0) return;
    // The first call puts the anchor at startOffset, and the second extends the selection to
    // endOffset, where the cursor ends; a start after the end makes a backward selection.
    memo()->setCursorPosition(memo()->positionOf(startOffset));
    memo()->setCursorPosition(memo()->positionOf(endOffset), true);
}

int LogMemoAccessible::cursorPosition() const { return memo()->offsetOf(memo()->cursorPosition()); }

void LogMemoAccessible::setCursorPosition(int position) {
    memo()->setCursorPosition(memo()->positionOf(position));
}

QString LogMemoAccessible::text(int startOffset, int endOffset) const {
    // A reversed range reads as empty.
    if (endOffset < startOffset) return QString();
    return memo()->textBetween(memo()->positionOf(startOffset), memo()->positionOf(endOffset));
}

int LogMemoAccessible::characterCount() const {
    const int last = memo()->lineCount() - 1;
    // The count is the offset of the last line's end: lines "ab" and "c" give 2 + 1 + 1 = 4.
    return memo()->offsetOf(LogMemo::Position{last, int(memo()->line(last).size())});
}

QRect LogMemoAccessible::characterRect(int offset) const {
    const QRect local = memo()->characterRect(memo()->positionOf(offset));
    // The box gives viewport coordinates; only the corner is mapped to the screen, and the size is
    // kept.
    return QRect(memo()->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int LogMemoAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = memo()->viewport()->mapFromGlobal(point);
    // A point outside the viewport gives -1.
    if (!memo()->viewport()->rect().contains(local)) return -1;
    return memo()->offsetOf(memo()->positionAt(QPointF(local)));
}

// Only the start is used, so the substring's start is brought into view.
void LogMemoAccessible::scrollToSubstring(int startIndex, int) {
    memo()->scrollTo(memo()->positionOf(startIndex));
}

QString LogMemoAccessible::attributes(int, int* startOffset, int* endOffset) const {
    // Plain text: one run of no attributes over everything.
    *startOffset = 0;
    *endOffset = characterCount();
    return QString();
}

void LogMemoAccessible::deleteText(int startOffset, int endOffset) {
    replaceText(startOffset, endOffset, QString());
}

void LogMemoAccessible::insertText(int offset, const QString& text) {
    replaceText(offset, offset, text);
}

void LogMemoAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    // replaceRange makes this the user's edit, so undo can take it back; insertText and deleteText
    // both come here.
    memo()->replaceRange(memo()->positionOf(startOffset), memo()->positionOf(endOffset), text);
}

}  // namespace ravavu
