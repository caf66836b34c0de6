// virtual-controller as a process, seen from the host's mount namespace: exit status, signals,
// and that nothing of it is ever mounted here, also when it is killed outright. The binary's
// path comes from VIRTUAL_CONTROLLER.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Session.h"

namespace ravavu {
namespace {

using test::Eventually;

std::string MountsOfOurs() {
    std::string ours;
    std::istringstream in(e2e::ReadWholeFile("/proc/self/mountinfo"));
    for (std::string line; std::getline(in, line);) {
        if (line.find("ravko-vc") != std::string::npos ||
            line.find("/.ravko") != std::string::npos) {
            ours += line + "\n";
        }
    }
    return ours;
}

// A virtual-controller run with its standard output and error in pipes.
class Launch {
public:
    explicit Launch(const std::vector<std::string>& args) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            std::vector<char*> argv;
            for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(126);
        }
        close(out[1]);
        close(err[1]);
        out_ = fdopen(out[0], "r");
        err_ = err[0];
    }
    ~Launch() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (out_ != nullptr) fclose(out_);
        if (err_ >= 0) close(err_);
    }

    // The next line the command printed, without its newline; empty at the end.
    std::string Line() {
        char buffer[256];
        if (out_ == nullptr || std::fgets(buffer, sizeof buffer, out_) == nullptr) return {};
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }
    int Wait() {
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }
    // Collects the exit status if the process has ended; does not wait.
    bool TryWait(int& status) {
        int raw = 0;
        if (waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        status = status_;
        return true;
    }
    std::string Errors() {
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = read(err_, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
        return text;
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    int err_ = -1;
    int status_ = -1;
};

std::string Binary() {
    const char* path = std::getenv("VIRTUAL_CONTROLLER");
    return path == nullptr ? std::string() : std::string(path);
}

class VirtualControllerProcess : public ::testing::Test {
protected:
    void SetUp() override {
        if (Binary().empty()) {
            RAVKO_CANNOT_HOST("VIRTUAL_CONTROLLER does not name the binary");
        }
        Launch check({Binary(), "--check"});
        if (check.Wait() == 77) RAVKO_CANNOT_HOST(check.Errors());
    }

    std::vector<std::string> Command(const std::string& script) {
        return {Binary(), "--", "sh", "-c", script};
    }
};

struct ExitCase {
    const char* script;
    int status;
};

class ExitStatus : public VirtualControllerProcess,
                   public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitStatus, IsTheCommands) {
    Launch run(Command(GetParam().script));
    EXPECT_EQ(run.Wait(), GetParam().status) << run.Errors();
}

INSTANTIATE_TEST_SUITE_P(Commands, ExitStatus,
                         ::testing::Values(ExitCase{"exit 0", 0}, ExitCase{"exit 3", 3},
                                           ExitCase{"kill -TERM $$", 128 + SIGTERM},
                                           ExitCase{"kill -KILL $$", 128 + SIGKILL},
                                           ExitCase{"exec /nonexistent/command", 127}));

TEST_F(VirtualControllerProcess, ForwardsTerminationSignalsToTheCommand) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        Launch run(
            Command("trap 'exit 42' TERM INT HUP; echo ready; while :; do sleep 0.05; done"));
        ASSERT_EQ(run.Line(), "ready");
        kill(run.Pid(), sig);
        EXPECT_EQ(run.Wait(), 42) << "signal " << sig;
    }
}

TEST_F(VirtualControllerProcess, MountsOnlyInsideItsOwnNamespace) {
    // The command stays until the end of the test, so that the host is looked at while the
    // controllers are there.
    Launch run(Command("grep -c ravko-vc /proc/self/mountinfo; exec sleep 600"));
    const std::string inside = run.Line();
    EXPECT_GE(std::atoi(inside.c_str()), 3) << inside;  // the two tmpfs and the node folder
    EXPECT_EQ(MountsOfOurs(), "");
    kill(run.Pid(), SIGTERM);
    EXPECT_EQ(run.Wait(), 128 + SIGTERM);
}

TEST_F(VirtualControllerProcess, KilledOutrightTakesTheCommandAlongAndLeavesNoMount) {
    Launch run(Command("echo $$; exec sleep 600"));
    const pid_t command = static_cast<pid_t>(std::atoi(run.Line().c_str()));
    ASSERT_GT(command, 0);
    kill(run.Pid(), SIGKILL);
    EXPECT_EQ(run.Wait(), 128 + SIGKILL);
    EXPECT_TRUE(Eventually([&] { return kill(command, 0) != 0 && errno == ESRCH; }));
    EXPECT_EQ(MountsOfOurs(), "");
}

TEST_F(VirtualControllerProcess, SaysInOneLineWhyItCannotHostAndExits77) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root with";
    Launch run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                "--inh-caps=-all", "--bounding-set=-all", Binary(), "--", "true"});
    const int status = run.Wait();
    const std::string errors = run.Errors();
    if (status == 126) GTEST_SKIP() << "the binary is not reachable for an unprivileged user";
    EXPECT_EQ(status, 77) << errors;
    EXPECT_NE(errors.find("cannot host"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

// udev messages must never reach the host's listeners: with --udev-events the command (and the
// sender) live in a network namespace of their own; without it nothing changes.
TEST_F(VirtualControllerProcess, UdevEventsComeWithAPrivateNetworkNamespace) {
    const std::string host = std::filesystem::read_symlink("/proc/self/ns/net").string();
    Launch plain(Command("readlink /proc/self/ns/net; echo ${RAVKO_VC_UDEV_EVENTS:-unset}"));
    EXPECT_EQ(plain.Line(), host);
    EXPECT_EQ(plain.Line(), "unset");
    EXPECT_EQ(plain.Wait(), 0) << plain.Errors();

    Launch udev({Binary(), "--udev-events", "--", "sh", "-c",
                 "readlink /proc/self/ns/net; echo ${RAVKO_VC_UDEV_EVENTS:-unset}"});
    const std::string inside = udev.Line();
    const int status = udev.Wait();
    if (status == 77) RAVKO_CANNOT_HOST(udev.Errors());
    ASSERT_EQ(status, 0) << udev.Errors();
    EXPECT_EQ(inside.rfind("net:[", 0), 0u) << inside;
    EXPECT_NE(inside, host);
    EXPECT_EQ(udev.Line(), "1");
}

TEST_F(VirtualControllerProcess, RejectsBadOptionsWithUsageStatus) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{Binary(), "--count", "0", "--", "true"},
          {Binary(), "--model", "no-such-model", "--", "true"},
          {Binary(), "--fault", "sometimes", "--", "true"},
          {Binary(), "--unique-id", "0102", "--", "true"},
          {Binary()}}) {
        Launch run(args);
        EXPECT_EQ(run.Wait(), 2) << args.back();
    }
}

TEST_F(VirtualControllerProcess, ACommandEndingWithAPendingReadExits) {
    char dir[] = "/tmp/ravko-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string events = std::string(dir) + "/events";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    Launch run({Binary(), "--events", events, "--control", std::string(dir) + "/control", "--",
                self, "--gtest_also_run_disabled_tests",
                "--gtest_filter=DISABLED_ExitHelper.ExitsWhileAReadIsPending"});
    // A read the daemon never gives up on would keep the command from ever exiting.
    int status = -1;
    const bool exited = Eventually([&] { return run.TryWait(status); });
    if (!exited) kill(run.Pid(), SIGKILL);
    ASSERT_TRUE(exited) << "the command hung on exit";
    EXPECT_EQ(status, 7) << run.Errors();
    EXPECT_NE(e2e::ReadWholeFile(events).find("read-interrupted 1 "), std::string::npos);
    std::filesystem::remove_all(dir);
}

// --first-open-ms: the open of a controller nobody has open is answered late, as usbhid's start;
// an open while that file stays open is not, as in hidraw.
TEST_F(VirtualControllerProcess, OnlyTheFirstOpenOfAControllerIsAnsweredLate) {
    char dir[] = "/tmp/ravko-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string events = std::string(dir) + "/events";
    Launch run({Binary(), "--first-open-ms", "50", "--count", "2", "--events", events, "--", "sh",
                "-c",
                "exec 3<>/dev/shm/.ravko/hidraw0 4<>/dev/shm/.ravko/hidraw0 "
                "5<>/dev/shm/.ravko/hidraw1"});
    ASSERT_EQ(run.Wait(), 0) << run.Errors();
    std::vector<std::string> opens;
    std::istringstream in(e2e::ReadWholeFile(events));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("open", 0) == 0) opens.push_back(line);
    }
    EXPECT_EQ(opens, (std::vector<std::string>{"open-delayed 1 hidraw0", "open 1 hidraw0",
                                               "open 1 hidraw0", "open-delayed 2 hidraw1",
                                               "open 2 hidraw1"}));
    std::filesystem::remove_all(dir);
}

// Runs last (a CTest cleanup fixture): no run of the suite left a mount behind.
TEST(HostNamespace, NoMountLeftBehind) { EXPECT_EQ(MountsOfOurs(), ""); }

}  // namespace
}  // namespace ravavu
