/*
 * Implements the command-line tool's commands for one controller at a time, its argument parsing,
 * and the output helpers that the parallel path in RunAll shares. Run picks a command from the
 * first word, ParseArguments fills Options, and each command's run function either passes --all or
 * several --device to RunAll or builds a Runner. A Runner opens a controller through Connect with
 * a Session in place of the window: DispatchReport routes each report into the Session, which
 * keeps the announcement and device texts as timed events instead of drawing them. Runner::Run
 * calls one command member, then closes the link and turns a failed write to standard output into
 * kExitFailure.
 */
#include "Cli.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>

#include "All.h"
#include "Announcements.h"
#include "CliOutput.h"
#include "Commands.h"
#include "Connect.h"
#include "DeviceText.h"
#include "Link.h"
#include "Platform.h"
#include "Pump.h"
#include "ReadUntil.h"
#include "TextCodec.h"
#include "Visible.h"
#include "WindowStates.h"

#ifndef RAVAVU_VERSION
// Used when the build defines no RAVAVU_VERSION; --version prints it after the program name.
#define RAVAVU_VERSION "unknown"
#endif

namespace ravavu::cli {

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using WallClock = std::chrono::system_clock;

constexpr const char* kProgram = "ravavu-cli";
// Two hex digits per byte of the unique ID; UniqueIdNamed treats a --device word of exactly this
// length as a unique ID.
constexpr std::size_t kUniqueIdDigits = 2 * kUniqueIdSize;

// ---------------------------------------------------------------- output helpers

std::string Hex32(std::uint32_t value) {
    // Two characters for "0x", eight digits and the terminating null; %08X pads with zeros, so 255
    // becomes 0x000000FF.
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// A device text as the window shows it: decoded as the window decodes it, every line break a
// space.
std::u32string Shown(const std::string& eightBit) {
    std::u32string text = DecodeDeviceText(eightBit);
    // Line breaks become spaces only after decoding, on the decoded characters, so each device
    // text prints as a single line.
    ShowLineBreaksAsSpaces(text.data(), text.size());
    return text;
}
// For a terminal: the controls in it made visible (Visible.h).
std::string TerminalText(const std::string& eightBit) { return Visible(Shown(eightBit)); }
// For JSON, which escapes them itself: valid UTF-8 whatever the bytes.
std::string JsonText(const std::string& eightBit) { return EncodeUtf8(Shown(eightBit)); }

std::string Dump(const Json& value) {
    // dump(-1) writes one line without indentation, false keeps non-ASCII as UTF-8, and replace
    // turns invalid UTF-8 into U+FFFD instead of throwing; JsonWithControlsEscaped then works on
    // that text.
    return JsonWithControlsEscaped(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
long long DaysFromCivil(long long year, unsigned month, unsigned day) {
    // The year is counted from March so that February and its leap day come last: January and
    // February belong to the year before.
    year -= month <= 2;
    // Eras of 400 years, 146097 days each; for negative years the subtraction makes the division
    // round down instead of toward zero.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    // Day of the year counted from 1 March: (153*m+2)/5 gives the days before month m, where m is
    // 0 for March and 11 for February.
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    // Day of the era: 365 per year, plus a leap day every fourth year, less one every hundredth.
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Shifts the count so 1970-01-01 is 0: that date gives year 1969, era 4, yoe 369, doy 306, doe
    // 135080, and 4*146097+135080 is 719468.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Reads a broken-down time as if it were UTC, with no zone applied; IsoTime subtracts two of these
// to find the local offset.
long long SecondsOf(const std::tm& t) {
    return DaysFromCivil(t.tm_year + 1900LL, static_cast<unsigned>(t.tm_mon + 1),
                         static_cast<unsigned>(t.tm_mday)) *
               86400 +
           t.tm_hour * 3600LL + t.tm_min * 60LL + t.tm_sec;
}

// "2026-03-01T14:05:09.042+01:00" (local) or "2026-03-01T13:05:09.042Z" (UTC).
std::string IsoTime(WallClock::time_point when, bool utc) {
    const auto sinceEpoch = when.time_since_epoch();
    // duration_cast truncates toward zero, so for an instant before 1970 the milliseconds left
    // over come out negative.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    std::time_t whole = static_cast<std::time_t>(seconds.count());
    // Borrows one second for such a remainder: -0.3 s becomes second -1 plus 700 ms, keeping
    // millis within 0..999.
    if (millis < 0) millis += 1000, --whole;
    std::tm calendar{};
    const bool ok = utc ? UtcCalendarTime(whole, calendar) : LocalCalendarTime(whole, calendar);
    // A failed calendar conversion gives a fixed all-zero text instead of no text at all.
    if (!ok) return "0000-00-00T00:00:00.000Z";
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &calendar);
    char text[48];
    // millis is 0..999 here, so %03d always gives three digits: 42 becomes 042.
    std::snprintf(text, sizeof text, "%s.%03d", date, static_cast<int>(millis));
    std::string result = text;
    if (utc) return result + "Z";
    // The offset from UTC, worked out here: %z is a zone's name on some C runtimes (Windows').
    std::tm universal{};
    if (!UtcCalendarTime(whole, universal)) return result;
    // Offsets lie within a day; anything else is a broken calendar, not worth a wrong text.
    const long long minutes = (SecondsOf(calendar) - SecondsOf(universal)) / 60;
    const int size = static_cast<int>(minutes < 0 ? -minutes : minutes);
    if (size >= 24 * 60) return result;
    char offset[16];
    // Sign, then hours and minutes of the absolute value: 60 gives +01:00, -330 gives -05:30.
    std::snprintf(offset, sizeof offset, "%c%02d:%02d", minutes < 0 ? '-' : '+', size / 60,
                  size % 60);
    return result + offset;
}

// ---------------------------------------------------------------- the session

// What arrived from the controller, in order.
struct Event {
    // When the report was read, taken in ReadOne, not when the event is printed.
    WallClock::time_point time;
    std::optional<Announcement> announcement;  // else a device text
    std::string text;                          // 8-bit, as it came
};

// The command line's window: it takes the reports as fields (WindowStates' defaults would make
// the window's texts of them) and keeps them as events.
class Session : public WindowStates {
public:
    // The latest announcement; WaitForAnnouncement ends once it is set, and Forget clears it
    // between controllers.
    std::optional<Announcement> identified;
    std::vector<Event> events;

    // The window's state changes mean nothing on a command line, so these do nothing; only the
    // announcement and the device texts are kept.
    void ApplyDisconnectedState() override {}
    void ApplyRestColour() override {}
    void ApplyDeviceLostState() override {}
    void ApplyIdentifiedState(const std::string&, const std::string&, MassStorageSwitch) override {}
    void AppendLogLine(const std::string&) override {}
    void ApplyAnnouncement(const Announcement& announcement) override {
        identified = announcement;
        // arrival_ was set by ReadOne just before routing, so the event carries the time of its
        // read.
        events.push_back({arrival_, announcement, {}});
    }
    void AppendDeviceText(const std::string& text) override {
        events.push_back({arrival_, std::nullopt, text});
    }

    // One read; a report is routed as the window's pump routes it.
    ReadOutcome ReadOne(int timeoutMs) {
        DeviceReport report{};
        const ReadOutcome outcome = ReadReport(report, timeoutMs);
        if (outcome == ReadOutcome::Report) {
            // Set before DispatchReport so that every event the routing adds gets this read's
            // time.
            arrival_ = WallClock::now();
            DispatchReport(report, *this);
        }
        return outcome;
    }

    // Clears what one controller said before the next one is tried, so an earlier announcement can
    // neither end the next wait nor be taken for the next controller's ID.
    void Forget() {
        identified.reset();
        events.clear();
    }

private:
    WallClock::time_point arrival_;
};

// Carries one command run: the options and streams, the Session the link reports into, the
// controllers from the latest enumeration, and the open controller's path.
class Runner {
public:
    Runner(const Options& options, const Environment& env) : options_(options), env_(env) {}

    // Runs one of the commands below, then closes the controller and checks the output.
    int Run(int (Runner::*command)());

    int List();
    int Identify();
    int Log();
    int MassStorage();

private:
    // Without a stopRequested callback nothing ever counts as stopped.
    bool Stopped() const { return env_.stopRequested && env_.stopRequested(); }
    // Messages may hold what a controller or the system chose (paths, serial numbers, reasons).
    void Error(const std::string& text) const {
        // Every message goes to standard error, prefixed with the program name and passed through
        // VisibleUtf8.
        env_.err << kProgram << ": " << VisibleUtf8(text, true) << '\n';
    }

    // Opens the chosen controller and, with `identify`, waits for its announcement.
    int Open(bool identify);
    int OpenFailed(const ConnectResult& result) const;
    int SearchUniqueId(const std::string& wanted);
    WaitEnd WaitForAnnouncement();
    std::string SerialOf(const std::string& path) const;
    Json AnnouncementJson(const Announcement& announcement) const;
    void PrintEvent(const Event& event);

    // Both are held by reference, so the Options and Environment must outlive the Runner, as they
    // do in the Run functions below.
    const Options& options_;
    const Environment& env_;
    Session session_;
    // Filled by List or Open; SerialOf looks paths up in it.
    std::vector<ControllerEntry> controllers_;
    // Empty until a controller is open; SearchUniqueId clears it again when no controller matches.
    std::string path_;  // the open controller's
};

int Runner::Run(int (Runner::*command)()) {
    // The command's status is kept so that a failed output write can still replace it below.
    const int status = (this->*command)();
    CloseLink();
    env_.out.flush();
    // The stream's error state covers every write the command made, since nothing here clears it.
    if (!env_.out) {
        Error("the output could not be written");
        return kExitFailure;
    }
    return status;
}

int Runner::List() {
    // With no controllers, List prints nothing (or [] with --json) and still returns kExitOk.
    controllers_ = EnumerateControllers();
    if (options_.json) {
        Json list = Json::array();
        for (const auto& c : controllers_) {
            list.push_back({{"path", c.path}, {"serial", WideToUtf8(c.serial)}});
        }
        env_.out << Dump(list) << '\n';
    } else {
        for (const auto& c : controllers_) {
            env_.out << VisibleUtf8(c.path) << '\t' << Visible(DecodeWide(c.serial)) << '\n';
        }
    }
    return kExitOk;
}

std::string Runner::SerialOf(const std::string& path) const {
    for (const auto& c : controllers_) {
        if (c.path == path) return WideToUtf8(c.serial);
    }
    // An empty serial when the path is not in the list.
    return {};
}

Json Runner::AnnouncementJson(const Announcement& announcement) const {
    // The path and serial come first: ordered_json keeps insertion order, so the announcement's
    // fields follow them.
    Json record{{"path", path_}, {"serial", SerialOf(path_)}};
    record.update(output::AnnouncementFields(announcement));
    return record;
}

WaitEnd Runner::WaitForAnnouncement() {
    // Reads until an announcement has arrived, the timeout passes, the controller is lost or a
    // stop is asked for.
    return ReadUntil([this](int ms) { return session_.ReadOne(ms); }, options_.timeoutMs,
                     [this] { return session_.identified.has_value(); },
                     [this] { return Stopped(); });
}

int Runner::OpenFailed(const ConnectResult& result) const {
    // The advice, when there is any, goes on a line of its own after the reason.
    std::string text = "the controller " + result.path + " " + output::NotOpened(result) + ".";
    const std::string advice = output::OpenAdvice(result.failure);
    if (!advice.empty()) text += "\n" + advice;
    Error(text);
    return kExitNotOpened;
}

// Opens and identifies each listed controller in turn and stops at the first whose announced
// unique ID equals wanted, leaving it open with its events in the session. An open failure is
// reported at once and the search goes on; at the end, open failures outrank unanswered
// controllers in the status.
int Runner::SearchUniqueId(const std::string& wanted) {
    bool openFailed = false;
    bool unanswered = false;
    for (const auto& controller : controllers_) {
        session_.Forget();
        // Connect reports into the same session, so this controller's reports land where a named
        // controller's would.
        const ConnectResult result = Connect(session_, controller.path);
        if (result.outcome != ConnectOutcome::Opened) {
            OpenFailed(result);
            openFailed = true;
            continue;
        }
        path_ = controller.path;
        switch (WaitForAnnouncement()) {
            case WaitEnd::Done:
                // On a match the link stays open for the command that follows; otherwise the loop
                // closes it below.
                if (session_.identified->uniqueIdHex == wanted) return kExitOk;
                break;
            case WaitEnd::Stopped:
                return kExitInterrupted;
            case WaitEnd::TimedOut:
            case WaitEnd::Lost:
                unanswered = true;
                break;
        }
        // Reached only for a controller that was opened but did not match, so each such link is
        // closed before the next Connect.
        CloseLink();
    }
    session_.Forget();
    path_.clear();
    // Each open failure was already reported in the loop, so no summary message is added.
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
    if (options_.devices.empty()) {
        // The first of the list is the controller Connect opens; by its path, so that the list
        // is not asked for again.
        result = Connect(session_, controllers_.front().path);
    } else {
        // One --device; several go to RunAll.
        const std::string& wanted = options_.devices.front();
        // A --device word matches by path or by serial number; two controllers with the same
        // serial give several matches and a usage error.
        const std::vector<const ControllerEntry*> matches = output::Matches(controllers_, wanted);
        if (matches.size() > 1) {
            Error(output::SeveralMatch(wanted, matches));
            return kExitUsage;
        }
        if (matches.empty()) {
            const std::string uniqueId = output::UniqueIdNamed(wanted);
            // Only a word that matches no path or serial is tried as a unique ID; the search opens
            // and identifies by itself, so Open returns its status directly.
            if (!uniqueId.empty()) return SearchUniqueId(uniqueId);
            Error(output::NoMatch(wanted));
            return kExitNoController;
        }
        result = Connect(session_, matches.front()->path);
    }
    // Any outcome but OpenFailed counts as opened; path_ is taken from the result.
    if (result.outcome == ConnectOutcome::OpenFailed) return OpenFailed(result);
    path_ = result.path;
    // log starts without waiting for an announcement.
    if (!identify) return kExitOk;
    switch (WaitForAnnouncement()) {
        case WaitEnd::Done:
            return kExitOk;
        case WaitEnd::Stopped:
            return kExitInterrupted;
        case WaitEnd::Lost:
            Error("the controller " + path_ + " was lost before it announced itself");
            return kExitNoAnswer;
        // A timeout leaves the switch and gets the message below.
        case WaitEnd::TimedOut:
            break;
    }
    Error("the controller " + path_ + " did not announce itself within " +
          std::to_string(options_.timeoutMs) + " ms");
    return kExitNoAnswer;
}

int Runner::Identify() {
    const int status = Open(true);
    if (status != kExitOk) return status;
    // Open returned kExitOk with identify set, so an announcement is present; after a unique ID
    // search it is the matching controller's.
    const Announcement& identified = *session_.identified;
    if (options_.json) {
        env_.out << Dump(AnnouncementJson(identified)) << '\n';
    } else {
        // The label on one line, then the prefix and unique ID on the next.
        env_.out << TerminalText(identified.label) << '\n'
                 << kUniqueIdPrefix << identified.uniqueIdHex << '\n';
    }
    return kExitOk;
}

void Runner::PrintEvent(const Event& event) {
    if (event.announcement) {
        if (options_.json) {
            // Flushed after each record so that a reader on a pipe sees every record as it comes.
            env_.out << Dump(AnnouncementJson(*event.announcement)) << '\n' << std::flush;
        } else {
            // The window's two texts are no log lines: they go with the messages.
            env_.err << TerminalText(event.announcement->label) << ", " << kUniqueIdPrefix
                     << event.announcement->uniqueIdHex << '\n';
        }
        return;
    }
    if (options_.json) {
        // Device texts in JSON always carry UTC time; on a terminal the time is local and shown
        // only with --timestamps.
        env_.out << Dump(Json{{"time", IsoTime(event.time, true)}, {"text", JsonText(event.text)}})
                 << '\n';
    } else {
        if (options_.timestamps) env_.out << IsoTime(event.time, false) << ' ';
        env_.out << kLogLinePrefix << TerminalText(event.text) << '\n';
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
        // Events queued by Open, then those of each read, are printed and dropped; the loop ends
        // on a failed write, a stop or a lost controller.
        for (const Event& event : session_.events) PrintEvent(event);
        session_.events.clear();
        if (!env_.out) return kExitFailure;
        if (Stopped()) return kExitOk;
        // kReadSliceMs bounds each read, so a stop is noticed within one slice.
        if (session_.ReadOne(kReadSliceMs) == ReadOutcome::Lost) {
            // Texts that came with reads before the loss are still printed before the message.
            for (const Event& event : session_.events) PrintEvent(event);
            Error("the controller " + path_ + " was lost");
            return kExitLost;
        }
    }
}

int Runner::MassStorage() {
    const int status = Open(true);
    if (status != kExitOk) return status;
    // A copy, so an announcement arriving during the wait below cannot change the unique ID that
    // is printed.
    const Announcement identified = *session_.identified;
    const std::string refusal = output::SwitchRefusal(identified);
    if (!refusal.empty()) {
        Error("the controller " + path_ + " " + refusal);
        return kExitRefused;
    }
    std::wstring why;
    // The command is written only when the announcement allows the switch.
    if (!WriteCommand(cmdMassStorage, why)) {
        Error("the controller " + path_ + " " + output::NotWritten(why));
        return kExitNotSent;
    }
    // The predicate never ends the wait: only the controller leaving, the timeout or a stop does.
    const WaitEnd end =
        ReadUntil([this](int ms) { return session_.ReadOne(ms); }, options_.timeoutMs,
                  [] { return false; }, [this] { return Stopped(); });
    const bool left = end == WaitEnd::Lost;
    const bool stopped = end == WaitEnd::Stopped;
    // The record is written on a stop or a timeout too, with sent true, since the command had been
    // written by then.
    if (options_.json) {
        env_.out << Dump(Json{{"path", path_},
                              {"serial", SerialOf(path_)},
                              {"unique_id", identified.uniqueIdHex},
                              {"sent", true},
                              {"left", left}})
                 << '\n';
    } else {
        env_.out << "Mass-storage command sent to " << VisibleUtf8(path_) << ".\n";
        if (left) env_.out << "The controller left; it comes back as a USB drive.\n";
    }
    if (stopped) return kExitInterrupted;
    if (left) return kExitOk;
    // A script must be able to tell: the switch did not happen (yet).
    Error("the controller " + path_ + " is still attached after " +
          std::to_string(options_.timeoutMs) + " ms");
    return kExitNoAnswer;
}

// ---------------------------------------------------------------- the command line

int Usage(const Environment& env, const std::string& problem) {
    env.err << kProgram << ": " << problem << "\nTry 'ravavu-cli --help'.\n";
    return kExitUsage;
}

// Text for standard output that is all the command prints: a write that fails (a full disk, a
// closed pipe) is a failure, never a silent success.
int Print(const Environment& env, const std::string& text) {
    // Flushing here makes a failed write show in the stream's state before the status is chosen.
    env.out << text << std::flush;
    if (env.out) return kExitOk;
    env.err << kProgram << ": the output could not be written\n";
    return kExitFailure;
}

// Parses a command's arguments from args[first] on, as POSIX utilities do: options in any
// order, "--" ends them, "--name=value" or "--name value". Empty on success, else the problem.
std::string ParseArguments(const std::vector<std::string>& args, std::size_t first,
                           Options& options) {
    const CommandInfo& command = *options.command;
    std::vector<const OptionInfo*> given;
    bool optionsEnded = false;
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A word not starting with '-', a lone "-", or any word after "--" is an operand; a
        // command takes at most one, and none unless it declares one.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (command.operand == nullptr || !options.operands.empty()) {
                return "unexpected argument '" + arg + "' for " + command.name;
            }
            options.operands.push_back(arg);
            continue;
        }
        // Only long options take "=value": "--name=value" splits at the first '=', while a short
        // option's whole word is its name.
        const auto equals = arg.rfind("--", 0) == 0 ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const OptionInfo* option = FindOption(command, name);
        // A flag given with "=value" counts as unknown rather than having its value silently
        // dropped.
        if (option == nullptr || (option->argument == nullptr && equals != std::string::npos)) {
            return "unknown option '" + arg + "' for " + command.name;
        }
        // Of a value given twice one would be dropped without a word.
        if (option->argument != nullptr && !option->repeatable &&
            std::find(given.begin(), given.end(), option) != given.end()) {
            return std::string(option->name) + " given twice for " + command.name;
        }
        given.push_back(option);
        std::optional<std::string> value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (option->argument != nullptr && i + 1 < args.size()) {
            // The next word is taken as the value even when it starts with '-'; at the end of the
            // words no value comes and apply decides.
            value = args[++i];
        }
        // apply gets null when no value came and returns its own problem text, such as a missing
        // or bad value.
        const std::string problem = option->apply(options, value ? &*value : nullptr);
        if (!problem.empty()) return problem;
    }
    return {};
}

}  // namespace

int RunList(const Options& options, const Environment& env) {
    return Runner(options, env).Run(&Runner::List);
}
int RunIdentify(const Options& options, const Environment& env) {
    // --all or several --device run in parallel through RunAll; zero or one --device stays with
    // Runner.
    if (options.all || options.devices.size() > 1) return RunAll(options, env, false);
    return Runner(options, env).Run(&Runner::Identify);
}
int RunLog(const Options& options, const Environment& env) {
    // log has no parallel form: Open looks only at the first --device.
    return Runner(options, env).Run(&Runner::Log);
}
int RunMassStorage(const Options& options, const Environment& env) {
    if (options.all || options.devices.size() > 1) return RunAll(options, env, true);
    return Runner(options, env).Run(&Runner::MassStorage);
}

int RunHelp(const Options& options, const Environment& env) {
    if (options.operands.empty()) return Print(env, GeneralUsage());
    const CommandInfo* command = FindCommand(options.operands.front());
    if (command == nullptr) return Usage(env, "unknown command '" + options.operands.front() + "'");
    return Print(env, CommandUsage(*command));
}

int Run(const std::vector<std::string>& args, const Environment& env) {
    // "--" before the command ends the program's own options: the next word is a command.
    const std::size_t at = !args.empty() && args.front() == "--" ? 1 : 0;
    if (at >= args.size()) return Usage(env, "no command given");
    const std::string& word = args[at];
    Options options;
    // --version is taken only as the very first word and only when it stands alone.
    if (at == 0 && word == VersionOption().name) {
        if (args.size() > 1)
            return Usage(env, "unexpected argument '" + args[1] + "' for --version");
        return Print(env, std::string(kProgram) + " " + RAVAVU_VERSION + "\n");
    }
    if (at == 0 && (word == HelpOption().name || word == "-h")) {
        // As `help`: "--help identify" tells about identify.
        options.command = FindCommand("help");
    } else {
        options.command = FindCommand(word);
    }
    if (options.command == nullptr) {
        // A first word starting with '-' is reported as an unknown option, otherwise as an unknown
        // command; after "--" it is always a command.
        return Usage(env, at == 0 && word.rfind("-", 0) == 0 ? "unknown option '" + word + "'"
                                                             : "unknown command '" + word + "'");
    }
    std::string problem = ParseArguments(args, at + 1, options);
    // Checked after parsing, since the two options may come in any order.
    if (problem.empty() && options.all && !options.devices.empty()) {
        problem = "--all and --device exclude each other";
    }
    if (!problem.empty()) return Usage(env, problem);
    // --help given to a command prints that command's usage instead of running it.
    if (options.help) return Print(env, CommandUsage(*options.command));
    return options.command->run(options, env);
}

namespace output {

// These wrappers let RunAll format its records exactly as the single-controller commands do.
std::string Terminal(const std::string& eightBit) { return TerminalText(eightBit); }
std::string JsonString(const std::string& eightBit) { return JsonText(eightBit); }
std::string Line(const nlohmann::ordered_json& value) { return Dump(value); }
std::string Time(std::chrono::system_clock::time_point when, bool utc) {
    return IsoTime(when, utc);
}

nlohmann::ordered_json AnnouncementFields(const Announcement& announcement) {
    Json massStorage = nullptr;
    // mass_storage is null for a controller without the switch, true for Allowed and false for
    // Refused.
    if (announcement.massStorage != MassStorageSwitch::Unchanged) {
        massStorage = announcement.massStorage == MassStorageSwitch::Allowed;
    }
    // The code is written as 0x followed by eight upper-case hex digits.
    return Json{{"code", Hex32(announcement.code)},
                {"label", JsonText(announcement.label)},
                {"model", JsonText(announcement.model)},
                {"unique_id", announcement.uniqueIdHex},
                {"mass_storage", massStorage}};
}

std::string OpenAdvice(OpenFailure failure) {
    if (failure == OpenFailure::AccessDenied) return AccessDeniedAdvice();
    if (failure == OpenFailure::InUse) {
        return "Another program has it open; close that program and try again.";
    }
    return {};
}

std::string SwitchRefusal(const Announcement& announcement) {
    // An empty text means the switch may be sent; a non-empty text both refuses and explains.
    switch (announcement.massStorage) {
        case MassStorageSwitch::Allowed:
            return {};
        case MassStorageSwitch::Refused:
            return "refuses the mass-storage switch (its status byte is not 0xAA); nothing was "
                   "sent";
        case MassStorageSwitch::Unchanged:
            break;
    }
    return "(" + TerminalText(announcement.label) +
           ") has no mass-storage switch; nothing was sent";
}

std::string NotOpened(const ConnectResult& result) {
    std::string text = "could not be opened";
    const std::string reason = WideToUtf8(result.reason);
    if (!reason.empty()) text += " (" + reason + ")";
    return text;
}

std::string NotWritten(const std::wstring& why) {
    std::string text = "did not take the mass-storage command: the write failed";
    const std::string reason = WideToUtf8(why);
    if (!reason.empty()) text += " (" + reason + ")";
    return text;
}

std::vector<const ControllerEntry*> Matches(const std::vector<ControllerEntry>& controllers,
                                            const std::string& device) {
    std::vector<const ControllerEntry*> matches;
    for (const auto& c : controllers) {
        // Path and serial are tested in one condition, so a controller matching both is added only
        // once; the serial is compared after conversion to UTF-8.
        if (c.path == device || WideToUtf8(c.serial) == device) matches.push_back(&c);
    }
    return matches;
}

std::string UniqueIdNamed(const std::string& device) {
    // A word counts as a unique ID only when it has exactly kUniqueIdDigits hex digits; it is
    // upper-cased so that abc and ABC name the same ID.
    const bool isId = device.size() == kUniqueIdDigits &&
                      std::all_of(device.begin(), device.end(),
                                  [](unsigned char c) { return std::isxdigit(c) != 0; });
    if (!isId) return {};
    std::string upper = device;
    // The cast to unsigned char keeps toupper away from negative char values, which it does not
    // accept.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string NoMatch(const std::string& device) {
    return "no controller has the serial number, path or unique ID " + device;
}

std::string SeveralMatch(const std::string& device,
                         const std::vector<const ControllerEntry*>& matches) {
    std::string text = "--device " + device + " matches more than one controller:";
    // Each match is listed on its own indented line with its path and serial, so the user can pick
    // an unambiguous --device.
    for (const auto* c : matches) text += "\n  " + c->path + " " + WideToUtf8(c->serial);
    return text;
}

}  // namespace output

}  // namespace ravavu::cli
