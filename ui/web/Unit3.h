// The page's window: the same states as the other front ends, shown by the page's script
// (page.js) on native HTML controls. Everything runs on the page's one thread.
#pragma once

#include <memory>
#include <string>

#include "Read_tr.h"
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

// The reader started by FormCreate: the browser's report events, taken on the page's thread.
extern std::unique_ptr<ReadThread> ReaderThread;

}  // namespace ravavu
