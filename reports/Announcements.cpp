/*
 * Turns an announcement's code and payload into the fields the window shows, then applies them.
 * FindAnnouncement searches the eight-row table in order. ReadAnnouncement takes the label and
 * model from the found row, the mass-storage status from payload byte 0 and the unique ID from
 * payload bytes 1..12. HandleAnnouncement passes the result to WindowStates::ApplyAnnouncement,
 * whose default builds the "Unique ID: " text again from the hex digits.
 */
#include "Announcements.h"

#include <cstring>

#include "Pump.h"

namespace ravavu {

const AnnouncementRow AnnouncementTable[8] = {
    {0xF00FE00B, "Connected Ravko Orbis 7", false},
    {0xF00FE00C, "Connected Ravko Tessa-K4", false},
    {0xF00FE00D, "Connected Ravko Dune Board v2.1", false},
    {0xF00FE00E, "Connected Ravko Tessa-K2", false},
    {0xF00FE012, "Connected Ravko Tessa-M3 WX", true},
    // The lower-case "ravko" is the established text for this model: not a typo to correct.
    {0xF00FE013, "Connected ravko Tessa-P6 WX", true},
    {0xF00FE014, "Connected Ravko Tessa-M7 WX", true},
    {0xF00FE015, "Connected Ravko Tessa-M9 WX", true},
};

const AnnouncementRow* FindAnnouncement(std::uint32_t code) {
    for (const auto& row : AnnouncementTable) {
        if (row.code == code) return &row;
    }
    return nullptr;
}

namespace {

// High nibble first, in upper case: bytes 1F 0A give "1F0A", so twelve bytes give 24 digits.
std::string HexDigits(const std::uint8_t* bytes, std::size_t count) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0x0F]);
    }
    return text;
}

}  // namespace

std::string UniqueIdText(const std::uint8_t* payload) {
    return kUniqueIdPrefix + HexDigits(payload + 1, kUniqueIdSize);
}

bool ReadAnnouncement(std::uint32_t code, const std::uint8_t* payload, Announcement& out) {
    const AnnouncementRow* row = FindAnnouncement(code);
    if (row == nullptr) return false;
    out.code = code;
    // The label and the model point into the static table, so they stay valid after the report is
    // gone.
    out.label = row->text;
    // Every label is "Connected " and the model's name (AnnouncementsTest holds them to it).
    out.model = std::strncmp(row->text, kConnectedPrefix, std::strlen(kConnectedPrefix)) == 0
                    ? row->text + std::strlen(kConnectedPrefix)
                    : row->text;
    out.uniqueIdHex = HexDigits(payload + 1, kUniqueIdSize);
    // Rows without the rule leave the switch Unchanged, whatever payload byte 0 holds. With the
    // rule, only kMassStorageAllowed allows it, and every other value, 0x55 or 0xAB alike, refuses
    // it.
    out.massStorage = MassStorageSwitch::Unchanged;
    if (row->massStorageRule) {
        out.massStorage = payload[0] == kMassStorageAllowed ? MassStorageSwitch::Allowed
                                                            : MassStorageSwitch::Refused;
    }
    return true;
}

void HandleAnnouncement(std::uint32_t code, const std::uint8_t* payload, WindowStates& window) {
    Announcement announcement;
    // A code with no row changes nothing in the window.
    if (ReadAnnouncement(code, payload, announcement)) window.ApplyAnnouncement(announcement);
}

void WindowStates::ApplyAnnouncement(const Announcement& announcement) {
    ApplyIdentifiedState(announcement.label, kUniqueIdPrefix + announcement.uniqueIdHex,
                         announcement.massStorage);
}

void WindowStates::AppendDeviceText(const std::string& text) {
    AppendLogLine(kLogLinePrefix + text);
}

}  // namespace ravavu
