// The controllers' model announcements: which model each code names and whether its status byte
// decides the mass-storage switch. User-interface thread only (it changes the window).
#pragma once

#include <cstdint>
#include <string>

#include "ReportFrame.h"
#include "WindowStates.h"

namespace ravavu {

struct AnnouncementRow {
    std::uint32_t code;
    const char* text;  // 8-bit, shown in the label
    bool massStorageRule;
};

constexpr std::uint8_t kMassStorageAllowed = 0xAA;
constexpr std::size_t kUniqueIdSize = 12;

// The eight announcements, in code order.
extern const AnnouncementRow AnnouncementTable[8];

// The row for `code`, or null when the code is no announcement.
const AnnouncementRow* FindAnnouncement(std::uint32_t code);

constexpr const char* kUniqueIdPrefix = "Unique ID: ";
// What every label text starts with, before the model's name.
constexpr const char* kConnectedPrefix = "Connected ";

// One announcement, as fields.
struct Announcement {
    std::uint32_t code = 0;
    const char* label = "";   // the window's text, "Connected Ravko Tessa-M3 WX" (8-bit)
    const char* model = "";   // the model's name: the label without "Connected "
    std::string uniqueIdHex;  // the twelve ID bytes as 24 upper-case hex digits
    MassStorageSwitch massStorage = MassStorageSwitch::Unchanged;
};

// The announcement a report carries, when `code` is one. `payload` starts at report byte 5.
bool ReadAnnouncement(std::uint32_t code, const std::uint8_t* payload, Announcement& out);

// "Unique ID: " and the twelve ID bytes (payload bytes 1..12) as upper-case hex: 35 characters.
std::string UniqueIdText(const std::uint8_t* payload);

// Hands the announcement to the window (ApplyAnnouncement). `payload` starts at report byte 5.
void HandleAnnouncement(std::uint32_t code, const std::uint8_t* payload, WindowStates& window);

}  // namespace ravavu
