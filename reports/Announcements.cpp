#include "Announcements.h"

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

std::string UniqueIdText(const std::uint8_t* payload) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = kUniqueIdPrefix;
    for (std::size_t i = 0; i < kUniqueIdSize; ++i) {
        const std::uint8_t byte = payload[1 + i];
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0x0F]);
    }
    return text;
}

void HandleAnnouncement(std::uint32_t code, const std::uint8_t* payload, WindowStates& window) {
    const AnnouncementRow* row = FindAnnouncement(code);
    if (row == nullptr) return;
    MassStorageSwitch massStorage = MassStorageSwitch::Unchanged;
    if (row->massStorageRule) {
        massStorage = payload[0] == kMassStorageAllowed ? MassStorageSwitch::Allowed
                                                        : MassStorageSwitch::Refused;
    }
    window.ApplyIdentifiedState(row->text, UniqueIdText(payload), massStorage);
}

}  // namespace ravavu
