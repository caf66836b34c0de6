// The page's window: the same states as the other front ends, shown by the page's script
// (page.js) on native HTML controls. Everything runs on the page's one thread.
#pragma once

#include <string>

#include "WindowStates.h"

namespace ravavu {

class TForm3 : public WindowStates {
public:
    void ApplyDisconnectedState() override;
    void ApplyRestColour() override;
    void ApplyIdentifiedState(const std::string& modelText, const std::string& uniqueIdText,
                              MassStorageSwitch massStorage) override;
    void ApplyDeviceLostState() override;
    void AppendLogLine(const std::string& line) override;
};

extern TForm3* Form3;

// The system's 8-bit texts (UTF-8 in the page) as the page's UTF-16 text; a byte that is no
// part of a well-formed sequence becomes U+FFFD, as the browser's own decoder makes it.
std::u16string WideText(const std::string& text);

}  // namespace ravavu
