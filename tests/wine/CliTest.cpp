// ravavu-cli.exe under Wine, through Wine's HID stack, beside virtual-controller's controllers:
// run as a user runs it, its output read from files and its JSON with a JSON parser. Each group
// runs through wine-run.sh with the options tests/wine/CMakeLists.txt gives it; the constants
// below match them.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "WineSession.h"

namespace ravavu {
namespace {

using Json = nlohmann::json;
using wine::Session;

constexpr const char* kFirstSerial = "RVK-WCLI-0001";  // --serial; the second's is -0002
constexpr const char* kFirstId = "0F1E2D3C4B5A69788796A5B4";
constexpr const char* kModelText = "Connected Ravko Tessa-M3 WX";
const std::string& kIdentifyFrame = test::kIdentifyFrameHex;

std::string Program() {
    const char* program = std::getenv("RAVAVU_CLI");
    return program ? wine::WindowsPath(program) : "ravavu-cli.exe";
}

std::string WithoutCarriageReturns(std::string text) {
    std::string out;
    for (char c : text) {
        if (c != '\r') out.push_back(c);
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(WithoutCarriageReturns(text));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::wstring Wide(const std::string& utf8) {
    const int size = static_cast<int>(utf8.size());
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    wide.resize(static_cast<std::size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), size)));
    return wide;
}

// The program started with its standard output and error in files of their own.
class CliRun {
public:
    explicit CliRun(const std::string& arguments, DWORD flags = CREATE_NEW_PROCESS_GROUP) {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        static int serial = 0;
        const std::string stem = std::string(folder) + "ravavu-cli-test-" +
                                 std::to_string(GetCurrentProcessId()) + "-" +
                                 std::to_string(++serial);
        outPath_ = stem + ".out";
        errPath_ = stem + ".err";
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const HANDLE out = CreateFileA(outPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        const HANDLE err = CreateFileA(errPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = out;
        startup.hStdError = err;
        // The wide command line, as a Unicode shell starts a program: the arguments may hold
        // what no ANSI code page can.
        std::wstring command = Wide("\"" + Program() + "\" " + arguments);
        PROCESS_INFORMATION process{};
        started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                  nullptr, &startup, &process);
        CloseHandle(out);
        CloseHandle(err);
        if (started_) {
            CloseHandle(process.hThread);
            process_ = process.hProcess;
            id_ = process.dwProcessId;
        }
    }
    ~CliRun() {
        if (process_ != nullptr) {
            if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
            CloseHandle(process_);
        }
        DeleteFileA(outPath_.c_str());
        DeleteFileA(errPath_.c_str());
    }
    CliRun(const CliRun&) = delete;
    CliRun& operator=(const CliRun&) = delete;

    // The exit status, or -1 when it has not ended within `timeout`.
    int Wait(std::chrono::milliseconds timeout = wine::kPatience) {
        if (!started_) return -2;
        if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
            return -1;
        }
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return static_cast<int>(code);
    }
    DWORD ProcessId() const { return id_; }
    std::string Out() const { return WithoutCarriageReturns(test::ReadWholeFile(outPath_)); }
    std::string Err() const { return WithoutCarriageReturns(test::ReadWholeFile(errPath_)); }

private:
    bool started_ = false;
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
    std::string outPath_;
    std::string errPath_;
};

// Ctrl+C into the console of a run started with CREATE_NEW_CONSOLE, as a user's key press: this
// process ignores the event it sends, and leaves that console again.
void PressCtrlC(const CliRun& run) {
    FreeConsole();
    ASSERT_TRUE(AttachConsole(run.ProcessId())) << GetLastError();
    SetConsoleCtrlHandler(nullptr, TRUE);
    EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << GetLastError();
    FreeConsole();
}

class CliOverWine : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = Session::MissingReason(); !why.empty()) {
            RAVKO_CANNOT_HOST(why);
        }
    }

    // Wine's HID bus adds the devices a moment after the program starts.
    Json WaitForControllers(std::size_t count) {
        Json list;
        wine::Eventually([&] {
            CliRun run("list --json");
            if (run.Wait() != 0) return false;
            list = Json::parse(run.Out(), nullptr, false);
            return list.is_array() && list.size() == count;
        });
        return list;
    }

    Session session_;
};

TEST_F(CliOverWine, TwoControllersIdentifyDeviceLogAndExitStatuses) {
    const Json list = WaitForControllers(2);
    ASSERT_EQ(list.size(), 2u) << list.dump();
    EXPECT_EQ(list[0]["serial"], kFirstSerial);
    EXPECT_EQ(list[1]["serial"], "RVK-WCLI-0002");
    const std::string secondPath = list[1]["path"];

    // identify: the window's two texts; exactly the identify frame to the first controller.
    std::string frames = session_.HostFrames();
    {
        CliRun run("identify");
        ASSERT_EQ(run.Wait(), 0) << run.Err();
        EXPECT_EQ(run.Out(), std::string(kModelText) + "\nUnique ID: " + kFirstId + "\n");
        EXPECT_EQ(run.Err(), "");
        EXPECT_EQ(session_.HostFrames().substr(frames.size()),
                  std::string(kFirstSerial) + " " + kIdentifyFrame + "\n");
    }

    // --device by serial, path and unique ID all reach the second controller.
    std::string secondId;
    for (const std::string& device : {std::string("RVK-WCLI-0002"), secondPath}) {
        CliRun run("identify --json --device \"" + device + "\"");
        ASSERT_EQ(run.Wait(), 0) << device << ": " << run.Err();
        const Json object = Json::parse(run.Out());
        EXPECT_EQ(object["path"], secondPath);
        EXPECT_EQ(object["serial"], "RVK-WCLI-0002");
        EXPECT_EQ(object["mass_storage"], true);
        secondId = object["unique_id"];
    }
    ASSERT_EQ(secondId.size(), 24u);
    EXPECT_NE(secondId, kFirstId);
    {
        CliRun run("identify --json --device " + secondId);
        ASSERT_EQ(run.Wait(), 0) << run.Err();
        EXPECT_EQ(Json::parse(run.Out())["path"], secondPath);
    }
    // Several --device: one record each, in the order named.
    {
        CliRun run("identify --json --device RVK-WCLI-0002 --device \"" +
                   list[0]["path"].get<std::string>() + "\"");
        ASSERT_EQ(run.Wait(), 0) << run.Err();
        const auto lines = Lines(run.Out());
        ASSERT_EQ(lines.size(), 2u) << run.Out();
        EXPECT_EQ(Json::parse(lines[0])["unique_id"], secondId);
        EXPECT_EQ(Json::parse(lines[1])["unique_id"], kFirstId);
        EXPECT_EQ(Json::parse(lines[1])["device"], list[0]["path"]);
    }
    // Arguments arrive whole whatever the ANSI code page holds ("\u03a9" is no character of
    // Western code pages): the message names the serial number as it was typed.
    for (const std::string serial : {"RVK-NONE", "RVK-\xce\xa9"}) {
        CliRun run("identify --device " + serial);
        EXPECT_EQ(run.Wait(), 3) << run.Err();
        EXPECT_EQ(run.Out(), "");
        EXPECT_NE(run.Err().find("unique ID " + serial + "\n"), std::string::npos) << run.Err();
    }

    // log: the announcement, the texts in order, then the unplug ends it with 7.
    {
        CliRun run("log --json --device " + std::string(kFirstSerial));
        ASSERT_TRUE(wine::Eventually([&] { return Lines(run.Out()).size() == 1; })) << run.Err();
        EXPECT_EQ(Json::parse(Lines(run.Out())[0])["unique_id"], kFirstId);
        for (int i = 1; i <= 20; ++i) session_.Command("@1 text line " + std::to_string(i));
        // Each printed as it arrives, before the controller leaves.
        ASSERT_TRUE(wine::Eventually([&] { return Lines(run.Out()).size() == 21; })) << run.Out();
        session_.Command("@1 unplug");
        ASSERT_EQ(run.Wait(), 7) << run.Err();
        const auto lines = Lines(run.Out());
        ASSERT_EQ(lines.size(), 21u) << run.Out();
        for (int i = 1; i <= 20; ++i) {
            EXPECT_EQ(Json::parse(lines[static_cast<std::size_t>(i)])["text"],
                      "line " + std::to_string(i));
        }
        EXPECT_NE(run.Err().find("was lost"), std::string::npos) << run.Err();
    }
    ASSERT_TRUE(session_.WaitUntilWineReleasedUnplugged());

    // Ctrl+C in the program's console ends log as the system ends a program on Ctrl+C, once it
    // has closed the controller. --timestamps: local time with its offset from UTC, which the
    // C runtime's %z would give as a zone's name.
    {
        CliRun run("log --timestamps --device RVK-WCLI-0002", CREATE_NEW_CONSOLE);
        ASSERT_TRUE(wine::Eventually([&] {
            return run.Err().find("logging") != std::string::npos;
        })) << run.Err();
        session_.Command("@2 text before the stop");
        ASSERT_TRUE(wine::Eventually([&] { return !run.Out().empty(); }));
        EXPECT_TRUE(std::regex_match(
            run.Out(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d )"
                                  R"(USB: before the stop\n)")))
            << run.Out();
        PressCtrlC(run);
        EXPECT_EQ(static_cast<DWORD>(run.Wait()), static_cast<DWORD>(STATUS_CONTROL_C_EXIT))
            << run.Err();
    }

    // mass-storage: the write of the command succeeds through Wine's HID stack (it is checked
    // now), and the controller leaves.
    {
        const std::string before = session_.HostFrames();
        CliRun run("mass-storage --json --device RVK-WCLI-0002");
        ASSERT_EQ(run.Wait(), 0) << run.Err();
        const Json result = Json::parse(run.Out());
        EXPECT_EQ(result["sent"], true);
        EXPECT_EQ(result["left"], true);
        EXPECT_NE(session_.HostFrames().substr(before.size()).find(test::kMassStorageFrameHex),
                  std::string::npos);
    }

    // No controller at all: 3.
    ASSERT_TRUE(session_.WaitUntilWineReleasedUnplugged());
    ASSERT_TRUE(wine::Eventually([] {
        CliRun run("list");
        return run.Wait() == 0 && run.Out().empty();
    }));
    CliRun run("identify --json");
    EXPECT_EQ(run.Wait(), 3) << run.Err();
    EXPECT_EQ(run.Out(), "");
    EXPECT_NE(run.Err().find("no controller"), std::string::npos) << run.Err();
}

TEST_F(CliOverWine, ANeverAnsweringControllerIsExitFiveAndGetsNothingElse) {
    ASSERT_EQ(WaitForControllers(1).size(), 1u);
    const std::string before = session_.HostFrames();
    CliRun run("mass-storage --timeout 500");
    EXPECT_EQ(run.Wait(), 5) << run.Err();
    EXPECT_EQ(run.Out(), "");
    EXPECT_NE(run.Err().find("500 ms"), std::string::npos) << run.Err();
    const std::string written = session_.HostFrames().substr(before.size());
    EXPECT_EQ(written.find(test::kMassStorageFrameHex), std::string::npos);
    EXPECT_NE(written.find(kIdentifyFrame), std::string::npos);
}

// watch: four controllers at once, one of them unplugged and back; each one's texts once, in
// order, with its unique ID; Ctrl+C ends it with everything printed.
TEST_F(CliOverWine, WatchFollowsFourControllersThroughAnUnplug) {
    ASSERT_EQ(WaitForControllers(4).size(), 4u);
    CliRun run("watch --json --timeout 5000", CREATE_NEW_CONSOLE);
    const auto records = [&] {
        std::vector<Json> all;
        for (const std::string& line : Lines(run.Out())) all.push_back(Json::parse(line));
        return all;
    };
    const auto count = [&](const std::string& event) {
        std::size_t n = 0;
        for (const Json& record : records()) n += record["event"] == event;
        return n;
    };
    ASSERT_TRUE(wine::Eventually([&] { return count("identified") == 4; })) << run.Out();
    std::map<std::string, std::string> idOfSerial;
    for (const Json& record : records()) {
        if (record["event"] == "identified") idOfSerial[record["serial"]] = record["unique_id"];
    }
    ASSERT_EQ(idOfSerial.size(), 4u);

    for (int i = 1; i <= 5; ++i) {
        for (int n = 1; n <= 4; ++n) {
            session_.Command("@" + std::to_string(n) + " text w" + std::to_string(n) + "-" +
                             std::to_string(i));
        }
    }
    ASSERT_TRUE(wine::Eventually([&] { return count("text") == 20; })) << run.Out();
    session_.Command("@2 unplug");
    ASSERT_TRUE(wine::Eventually([&] { return count("left") == 1; })) << run.Out();
    session_.Command("@2 replug");
    ASSERT_TRUE(wine::Eventually([&] { return count("identified") == 5; })) << run.Out();
    session_.Command("@2 text w2-6");
    ASSERT_TRUE(wine::Eventually([&] { return count("text") == 21; })) << run.Out();

    PressCtrlC(run);
    EXPECT_EQ(static_cast<DWORD>(run.Wait()), static_cast<DWORD>(STATUS_CONTROL_C_EXIT))
        << run.Err();

    std::map<std::string, std::vector<std::string>> texts;  // by unique ID
    std::string leftId;
    for (const Json& record : records()) {
        if (record["event"] == "text") texts[record["unique_id"]].push_back(record["text"]);
        if (record["event"] == "left") leftId = record["unique_id"];
    }
    for (int n = 1; n <= 4; ++n) {
        const std::string serial = "RVK-WCLI-000" + std::to_string(n);
        std::vector<std::string> expected;
        for (int i = 1; i <= (n == 2 ? 6 : 5); ++i) {
            expected.push_back("w" + std::to_string(n) + "-" + std::to_string(i));
        }
        EXPECT_EQ(texts[idOfSerial[serial]], expected) << serial;
    }
    EXPECT_EQ(leftId, idOfSerial["RVK-WCLI-0002"]);
}

}  // namespace
}  // namespace ravavu
