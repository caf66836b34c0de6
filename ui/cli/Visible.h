// Text the device or the system chose, made safe for a terminal. A controller's text or serial
// number may hold control characters: ESC ] 0 ; ... BEL would retitle the user's terminal,
// ESC [ 2 J clear it, a tab break `list`'s columns. Text output shows every C0 control, DEL and
// every C1 control as \xNN (the code point's two hex digits, as Python's repr and systemd's
// journal do), so the reader sees them and the terminal acts on none. A backslash stays as it
// is: the window shows it so. Pure; any thread.
#pragma once

#include <string>

namespace ravavu::cli {

constexpr bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Code points to UTF-8 with every control shown as \xNN; a line feed is kept when `keepLines`.
std::string Visible(const std::u32string& text, bool keepLines = false);
// The same for UTF-8 text (invalid bytes become U+FFFD).
std::string VisibleUtf8(const std::string& utf8, bool keepLines = false);

// JSON from a serializer that escapes only what JSON requires (U+0000..U+001F): DEL and the C1
// controls written as \u007f and \u0080..\u009f too, so that JSON read on a terminal cannot
// drive it either. Their bytes occur only inside strings, where such an escape means the same.
std::string JsonWithControlsEscaped(const std::string& json);

}  // namespace ravavu::cli
