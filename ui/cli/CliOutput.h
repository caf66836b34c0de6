// What the commands' outputs share, for the commands that live in files of their own (watch,
// --all): device texts made safe for a terminal or for JSON, times, JSON lines. Any thread.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Announcements.h"
#include "Link.h"
#include "OpenFailure.h"

namespace ravavu::cli::output {

// A device text (8-bit) as the window shows it, its controls made visible for a terminal.
std::string Terminal(const std::string& eightBit);
// The same for a JSON string: valid UTF-8 whatever the bytes.
std::string JsonString(const std::string& eightBit);
// One JSON value on one line, as every command writes it.
std::string Line(const nlohmann::ordered_json& value);
// "2026-03-01T14:05:09.042+01:00" (local) or "2026-03-01T13:05:09.042Z" (UTC).
std::string Time(std::chrono::system_clock::time_point when, bool utc);
// An announcement as `identify --json` gives it: code, label, model, unique_id, mass_storage.
nlohmann::ordered_json AnnouncementFields(const Announcement& announcement);
// What the user can do about a controller that would not open, in full sentences; empty when
// there is nothing to suggest. Every command gives the same advice.
std::string OpenAdvice(OpenFailure failure);
// Why the mass-storage command is not sent to a controller that announced itself so, after the
// words "the controller PATH"; empty when its switch is allowed.
std::string SwitchRefusal(const Announcement& announcement);
// Why the mass-storage command did not reach the controller, after "the controller PATH", from
// what the HID library said.
std::string NotWritten(const std::wstring& why);
// "could not be opened" and what the HID library said, after "the controller PATH"; the advice
// (OpenAdvice) is the caller's to add, as its output has room for it.
std::string NotOpened(const ConnectResult& result);

// The controllers whose path or serial number is X (--device X).
std::vector<const ControllerEntry*> Matches(const std::vector<ControllerEntry>& controllers,
                                            const std::string& device);
// What --device X names: the unique ID (upper case) when X is 24 hex digits, else empty.
std::string UniqueIdNamed(const std::string& device);
// Why --device X chose no controller, or several (each named).
std::string NoMatch(const std::string& device);
std::string SeveralMatch(const std::string& device,
                         const std::vector<const ControllerEntry*>& matches);

}  // namespace ravavu::cli::output
