// Text conversions of the command line. Pure; any thread.
#pragma once

#include <string>

namespace ravavu::cli {

// Code points to UTF-8; surrogates and values past U+10FFFF become U+FFFD, so the result is
// always valid UTF-8.
std::string EncodeUtf8(const std::u32string& text);

// wchar_t text (UTF-16 or UTF-32, as the platform has it) to code points; an unpaired
// surrogate becomes U+FFFD.
std::u32string DecodeWide(const std::wstring& text);

inline std::string WideToUtf8(const std::wstring& text) { return EncodeUtf8(DecodeWide(text)); }

}  // namespace ravavu::cli
