#include "Cli.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "Announcements.h"
#include "CliOutput.h"
#include "Connect.h"
#include "DeviceText.h"
#include "Link.h"
#include "Platform.h"
#include "Pump.h"
#include "TextCodec.h"
#include "Watch.h"
#include "WindowStates.h"

#ifndef RAVAVU_VERSION
#define RAVAVU_VERSION "unknown"
#endif

namespace ravavu::cli {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;

constexpr const char* kProgram = "ravavu-cli";
constexpr const char* kConnectedPrefix = "Connected ";
constexpr std::size_t kUniqueIdDigits = 2 * kUniqueIdSize;

constexpr const char* kUsage =
    "Usage: ravavu-cli COMMAND [OPTIONS]\n"
    "\n"
    "The Ravko LED controllers (USB 0483:5750) from a terminal or a script.\n"
    "\n"
    "Commands:\n"
    "  list           every controller, in the order Connect tries them (opens none)\n"
    "  identify       open a controller, ask it to identify itself, print its model and ID\n"
    "  log            connect, then print the controller's messages until Ctrl+C\n"
    "  mass-storage   switch the controller to USB mass-storage mode, if it allows it\n"
    "  watch          every controller present and arriving: identify each, print its\n"
    "                 messages, until Ctrl+C\n"
    "\n"
    "Options:\n"
    "  --device X     the controller with serial number X, path X or unique ID X (24 hex\n"
    "                 digits); without it, the first controller\n"
    "  --timeout MS   how long to wait for an answer (default 2000)\n"
    "  --timestamps   log: each line starts with the local time\n"
    "  --json         JSON output (log, watch: JSON Lines)\n"
    "  --count N      watch: stop once N controllers were identified\n"
    "  --help         this text; 'ravavu-cli COMMAND --help' for one command\n"
    "  --version      the version\n"
    "\n"
    "Exit status: 0 done; 2 usage error or --device matches more than one controller; 3 no\n"
    "controller; 4 a controller could not be opened; 5 no answer within the time-out; 6 the\n"
    "controller refuses the mass-storage switch; 7 the controller was lost during log.\n"
    "Data goes to standard output, messages to standard error.\n";

struct CommandInfo {
    const char* name;
    const char* synopsis;
    const char* help;
    bool device, timeout, timestamps;
};

const CommandInfo kCommands[] = {
    {"list", "ravavu-cli list [--json]",
     "Lists every controller, in the order Connect tries them, one a line: its path and its\n"
     "serial number, separated by a tab. Opens none. --json: one array of\n"
     "{\"path\", \"serial\"}.\n",
     false, false, false},
    {"identify", "ravavu-cli identify [--device X] [--timeout MS] [--json]",
     "Opens the controller, sends it the identify command and waits for its announcement.\n"
     "Prints the window's two texts, one a line: the model (\"Connected Ravko ...\") and\n"
     "\"Unique ID: \" with the 24 hex digits of the ID. --json: one object with path, serial,\n"
     "code, label, model, unique_id and mass_storage (true: the controller allows the switch;\n"
     "false: it refuses it; null: the model has no such switch).\n",
     true, true, false},
    {"log", "ravavu-cli log [--device X] [--timeout MS] [--timestamps] [--json]",
     "Connects as the window's Connect button does, then prints each text the controller\n"
     "sends as it arrives, as the window's log line (\"USB: \" and the text), until Ctrl+C or\n"
     "a termination request (exit status 0) or until the controller is lost (7).\n"
     "--timestamps: each line starts with the local time (ISO 8601, milliseconds).\n"
     "--json: JSON Lines, the announcement and then one {\"time\", \"text\"} per text, the time\n"
     "in UTC (RFC 3339, milliseconds). --timeout applies to --device with a unique ID.\n",
     true, true, true},
    {"mass-storage", "ravavu-cli mass-storage [--device X] [--timeout MS] [--json]",
     "Identifies the controller and, only when its announcement allows the switch, sends\n"
     "the mass-storage command, then waits up to the time-out for the controller to leave.\n"
     "A controller that does not allow the switch gets nothing: exit status 6.\n"
     "--json: one object with path, serial, unique_id, sent and left.\n",
     true, true, false},
    {"watch", "ravavu-cli watch [--timeout MS] [--count N] [--timestamps] [--json]",
     "Opens every controller present and every one that arrives, each on its own: asks it to\n"
     "identify itself and prints its messages, until Ctrl+C or a termination request, or\n"
     "until --count controllers were identified. One record a line, each starting with the\n"
     "controller's unique ID (its path until it is identified): \"arrived\", \"identified\",\n"
     "its texts (\"USB: ...\"), \"failed: ...\" (it could not be opened, or did not announce\n"
     "itself within --timeout; reported once, tried again when it next arrives), \"left\".\n"
     "--timestamps: each line starts with the local time. --json: JSON Lines, one object per\n"
     "event with \"event\", \"path\" and, once known, \"unique_id\" (see ravavu-cli(1)).\n",
     false, true, true},
};

struct Options {
    const CommandInfo* command = nullptr;
    std::optional<std::string> device;
    int timeoutMs = kDefaultTimeoutMs;
    bool timestamps = false;
    bool json = false;
    bool help = false;
    int count = 0;  // watch
};

}  // namespace

// ---------------------------------------------------------------- output helpers

std::string Hex32(std::uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// A device text as the window shows it: decoded as the window decodes it, every line break a
// space; valid UTF-8 whatever the bytes.
std::string ShownText(const std::string& eightBit) {
    std::u32string text = DecodeDeviceText(eightBit);
    ShowLineBreaksAsSpaces(text.data(), text.size());
    return EncodeUtf8(text);
}

std::string Dump(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// "2026-03-01T14:05:09.042+01:00" (local) or "2026-03-01T13:05:09.042Z" (UTC).
std::string IsoTime(WallClock::time_point when, bool utc) {
    const auto sinceEpoch = when.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    std::time_t whole = static_cast<std::time_t>(seconds.count());
    if (millis < 0) millis += 1000, --whole;
    std::tm calendar{};
    const bool ok = utc ? UtcCalendarTime(whole, calendar) : LocalCalendarTime(whole, calendar);
    if (!ok) return "0000-00-00T00:00:00.000Z";
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &calendar);
    char text[48];
    std::snprintf(text, sizeof text, "%s.%03d", date, static_cast<int>(millis));
    std::string result = text;
    if (utc) return result + "Z";
    char offset[8] = "";
    // "+0100" becomes "+01:00".
    if (std::strftime(offset, sizeof offset, "%z", &calendar) == 5) {
        result += std::string(offset, 3) + ":" + std::string(offset + 3, 2);
    }
    return result;
}

nlohmann::ordered_json AnnouncementFields(std::uint32_t code, const std::string& label8,
                                          MassStorageSwitch massStorage) {
    const std::string label = ShownText(label8);
    const std::string model =
        label.rfind(kConnectedPrefix, 0) == 0 ? label.substr(std::strlen(kConnectedPrefix)) : label;
    Json allowed = nullptr;
    if (massStorage != MassStorageSwitch::Unchanged) {
        allowed = massStorage == MassStorageSwitch::Allowed;
    }
    return Json{
        {"code", Hex32(code)}, {"label", label}, {"model", model}, {"mass_storage", allowed}};
}

namespace {

bool IsUniqueId(const std::string& text) {
    return text.size() == kUniqueIdDigits &&
           std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// ---------------------------------------------------------------- the session

struct Identified {
    std::uint32_t code = 0;
    std::string label;        // 8-bit, as the window's label gets it
    std::string uniqueIdHex;  // 24 upper-case hex digits
    MassStorageSwitch massStorage = MassStorageSwitch::Unchanged;
};

// What arrived from the controller, in order.
struct Event {
    WallClock::time_point time;
    std::optional<Identified> identified;  // else a log line
    std::string line;                      // the whole log line, "USB: " first, 8-bit
};

// The command line's window: the states that report handling applies become events.
class Session : public WindowStates {
public:
    std::optional<Identified> identified;
    std::vector<Event> events;

    void ApplyDisconnectedState() override {}
    void ApplyRestColour() override {}
    void ApplyDeviceLostState() override {}
    void ApplyIdentifiedState(const std::string& modelText, const std::string& uniqueIdText,
                              MassStorageSwitch massStorage) override {
        Identified now{code_, modelText, uniqueIdText.substr(std::strlen(kUniqueIdPrefix)),
                       massStorage};
        identified = now;
        events.push_back({arrival_, now, {}});
    }
    void AppendLogLine(const std::string& line) override {
        events.push_back({arrival_, std::nullopt, line});
    }

    // One read; a report is routed as the window's pump routes it.
    ReadOutcome ReadOne(int timeoutMs) {
        DeviceReport report{};
        const ReadOutcome outcome = ReadReport(report, timeoutMs);
        if (outcome == ReadOutcome::Report) {
            arrival_ = WallClock::now();
            code_ = MessageCode(report);
            DispatchReport(report, *this);
        }
        return outcome;
    }

    void Forget() {
        identified.reset();
        events.clear();
    }

private:
    std::uint32_t code_ = 0;
    WallClock::time_point arrival_;
};

enum class Wait { Done, TimedOut, Lost, Stopped };

class Runner {
public:
    Runner(const Options& options, const Environment& env) : options_(options), env_(env) {}

    int Run();

private:
    bool Stopped() const { return env_.stopRequested && env_.stopRequested(); }
    void Error(const std::string& text) const { env_.err << kProgram << ": " << text << '\n'; }

    int List();
    int Identify();
    int Log();
    int MassStorage();

    // Opens the chosen controller and, with `identify`, waits for its announcement.
    int Open(bool identify);
    int OpenFailed(const ConnectResult& result) const;
    int SearchUniqueId(const std::string& wanted);
    Wait WaitForAnnouncement(int timeoutMs);
    std::string SerialOf(const std::string& path) const;
    Json AnnouncementJson(const Identified& identified) const;
    void PrintEvent(const Event& event);

    const Options& options_;
    const Environment& env_;
    Session session_;
    std::vector<ControllerEntry> controllers_;
    std::string path_;  // the open controller's
};

int Runner::Run() {
    int status = kExitOk;
    const std::string name = options_.command->name;
    if (name == "list") {
        status = List();
    } else if (name == "identify") {
        status = Identify();
    } else if (name == "log") {
        status = Log();
    } else if (name == "watch") {
        return RunWatch({options_.timeoutMs, options_.json, options_.timestamps, options_.count},
                        env_);
    } else {
        status = MassStorage();
    }
    CloseLink();
    env_.out.flush();
    if (!env_.out) {
        Error("the output could not be written");
        return kExitFailure;
    }
    return status;
}

int Runner::List() {
    controllers_ = EnumerateControllers();
    if (options_.json) {
        Json list = Json::array();
        for (const auto& c : controllers_) {
            list.push_back({{"path", c.path}, {"serial", WideToUtf8(c.serial)}});
        }
        env_.out << Dump(list) << '\n';
    } else {
        for (const auto& c : controllers_) {
            env_.out << c.path << '\t' << WideToUtf8(c.serial) << '\n';
        }
    }
    return kExitOk;
}

std::string Runner::SerialOf(const std::string& path) const {
    for (const auto& c : controllers_) {
        if (c.path == path) return WideToUtf8(c.serial);
    }
    return {};
}

Json Runner::AnnouncementJson(const Identified& identified) const {
    Json fields = AnnouncementFields(identified.code, identified.label, identified.massStorage);
    return Json{{"path", path_},
                {"serial", SerialOf(path_)},
                {"code", fields["code"]},
                {"label", fields["label"]},
                {"model", fields["model"]},
                {"unique_id", identified.uniqueIdHex},
                {"mass_storage", fields["mass_storage"]}};
}

Wait Runner::WaitForAnnouncement(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!session_.identified) {
        if (Stopped()) return Wait::Stopped;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Wait::TimedOut;
        const int slice = static_cast<int>(std::min<long long>(left, kReadSliceMs));
        if (session_.ReadOne(slice) == ReadOutcome::Lost && !session_.identified) return Wait::Lost;
    }
    return Wait::Done;
}

int Runner::OpenFailed(const ConnectResult& result) const {
    std::string text = "the controller " + result.path + " could not be opened";
    const std::string reason = WideToUtf8(result.reason);
    if (!reason.empty()) text += " (" + reason + ")";
    text += ".";
    if (result.failure == OpenFailure::AccessDenied) {
        text += "\n" + AccessDeniedAdvice();
    } else if (result.failure == OpenFailure::InUse) {
        text += "\nAnother program has it open; close that program and try again.";
    }
    Error(text);
    return kExitNotOpened;
}

int Runner::SearchUniqueId(const std::string& wanted) {
    bool openFailed = false;
    bool unanswered = false;
    for (const auto& controller : controllers_) {
        session_.Forget();
        const ConnectResult result = Connect(session_, controller.path);
        if (result.outcome != ConnectOutcome::Opened) {
            OpenFailed(result);
            openFailed = true;
            continue;
        }
        path_ = controller.path;
        switch (WaitForAnnouncement(options_.timeoutMs)) {
            case Wait::Done:
                if (session_.identified->uniqueIdHex == wanted) return kExitOk;
                break;
            case Wait::Stopped:
                return kExitInterrupted;
            case Wait::TimedOut:
            case Wait::Lost:
                unanswered = true;
                break;
        }
        CloseLink();
    }
    session_.Forget();
    path_.clear();
    if (openFailed) return kExitNotOpened;
    if (unanswered) {
        Error("no controller answered with the unique ID " + wanted +
              "; some did not answer within " + std::to_string(options_.timeoutMs) + " ms");
        return kExitNoAnswer;
    }
    Error("no controller has the unique ID " + wanted);
    return kExitNoController;
}

int Runner::Open(bool identify) {
    controllers_ = EnumerateControllers();
    if (controllers_.empty()) {
        Error("no controller (USB 0483:5750) found");
        return kExitNoController;
    }
    ConnectResult result;
    if (!options_.device) {
        // The first of the list is the controller Connect opens; by its path, so that the list
        // is not asked for again.
        result = Connect(session_, controllers_.front().path);
    } else {
        const std::string& wanted = *options_.device;
        std::vector<const ControllerEntry*> matches;
        for (const auto& c : controllers_) {
            if (c.path == wanted || WideToUtf8(c.serial) == wanted) matches.push_back(&c);
        }
        if (matches.size() > 1) {
            std::string text = "--device " + wanted + " matches more than one controller:";
            for (const auto* c : matches) text += "\n  " + c->path + "\t" + WideToUtf8(c->serial);
            Error(text);
            return kExitUsage;
        }
        if (matches.empty()) {
            if (IsUniqueId(wanted)) return SearchUniqueId(Upper(wanted));
            Error("no controller has the serial number, path or unique ID " + wanted);
            return kExitNoController;
        }
        result = Connect(session_, matches.front()->path);
    }
    if (result.outcome == ConnectOutcome::OpenFailed) return OpenFailed(result);
    path_ = result.path;
    if (!identify) return kExitOk;
    switch (WaitForAnnouncement(options_.timeoutMs)) {
        case Wait::Done:
            return kExitOk;
        case Wait::Stopped:
            return kExitInterrupted;
        case Wait::Lost:
            Error("the controller " + path_ + " was lost before it announced itself");
            return kExitNoAnswer;
        case Wait::TimedOut:
            break;
    }
    Error("the controller " + path_ + " did not announce itself within " +
          std::to_string(options_.timeoutMs) + " ms");
    return kExitNoAnswer;
}

int Runner::Identify() {
    const int status = Open(true);
    if (status != kExitOk) return status;
    const Identified& identified = *session_.identified;
    if (options_.json) {
        env_.out << Dump(AnnouncementJson(identified)) << '\n';
    } else {
        env_.out << ShownText(identified.label) << '\n'
                 << ShownText(kUniqueIdPrefix + identified.uniqueIdHex) << '\n';
    }
    return kExitOk;
}

void Runner::PrintEvent(const Event& event) {
    if (event.identified) {
        if (options_.json) {
            env_.out << Dump(AnnouncementJson(*event.identified)) << '\n' << std::flush;
        } else {
            // The window's two texts are no log lines: they go with the messages.
            env_.err << ShownText(event.identified->label) << ", "
                     << ShownText(kUniqueIdPrefix + event.identified->uniqueIdHex) << '\n';
        }
        return;
    }
    if (options_.json) {
        const std::string text = event.line.substr(std::strlen(kLogLinePrefix));
        env_.out << Dump(Json{{"time", IsoTime(event.time, true)}, {"text", ShownText(text)}})
                 << '\n';
    } else {
        if (options_.timestamps) env_.out << IsoTime(event.time, false) << ' ';
        env_.out << ShownText(event.line) << '\n';
    }
    env_.out << std::flush;
}

int Runner::Log() {
    // With a unique ID, Open has identified the controller already; what it said meanwhile is
    // printed first, in the order it came.
    const int status = Open(false);
    if (status != kExitOk) return status;
    if (!options_.json) Error("logging " + path_ + "; Ctrl+C ends");
    for (;;) {
        for (const Event& event : session_.events) PrintEvent(event);
        session_.events.clear();
        if (!env_.out) return kExitFailure;
        if (Stopped()) return kExitOk;
        if (session_.ReadOne(kReadSliceMs) == ReadOutcome::Lost) {
            for (const Event& event : session_.events) PrintEvent(event);
            Error("the controller " + path_ + " was lost");
            return kExitLost;
        }
    }
}

int Runner::MassStorage() {
    const int status = Open(true);
    if (status != kExitOk) return status;
    const Identified identified = *session_.identified;
    if (identified.massStorage != MassStorageSwitch::Allowed) {
        Error(identified.massStorage == MassStorageSwitch::Refused
                  ? "the controller " + path_ +
                        " refuses the mass-storage switch (its status byte is not 0xAA); "
                        "nothing was sent"
                  : "the controller " + path_ + " (" + ShownText(identified.label) +
                        ") has no mass-storage switch; nothing was sent");
        return kExitRefused;
    }
    SendCommand(cmdMassStorage);
    bool left = false;
    bool stopped = false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(options_.timeoutMs);
    while (!left && !stopped) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (remaining <= 0) break;
        left = session_.ReadOne(static_cast<int>(std::min<long long>(remaining, kReadSliceMs))) ==
               ReadOutcome::Lost;
        stopped = !left && Stopped();
    }
    if (options_.json) {
        env_.out << Dump(Json{{"path", path_},
                              {"serial", SerialOf(path_)},
                              {"unique_id", identified.uniqueIdHex},
                              {"sent", true},
                              {"left", left}})
                 << '\n';
    } else {
        env_.out << "Mass-storage command sent to " << path_ << ".\n"
                 << (left ? "The controller left; it comes back as a USB drive.\n"
                          : "The controller is still attached after " +
                                std::to_string(options_.timeoutMs) + " ms.\n");
    }
    return stopped ? kExitInterrupted : kExitOk;
}

// ---------------------------------------------------------------- the command line

int Usage(const Environment& env, const std::string& problem) {
    env.err << kProgram << ": " << problem << "\nTry 'ravavu-cli --help'.\n";
    return kExitUsage;
}

// Parses the options after the command. Empty on success, else the problem.
std::string ParseOptions(const std::vector<std::string>& args, Options& options) {
    const CommandInfo& command = *options.command;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string arg = args[i];
        std::optional<std::string> value;
        const auto equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg.resize(equals);
        }
        const auto takeValue = [&]() -> std::optional<std::string> {
            if (value) return value;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        const bool flag = !value;
        if ((arg == "--help" || arg == "-h") && flag) {
            options.help = true;
        } else if (arg == "--json" && flag) {
            options.json = true;
        } else if (arg == "--timestamps" && flag && command.timestamps) {
            options.timestamps = true;
        } else if (arg == "--device" && command.device) {
            options.device = takeValue();
            if (!options.device || options.device->empty()) return "--device needs a value";
        } else if (arg == "--timeout" && command.timeout) {
            const auto text = takeValue();
            if (!text) return "--timeout needs a value";
            const bool digits = !text->empty() && text->size() <= 7 &&
                                std::all_of(text->begin(), text->end(),
                                            [](unsigned char c) { return std::isdigit(c) != 0; });
            const long ms = digits ? std::stol(*text) : 0;
            if (ms < 1 || ms > 3600000) {
                return "--timeout takes milliseconds, 1 to 3600000, not '" + *text + "'";
            }
            options.timeoutMs = static_cast<int>(ms);
        } else if (arg == "--count" && std::strcmp(command.name, "watch") == 0) {
            const auto text = takeValue();
            if (!text) return "--count needs a value";
            const bool digits = !text->empty() && text->size() <= 6 &&
                                std::all_of(text->begin(), text->end(),
                                            [](unsigned char c) { return std::isdigit(c) != 0; });
            options.count = digits ? std::stoi(*text) : 0;
            if (options.count < 1)
                return "--count takes a number, 1 to 999999, not '" + *text + "'";
        } else if (!value && arg.rfind("-", 0) != 0) {
            return std::string("unexpected argument '") + args[i] + "' for " + command.name;
        } else {
            return std::string("unknown option '") + args[i] + "' for " + command.name;
        }
    }
    return {};
}

}  // namespace

int Run(const std::vector<std::string>& args, const Environment& env) {
    if (args.empty()) return Usage(env, "no command given");
    const std::string& first = args.front();
    if (first == "--help" || first == "-h" || first == "help") {
        if (args.size() > 1 && first != "help") return Usage(env, "--help takes no arguments");
        if (first == "help" && args.size() == 2) {
            for (const auto& command : kCommands) {
                if (args[1] == command.name) {
                    env.out << "Usage: " << command.synopsis << "\n\n" << command.help;
                    return kExitOk;
                }
            }
            return Usage(env, "unknown command '" + args[1] + "'");
        }
        env.out << kUsage;
        return kExitOk;
    }
    if (first == "--version" && args.size() == 1) {
        env.out << kProgram << ' ' << RAVAVU_VERSION << '\n';
        return kExitOk;
    }
    Options options;
    for (const auto& command : kCommands) {
        if (first == command.name) options.command = &command;
    }
    if (options.command == nullptr) {
        return Usage(env, first.rfind("-", 0) == 0 ? "unknown option '" + first + "'"
                                                   : "unknown command '" + first + "'");
    }
    const std::string problem = ParseOptions(args, options);
    if (!problem.empty()) return Usage(env, problem);
    if (options.help) {
        env.out << "Usage: " << options.command->synopsis << "\n\n" << options.command->help;
        return kExitOk;
    }
    Runner runner(options, env);
    return runner.Run();
}

}  // namespace ravavu::cli
