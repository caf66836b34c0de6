// Line commands from a FIFO, so that scripts and tests can drive the controllers while the
// command runs (echo unplug > PATH). Every command ends up in the event log, as
// "control LINE" once it has taken effect or "control-error LINE: why".
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace ravavu::vc {

class ControlChannel {
public:
    using Handler = std::function<std::string(const std::string& line)>;  // empty: done
    using Logger = std::function<void(const std::string& line)>;

    ControlChannel(Handler handler, Logger log);
    ~ControlChannel();  // Stop()
    ControlChannel(const ControlChannel&) = delete;
    ControlChannel& operator=(const ControlChannel&) = delete;

    // Opens (creating if missing) the FIFO and starts reading it. Empty on success.
    std::string Start(const std::string& path);
    // Stops reading and removes the FIFO if it was created here. Idempotent.
    void Stop();

private:
    void Run();

    Handler handler_;
    Logger log_;
    std::string path_;
    bool created_ = false;
    int fd_ = -1;
    int stop_ = -1;
    std::thread thread_;
};

}  // namespace ravavu::vc
