// Places in the log box's text and the moves of its caret, the same in both front ends' log
// boxes. Plain values, no toolkit.
#pragma once

namespace ravavu {

// A place in the text: a line and a UTF-16 offset in it.
struct LogPosition {
    int line = 0;
    int column = 0;
    friend bool operator==(LogPosition a, LogPosition b) {
        return a.line == b.line && a.column == b.column;
    }
    friend bool operator!=(LogPosition a, LogPosition b) { return !(a == b); }
    friend bool operator<(LogPosition a, LogPosition b) {
        return a.line < b.line || (a.line == b.line && a.column < b.column);
    }
};

// Where a cursor key takes the caret.
enum class LogMove {
    PreviousCharacter,
    NextCharacter,
    PreviousWord,
    NextWord,
    RowStart,
    RowEnd,
    RowUp,
    RowDown,
    PageUp,
    PageDown,
    TextStart,
    TextEnd,
};

}  // namespace ravavu
