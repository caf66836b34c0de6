// virtual-controller: runs a command beside virtual Ravko controllers that the unchanged hidapi
// finds and opens as hidraw devices. See UsageText() and virtual-controller/README.md.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ControlChannel.h"
#include "EventLog.h"
#include "HidrawBus.h"
#include "Options.h"
#include "Sandbox.h"
#include "UdevEvents.h"

namespace {

using namespace ravavu::vc;

constexpr int kCannotHost = 77;
constexpr int kUsageError = 2;

int CannotHost(const std::string& why) {
    std::fprintf(stderr, "virtual-controller: cannot host virtual controllers: %s\n", why.c_str());
    return kCannotHost;
}

std::string Absolute(const std::string& path) {
    if (path.empty() || path == "-") return path;
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

// The command's side of the fork: waits until the controllers are there, then runs.
[[noreturn]] void RunCommand(int go, const sigset_t& originalMask, const Options& options,
                             pid_t parent) {
    // Ends with us if we are killed outright, instead of running on without its controllers.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(kCannotHost);
    char byte = 0;
    ssize_t n;
    do {
        n = read(go, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) _exit(kCannotHost);  // setting up failed; the parent says why
    close(go);

    sigprocmask(SIG_SETMASK, &originalMask, nullptr);
    setenv("SYSTEMD_DEVICE_VERIFY_SYSFS", "0", 1);  // libudev only trusts real sysfs otherwise
    setenv("RAVKO_VC_COUNT", std::to_string(options.count).c_str(), 1);
    if (options.udevEvents) {
        setenv("RAVKO_VC_UDEV_EVENTS", "1", 1);
    } else {
        unsetenv("RAVKO_VC_UDEV_EVENTS");
    }
    const std::pair<const char*, std::string> paths[] = {
        {"RAVKO_VC_EVENTS", options.eventsPath},
        {"RAVKO_VC_LOG", options.logPath},
        {"RAVKO_VC_CONTROL", options.controlPath},
    };
    for (const auto& [name, value] : paths) {
        if (value.empty()) {
            unsetenv(name);
        } else {
            setenv(name, value.c_str(), 1);
        }
    }
    std::vector<char*> argv;
    for (const auto& arg : options.command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    const int error = errno;
    std::fprintf(stderr, "virtual-controller: cannot run %s: %s\n", argv[0], std::strerror(error));
    _exit(error == ENOENT ? 127 : 126);
}

int ExitStatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const std::string why = ParseOptions(argc, argv, options); !why.empty()) {
        std::fprintf(stderr, "virtual-controller: %s (see --help)\n", why.c_str());
        return kUsageError;
    }
    if (options.help) {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    options.logPath = Absolute(options.logPath);
    options.eventsPath = Absolute(options.eventsPath);
    options.controlPath = Absolute(options.controlPath);

    // Taken over by the signalfd below; blocked before any thread exists so that all inherit it.
    sigset_t handled, originalMask;
    sigemptyset(&handled);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&handled, sig);
    sigprocmask(SIG_BLOCK, &handled, &originalMask);

    if (const std::string why = EnterSandbox(); !why.empty()) return CannotHost(why);
    // udev messages are only ever sent from a network namespace of our own, which the command
    // shares: on the host's, every udev listener there would receive them.
    UdevAnnouncer udev;
    if (options.udevEvents) {
        if (const std::string why = EnterPrivateNetwork(); !why.empty()) return CannotHost(why);
        if (const std::string why = UdevMonitorsListen(); !why.empty()) return CannotHost(why);
        // Opened now, so the socket belongs to the private namespace for good.
        if (const std::string why = udev.Open(); !why.empty()) return CannotHost(why);
    }

    int go[2] = {-1, -1};
    pid_t child = -1;
    if (!options.check) {
        if (pipe2(go, O_CLOEXEC) != 0) return CannotHost("cannot create a pipe");
        const pid_t parent = getpid();
        // Forked while this process still has one thread.
        child = fork();
        if (child < 0) return CannotHost(std::string("cannot fork: ") + std::strerror(errno));
        if (child == 0) {
            close(go[1]);
            RunCommand(go[0], originalMask, options, parent);
        }
        close(go[0]);
    }
    signal(SIGPIPE, SIG_IGN);

    LineLog events, hostFrames;
    for (auto [log, path] :
         {std::pair{&events, options.eventsPath}, {&hostFrames, options.logPath}}) {
        if (const std::string why = log->Open(path); !why.empty()) {
            std::fprintf(stderr, "virtual-controller: %s\n", why.c_str());
            close(go[1]);
            if (child > 0) waitpid(child, nullptr, 0);
            return kUsageError;
        }
    }

    int exitStatus = 0;
    {
        HidrawBus bus(options, kClassDir, kNodeDir, events, hostFrames,
                      options.udevEvents ? &udev : nullptr);
        ControlChannel control([&bus](const std::string& line) { return bus.Command(line); },
                               [&events](const std::string& line) { events.Line(line); });
        std::string why = bus.Start();
        if (why.empty() && !options.controlPath.empty()) why = control.Start(options.controlPath);
        if (!why.empty() || options.check) {
            close(go[1]);
            if (child > 0) waitpid(child, nullptr, 0);
            control.Stop();
            bus.Stop();
            LeaveSandbox();
            if (!why.empty()) return CannotHost(why);
            std::fprintf(stderr, "virtual-controller: this machine can host virtual controllers\n");
            return 0;
        }

        const int signals = signalfd(-1, &handled, SFD_CLOEXEC);
        const char byte = 1;
        if (write(go[1], &byte, 1) != 1) {
            // The command is gone already; its status is collected below.
        }
        close(go[1]);

        int status = 0;
        for (;;) {
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child) break;
            signalfd_siginfo info;
            if (read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
                if (errno == EINTR) continue;
                waitpid(child, &status, 0);
                break;
            }
            if (info.ssi_signo == SIGCHLD) continue;
            // A terminal's signal reached the command's process group already.
            if (info.ssi_code != SI_KERNEL) kill(child, static_cast<int>(info.ssi_signo));
        }
        exitStatus = ExitStatusOf(status);
        events.Line("exit " + std::to_string(exitStatus));
        control.Stop();
        bus.Stop();
        close(signals);
    }
    LeaveSandbox();
    return exitStatus;
}
