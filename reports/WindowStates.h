// The states of the main window, applied by name. The window implements them (the one place
// that says what each state does to which control); report handling only chooses which to apply.
//
// Texts are 8-bit, in the system's default code page, as the device and the program's own
// literals give them; a front end makes its wide text only when it shows one.
//
// Every member must be called on the user-interface thread. Applying a state again must not
// repaint what did not change: the pump applies the disconnected state and the rest colour at
// every 1 ms tick.
#pragma once

#include <string>

namespace ravavu {

struct Announcement;

enum class MassStorageSwitch {
    Unchanged,  // the announcement says nothing about the mass-storage switch
    Allowed,
    Refused,
};

class WindowStates {
public:
    virtual ~WindowStates() = default;

    // No device open: empties the log, the ID box and both status panels, disables the
    // mass-storage button. The label keeps its text.
    virtual void ApplyDisconnectedState() = 0;
    // The background every state but start and device-lost shows; also the whole visible
    // effect of the connected state.
    virtual void ApplyRestColour() = 0;
    // The device announced itself.
    virtual void ApplyIdentifiedState(const std::string& modelText, const std::string& uniqueIdText,
                                      MassStorageSwitch massStorage) = 0;
    // A read failed.
    virtual void ApplyDeviceLostState() = 0;
    // One more line at the end of the log, shown as plain text on one line (see DeviceText.h).
    virtual void AppendLogLine(const std::string& line) = 0;

    // What the reports say, as fields; by default made into the window's texts and applied
    // above. A front end that records fields rather than texts (the command line) overrides
    // these, and never has to take the texts apart again.
    //   The device announced itself: ApplyIdentifiedState with its label and unique-ID texts.
    virtual void ApplyAnnouncement(const Announcement& announcement);
    //   The device sent a text (8-bit, as it came): AppendLogLine with "USB: " before it.
    virtual void AppendDeviceText(const std::string& text);
};

// The device-lost state's label text, the one the window shows that is not the device's.
constexpr const char* kDeviceLostText = "Waiting for device:";

}  // namespace ravavu
