/*
 * Both overloads open a controller. Only an Opened outcome then applies the rest colour and sends
 * the identify command; every other outcome passes through unchanged.
 */
#include "Connect.h"

namespace ravavu {

namespace {

ConnectResult Identify(ConnectResult result, WindowStates& window) {
    if (result.outcome == ConnectOutcome::Opened) {
        window.ApplyRestColour();
        SendCommand(cmdIdentify);
    }
    return result;
}

}  // namespace

ConnectResult Connect(WindowStates& window) { return Identify(ConnectFirstDevice(), window); }

ConnectResult Connect(WindowStates& window, const std::string& path) {
    return Identify(ConnectDevice(path), window);
}

}  // namespace ravavu
