// What the commands' outputs share: device texts made printable, times, JSON. Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "WindowStates.h"

namespace ravavu::cli {

// "0xF00FE012": 0x and eight upper-case hex digits.
std::string Hex32(std::uint32_t value);

// A device text as the window shows it: decoded as the window decodes it, every line break a
// space; valid UTF-8 whatever the bytes.
std::string ShownText(const std::string& eightBit);

// One JSON value on one line; invalid UTF-8 replaced.
std::string Dump(const nlohmann::ordered_json& value);

// "2026-03-01T14:05:09.042+01:00" (local) or "2026-03-01T13:05:09.042Z" (UTC).
std::string IsoTime(std::chrono::system_clock::time_point when, bool utc);

// An announcement's fields as `identify --json` gives them: code, label, model, mass_storage.
nlohmann::ordered_json AnnouncementFields(std::uint32_t code, const std::string& label8,
                                          MassStorageSwitch massStorage);

}  // namespace ravavu::cli
