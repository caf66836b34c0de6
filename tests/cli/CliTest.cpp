// The command line against in-process controllers: arguments, output, exit status and the
// frames the controllers receive. JSON is read back with a JSON parser, never compared as text.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "Cli.h"
#include "Commands.h"
#include "LinkFixture.h"

namespace ravavu {
namespace {

using cli::Environment;
using Json = nlohmann::json;
using test::FrameOf;
using vc::Chunk;

// What one run returned: the exit status and everything printed to stdout and stderr, kept whole
// so tests can search or parse it.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// getline drops each newline and yields no empty last element after a final newline: "a\nb\n"
// gives two lines, and "" gives none.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class CommandLine : public test::LinkFixture {
protected:
    // Runs the command line on this thread; `stop` is asked between reads with what was printed
    // so far to stdout and stderr.
    Outcome Run(const std::vector<std::string>& args,
                std::function<bool(const std::string& out, const std::string& err)> stop = {}) {
        std::ostringstream out;
        std::ostringstream err;
        // The stop check sees the output gathered so far. With no stop function it always answers
        // false, so the command runs until it ends on its own.
        Environment env{out, err, [&] { return stop && stop(out.str(), err.str()); }};
        const int status = cli::Run(args, env);
        return {status, out.str(), err.str()};
    }

    // A controller that announces with `code` and sends `status` as payload byte 0, under the
    // given serial; every other setting is a ControllerConfig default.
    std::shared_ptr<vc::Controller> AttachModel(std::uint32_t code, std::uint8_t status,
                                                const std::string& serial = "RVK000001") {
        vc::ControllerConfig config;
        config.announcementCode = code;
        config.status = status;
        config.serial = serial;
        return Attach(config);
    }
};

TEST_F(CommandLine, UsageErrorsAndHelp) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* outHas;  // null: nothing on stdout
        const char* errHas;
    };
    // Every usage error exits with 2 and prints nothing on stdout. Help and --version exit with 0
    // and print on stdout.
    const Case cases[] = {
        {{}, 2, nullptr, "no command"},
        {{"blink"}, 2, nullptr, "unknown command 'blink'"},
        {{"--frobnicate"}, 2, nullptr, "unknown option '--frobnicate'"},
        {{"identify", "--frobnicate"}, 2, nullptr, "unknown option '--frobnicate'"},
        {{"identify", "extra"}, 2, nullptr, "unexpected argument 'extra'"},
        {{"list", "--device", "x"}, 2, nullptr, "unknown option '--device'"},
        {{"identify", "--timestamps"}, 2, nullptr, "unknown option '--timestamps'"},
        {{"identify", "--timeout"}, 2, nullptr, "--timeout needs a value"},
        {{"identify", "--timeout", "0"}, 2, nullptr, "--timeout takes milliseconds"},
        {{"identify", "--timeout=-5"}, 2, nullptr, "--timeout takes milliseconds"},
        {{"identify", "--timeout", "1e3"}, 2, nullptr, "--timeout takes milliseconds"},
        {{"identify", "--device"}, 2, nullptr, "--device needs a value"},
        {{"identify", "--json=yes"}, 2, nullptr, "unknown option '--json=yes'"},
        // A second value would be dropped: refused, unless each is kept.
        {{"identify", "--timeout", "9", "--timeout=8"}, 2, nullptr, "--timeout given twice"},
        {{"log", "--device", "a", "--device", "b"}, 2, nullptr, "--device given twice for log"},
        {{"--help"}, 0, "mass-storage", ""},
        {{"-h"}, 0, "mass-storage", ""},
        {{"help"}, 0, "mass-storage", ""},
        {{"--help", "identify"}, 0, "ravavu-cli identify [--device X]", ""},
        {{"--help", "identify", "extra"}, 2, nullptr, "unexpected argument 'extra' for help"},
        {{"help", "identify", "extra"}, 2, nullptr, "unexpected argument 'extra' for help"},
        {{"help", "blink"}, 2, nullptr, "unknown command 'blink'"},
        {{"--help", "--json"}, 2, nullptr, "unknown option '--json' for help"},
        {{"--version", "x"}, 2, nullptr, "unexpected argument 'x' for --version"},
        {{"--version", "--json"}, 2, nullptr, "unexpected argument '--json' for --version"},
        // "--" ends the options, as POSIX utilities take it; what follows is an operand.
        {{"identify", "--", "--json"}, 2, nullptr, "unexpected argument '--json' for identify"},
        {{"--", "--help"}, 2, nullptr, "unknown command '--help'"},
        {{"--"}, 2, nullptr, "no command"},
        {{"--", "help", "--", "log"}, 0, "ravavu-cli log [--device X]", ""},
        {{"log", "--timeout=50", "--", "--help"}, 2, nullptr, "unexpected argument '--help'"},
        {{"log", "--help"}, 0, "--timestamps", ""},
        {{"help", "identify"}, 0, "ravavu-cli identify", ""},
        {{"--version"}, 0, "ravavu-cli 1.", ""},
    };
    // Every case runs in the one fixture, so a case that opened a controller would show in the
    // enumeration count checked after the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome result = Run(c.args);
        EXPECT_EQ(result.status, c.status);
        if (c.outHas == nullptr) {
            EXPECT_EQ(result.out, "");
        } else {
            EXPECT_NE(result.out.find(c.outHas), std::string::npos) << result.out;
        }
        EXPECT_NE(result.err.find(c.errHas), std::string::npos) << result.err;
    }
    // Usage errors open nothing.
    EXPECT_EQ(vc::InProcessBus::Counters().enumerations, 0);
}

// What each command accepts, as the parser finds it by trying every option the program has,
// must be what `help COMMAND` shows, what the manual page's synopsis shows and what the bash
// completion offers; every command --help lists must run.
TEST_F(CommandLine, ParsingHelpManualPageAndCompletionAgree) {
    using Set = std::set<std::string>;
    // Matches an option as a synopsis writes it, "[--name", and captures the name.
    const std::regex optionInSynopsis(R"(\[(--[a-z-]+))");
    const auto optionsOf = [&](const std::string& text) {
        Set found;
        for (std::sregex_iterator it(text.begin(), text.end(), optionInSynopsis), end; it != end;
             ++it) {
            found.insert((*it)[1]);
        }
        return found;
    };
    // For each command, the options its manual synopsis lists, and those of them marked as
    // repeatable with "...".
    std::map<std::string, Set> inManual;
    std::map<std::string, Set> repeatedInManual;
    {
        // One block per command, ".B ravavu\-cli NAME" up to ".br".
        const std::string manual =
            std::regex_replace(cli::ManualSynopsis(), std::regex(R"(\\-)"), "-");
        // A block runs from ".B ravavu-cli NAME" to the first ".br"; the alternation lets the body
        // hold any '.' that is not followed by "br". The manual's backslash-hyphens were made
        // plain hyphens above, so the names match.
        const std::regex block(R"(\.B ravavu-cli ([a-z-]+)\n((?:[^.]|\.[^b]|\.b[^r])*)\.br)");
        for (std::sregex_iterator it(manual.begin(), manual.end(), block), end; it != end; ++it) {
            Set options;
            const std::string lines = (*it)[2];
            const std::regex option(R"(\.RB \[ (--[a-z-]+))");
            for (std::sregex_iterator o(lines.begin(), lines.end(), option), e; o != e; ++o) {
                options.insert((*o)[1]);
            }
            inManual[(*it)[1]] = options;
            Set repeated;
            // An option, then an optional ".IR VALUE" line, then " ]...", is the manual's mark for
            // a repeatable option.
            const std::regex marked(R"(\.RB \[ (--[a-z-]+)(?:\n\.IR [A-Z]+)? \]\.\.\.)");
            for (std::sregex_iterator o(lines.begin(), lines.end(), marked), e; o != e; ++o) {
                repeated.insert((*o)[1]);
            }
            repeatedInManual[(*it)[1]] = repeated;
        }
    }
    std::map<std::string, Set> inCompletion;
    const std::string completion = cli::BashCompletion();
    // One case arm of the completion script per command, in the form NAME) words="...". The
    // capture stops at a quote or a '$'.
    const std::regex arm(R"(\n +([a-z-]+)\) words="([^"$]*)\")");
    for (std::sregex_iterator it(completion.begin(), completion.end(), arm), end; it != end; ++it) {
        std::istringstream words((*it)[2].str());
        Set options;
        for (std::string word; words >> word;) options.insert(word);
        inCompletion[(*it)[1]] = options;
    }

    // The commands --help lists, in its "Commands:" section.
    const std::string usage = Run({"--help"}).out;
    // The usage text between the "Commands:" and "Options:" headings; each listed command starts a
    // line indented by two spaces.
    const std::string commandsPart = usage.substr(
        usage.find("Commands:\n"), usage.find("Options:\n") - usage.find("Commands:\n"));
    Set listed;
    const std::regex commandLine(R"(\n  ([a-z-]+) )");
    for (std::sregex_iterator it(commandsPart.begin(), commandsPart.end(), commandLine), end;
         it != end; ++it) {
        listed.insert((*it)[1]);
    }
    Set completed;
    {
        // The branch taken for the first word offers the commands and the global options; only
        // words that do not start with '-' count as commands.
        const std::smatch first = [&] {
            std::smatch m;
            std::regex_search(completion, m, std::regex(R"(-eq 1 \]\]; then\n +words="([^"]*)\")"));
            return m;
        }();
        std::istringstream words(first[1].str());
        for (std::string word; words >> word;) {
            if (word[0] != '-') completed.insert(word);
        }
    }
    // The completion, the manual page and the usage must all list the same commands.
    EXPECT_EQ(completed, listed);
    EXPECT_EQ(inManual.size(), listed.size());
    // A floor of five commands catches regexes that match nothing, which would let every set
    // comparison below pass on empty sets.
    ASSERT_GE(listed.size(), 5u) << usage;

    // "--frobnicate" should be accepted by no command; it shows that the probe below does not
    // simply accept everything.
    std::vector<std::string> everyOption = {"--frobnicate"};
    for (const cli::OptionInfo* option : cli::AllOptions()) everyOption.push_back(option->name);
    for (const std::string& name : listed) {
        SCOPED_TRACE(name);
        const Outcome help = Run({"help", name});
        ASSERT_EQ(help.status, 0) << help.err;
        const std::string synopsis = help.out.substr(0, help.out.find('\n'));
        Set accepted;
        for (const std::string& option : everyOption) {
            // With --help after it the command only parses: nothing is opened.
            const Outcome parsed = Run({name, option, "1", "--help"});
            const Outcome flag = Run({name, option, "--help"});
            // An option counts as accepted when the command parses with it followed by a value, or
            // with it standing alone; the two tries cover options with and without an argument.
            if (parsed.status == 0 || flag.status == 0) accepted.insert(option);
        }
        // Every probe ends in --help, so --help is always accepted; it is removed because the
        // synopsis and the manual do not list it.
        EXPECT_EQ(accepted.count("--help"), 1u);
        accepted.erase("--help");
        EXPECT_EQ(optionsOf(synopsis), accepted) << synopsis;
        EXPECT_EQ(inManual[name], accepted);
        Set offered = inCompletion[name];
        // The completion, unlike the synopsis, must offer --help; it is removed before the
        // comparison.
        EXPECT_EQ(offered.count("--help"), 1u);
        offered.erase("--help");
        EXPECT_EQ(offered, accepted);
        // Every option of the synopsis is explained below it.
        for (const std::string& option : accepted) {
            EXPECT_NE(help.out.find("\n  " + option), std::string::npos) << help.out;
        }
        // An option with a value that the parser takes twice (elsewhere one value would be
        // dropped) is marked "..." in the synopsis and the manual page.
        Set repeatable;
        for (const cli::OptionInfo* option : cli::AllOptions()) {
            // Only options that take a value are probed for repetition; flags are skipped.
            if (option->argument == nullptr || accepted.count(option->name) == 0) continue;
            // The option given twice with a value and then --help only parses; status 0 means the
            // parser keeps both values rather than refusing the second.
            if (Run({name, option->name, "1", option->name, "1", "--help"}).status == 0) {
                repeatable.insert(option->name);
            }
        }
        Set markedInSynopsis;
        // A bracketed option followed by "...", as in "[--device X]...".
        const std::regex repeated(R"(\[(--[a-z-]+)[^\]]*\]\.\.\.)");
        for (std::sregex_iterator it(synopsis.begin(), synopsis.end(), repeated), end; it != end;
             ++it) {
            markedInSynopsis.insert((*it)[1]);
        }
        EXPECT_EQ(markedInSynopsis, repeatable) << synopsis;
        EXPECT_EQ(repeatedInManual[name], repeatable);
    }
    // --device is one that is: the sets above are not all empty.
    EXPECT_EQ(repeatedInManual["identify"], Set{"--device"});
    // Every run in this test was a parse-only probe or help, so no controller was ever enumerated.
    EXPECT_EQ(vc::InProcessBus::Counters().enumerations, 0);
}

TEST_F(CommandLine, ListShowsEveryControllerInConnectOrderAndOpensNone) {
    auto first = AttachModel(0xF00FE012, 0xAA, "RVK-A");
    // Attached second, so it is virtual:2.
    auto second = AttachModel(0xF00FE00B, 0x00, "RVK-B");

    // Plain output gives one tab-separated path and serial per controller, in attach order.
    EXPECT_EQ(Run({"list"}).out, "virtual:1\tRVK-A\nvirtual:2\tRVK-B\n");
    const Outcome json = Run({"list", "--json"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(Json::parse(json.out), Json::parse(R"([{"path":"virtual:1","serial":"RVK-A"},
                              {"path":"virtual:2","serial":"RVK-B"}])"));
    // Listing opens no controller by either way of opening.
    EXPECT_EQ(first->OpenFiles() + second->OpenFiles(), 0);
    EXPECT_EQ(vc::InProcessBus::Counters().opens + vc::InProcessBus::Counters().pathOpens, 0);

    // With no controller attached, --json still prints an empty array and exits with 0.
    vc::InProcessBus::Reset();
    const Outcome none = Run({"list", "--json"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(Json::parse(none.out), Json::array());
}

TEST_F(CommandLine, IdentifyPrintsTheWindowsTextsAndTheAnnouncementAsJson) {
    struct Case {
        std::uint32_t code;
        std::uint8_t status;
        const char* label;
        Json massStorage;
    };
    // mass_storage is true only for status 0xAA on a model whose row has the rule, false for any
    // other status there, and null for models without the rule.
    const Case cases[] = {
        {0xF00FE012, 0xAA, "Connected Ravko Tessa-M3 WX", true},
        {0xF00FE013, 0x55, "Connected ravko Tessa-P6 WX", false},
        {0xF00FE015, 0xAB, "Connected Ravko Tessa-M9 WX", false},
        {0xF00FE00B, 0xAA, "Connected Ravko Orbis 7", nullptr},
        {0xF00FE00D, 0x00, "Connected Ravko Dune Board v2.1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts on an empty bus, so the controller is virtual:1 and its frames start
        // from none.
        vc::InProcessBus::Reset();
        auto controller = AttachModel(c.code, c.status);
        const Outcome plain = Run({"identify"});
        EXPECT_EQ(plain.status, 0) << plain.err;
        // The label line, then the unique-ID line with the fixture's default ID.
        EXPECT_EQ(plain.out, std::string(c.label) + "\nUnique ID: 001F003A34314B0620383532\n");
        EXPECT_EQ(plain.err, "");

        const Outcome json = Run({"identify", "--json"});
        ASSERT_EQ(json.status, 0) << json.err;
        const Json object = Json::parse(json.out);
        EXPECT_EQ(object["path"], "virtual:1");
        EXPECT_EQ(object["serial"], "RVK000001");
        char code[11];
        // "0x" and eight upper-case hex digits make 10 characters; code[11] holds them and the
        // terminator.
        std::snprintf(code, sizeof code, "0x%08X", c.code);
        EXPECT_EQ(object["code"], code);
        EXPECT_EQ(object["label"], c.label);
        // Skipping the ten characters of "Connected " leaves the model name.
        EXPECT_EQ(object["model"], std::string(c.label).substr(10));
        EXPECT_EQ(object["unique_id"], "001F003A34314B0620383532");
        EXPECT_EQ(object["mass_storage"], c.massStorage);
        // Seven keys exactly: nothing beyond the fields checked.
        EXPECT_EQ(object.size(), 7u);

        // Each run wrote exactly the identify frame and closed what it opened.
        EXPECT_EQ(controller->HostFrames(), std::vector<Chunk>(2, FrameOf(cmdIdentify)));
        EXPECT_EQ(controller->OpenFiles(), 0);
    }
}

TEST_F(CommandLine, IdentifyFailures) {
    // No controller.
    Outcome result = Run({"identify", "--json"});
    // Exit 3: no controller was found.
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("no controller"), std::string::npos);

    // One that cannot be opened.
    vc::ControllerConfig failing;
    failing.failingOpens = 5;
    Attach(failing);
    result = Run({"identify"});
    // Exit 4 when a found controller cannot be opened; the message names it by its path.
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("virtual:1 could not be opened"), std::string::npos) << result.err;

    // One that never answers.
    vc::InProcessBus::Reset();
    vc::ControllerConfig silent;
    silent.answerIdentify = false;
    auto controller = Attach(silent);
    result = Run({"identify", "--timeout", "150"});
    // Exit 5 once --timeout passes with no announcement. The identify frame was still written
    // once, and the file was closed.
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("did not announce itself within 150 ms"), std::string::npos);
    EXPECT_EQ(controller->HostFrames(), std::vector<Chunk>{FrameOf(cmdIdentify)});
    EXPECT_EQ(controller->OpenFiles(), 0);
}

TEST_F(CommandLine, DeviceChoosesBySerialPathOrUniqueIdAndNeverGuesses) {
    vc::ControllerConfig a;
    a.serial = "RVK-A";
    auto first = Attach(a);
    vc::ControllerConfig b;
    b.serial = "RVK-B";
    b.announcementCode = 0xF00FE00E;
    b.uniqueId = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB};
    auto second = Attach(b);
    // The output expected for the second controller, however it is named.
    const std::string secondText =
        "Connected Ravko Tessa-K2\nUnique ID: A0A1A2A3A4A5A6A7A8A9AAAB\n";

    struct Case {
        std::string device;
        std::size_t firstFrames, secondFrames;  // identify frames each controller receives
    };
    // A serial or a path selects one controller and leaves the other alone. A unique ID is only
    // known after identifying, so the first controller is asked too; hex case does not matter.
    const Case cases[] = {
        {"RVK-B", 0, 1},
        {"virtual:2", 0, 1},
        // By unique ID, each controller is identified in turn until one answers with it.
        {"A0A1A2A3A4A5A6A7A8A9AAAB", 1, 1},
        {"a0a1a2a3a4a5a6a7a8a9aaab", 1, 1},
    };
    // The same two controllers serve every run, so the frame totals add up over the cases.
    std::size_t firstTotal = 0;
    std::size_t secondTotal = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        const Outcome result = Run({"identify", "--device", c.device});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, secondText);
        firstTotal += c.firstFrames;
        secondTotal += c.secondFrames;
        // The first controller's frames are only counted; the second's are compared in full.
        EXPECT_EQ(first->HostFrames().size(), firstTotal);
        EXPECT_EQ(second->HostFrames(), std::vector<Chunk>(secondTotal, FrameOf(cmdIdentify)));
        EXPECT_EQ(first->OpenFiles() + second->OpenFiles(), 0);
    }

    // Matching none: exit 3 (an unknown ID is asked of every controller first).
    for (const std::string device : {"RVK-C", "virtual:9", "000000000000000000000000"}) {
        // Three misses, one for each way of naming: serial, path and unique ID.
        const Outcome result = Run({"identify", "--device=" + device});
        EXPECT_EQ(result.status, 3) << device;
        EXPECT_EQ(result.out, "");
    }

    // Two controllers with the same serial number: both named, neither opened.
    vc::ControllerConfig twin;
    // A third controller with the second's serial makes "RVK-B" name two controllers.
    twin.serial = "RVK-B";
    auto third = Attach(twin);
    const auto framesBefore = second->HostFrames().size();
    const Outcome ambiguous = Run({"identify", "--device", "RVK-B", "--json"});
    // Exit 2, with both matching paths on stderr; the unchanged frame counts show that neither
    // controller was identified.
    EXPECT_EQ(ambiguous.status, 2);
    EXPECT_EQ(ambiguous.out, "");
    EXPECT_NE(ambiguous.err.find("virtual:2 RVK-B"), std::string::npos) << ambiguous.err;
    EXPECT_NE(ambiguous.err.find("virtual:3 RVK-B"), std::string::npos) << ambiguous.err;
    EXPECT_EQ(second->HostFrames().size(), framesBefore);
    EXPECT_TRUE(third->HostFrames().empty());
}

// A controller that takes the identify command and then refuses every write, as one that stalls
// its output endpoint once it has answered.
void RefuseWritesAfterIdentify(const std::shared_ptr<vc::Controller>& controller) {
    // The callback holds only a weak reference to the controller it is set on, and does nothing
    // once that controller is gone. The first host frame, the identify command, turns on refusal
    // for every write after it.
    std::weak_ptr<vc::Controller> weak = controller;
    controller->SetHostFrameCallback([weak](const Chunk&) {
        if (auto self = weak.lock()) self->RefuseWrites(true);
    });
}

// Several --device: each named controller at once, one record each in the order named, the
// status of the first that failed; a name that finds none, or the same controller again, has a
// record of its own.
TEST_F(CommandLine, RepeatedDeviceWorksOnEachNamedControllerInTheOrderNamed) {
    // Each unique ID is one byte repeated twelve times, so 0xA1 gives "A1" twelve times.
    const auto make = [&](const std::string& serial, std::uint8_t idByte, int failingOpens = 0) {
        vc::ControllerConfig config;
        config.serial = serial;
        config.uniqueId.fill(idByte);
        config.failingOpens = failingOpens;
        return Attach(config);
    };
    auto a = make("RVK-A", 0xA1);
    auto b = make("RVK-B", 0xB2);
    auto c = make("RVK-C", 0xC3);
    const std::string idOfA = "A1A1A1A1A1A1A1A1A1A1A1A1";
    const std::string idOfC = "C3C3C3C3C3C3C3C3C3C3C3C3";

    // In the order named, not list order; the controller not named gets nothing.
    Outcome result = Run({"identify", "--json", "--device", "virtual:3", "--device", "RVK-A"});
    EXPECT_EQ(result.status, 0) << result.err;
    auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    // With several --device, each record also carries the name as given, under its "device" key.
    EXPECT_EQ(Json::parse(lines[0])["device"], "virtual:3");
    EXPECT_EQ(Json::parse(lines[0])["unique_id"], idOfC);
    EXPECT_EQ(Json::parse(lines[1])["path"], "virtual:1");
    EXPECT_EQ(Json::parse(lines[1])["label"], "Connected Ravko Tessa-M3 WX");
    EXPECT_TRUE(b->HostFrames().empty());

    struct Row {
        const char* device;
        int status;
        Json path;
        const char* errorHas;  // null: no error
    };
    // In argument order: a hit by serial, a miss, a hit by a lower-case unique ID, then two more
    // names for controllers already named, each refused with exit 2 and naming the earlier
    // --device.
    const Row rows[] = {
        {"RVK-B", 0, "virtual:2", nullptr},
        {"RVK-NONE", 3, nullptr, "no controller has the serial number, path or unique ID"},
        {"c3c3c3c3c3c3c3c3c3c3c3c3", 0, "virtual:3", nullptr},
        {"virtual:2", 2, "virtual:2", "names the same controller as --device RVK-B"},
        {"RVK-C", 2, "virtual:3", "names the same controller as --device c3c3"},
    };
    std::vector<std::string> args{"identify", "--json"};
    for (const Row& row : rows) args.insert(args.end(), {"--device", row.device});
    const auto framesOfB = b->HostFrames().size();
    result = Run(args);
    // RVK-NONE fails before the two repeats, so its 3 becomes the run's status, not their 2.
    EXPECT_EQ(result.status, 3) << "the status of the first that failed";
    lines = Lines(result.out);
    ASSERT_EQ(lines.size(), std::size(rows)) << result.out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(rows[i].device);
        const Json record = Json::parse(lines[i]);
        EXPECT_EQ(record["device"], rows[i].device);
        EXPECT_EQ(record["status"], rows[i].status);
        // A repeat still reports the path of the controller it names; the miss has a null path.
        EXPECT_EQ(record["path"], rows[i].path);
        if (rows[i].errorHas == nullptr) {
            EXPECT_FALSE(record.contains("error")) << record;
            // Successes carry the 24-digit unique ID; failures carry an error and no ID.
            EXPECT_EQ(record["unique_id"].get<std::string>().size(), 24u);
        } else {
            EXPECT_NE(record["error"].get<std::string>().find(rows[i].errorHas), std::string::npos)
                << record;
            EXPECT_FALSE(record.contains("unique_id")) << record;
        }
    }
    // A controller named twice is asked once.
    EXPECT_EQ(b->HostFrames().size(), framesOfB + 1);
    EXPECT_EQ(a->OpenFiles() + b->OpenFiles() + c->OpenFiles(), 0);

    // Text: successes on stdout in the order named, each failure on stderr with its status.
    result = Run({"identify", "--device", "RVK-C", "--device", "RVK-NONE", "--device", "RVK-A"});
    // Text mode prints each success as path, unique ID and label separated by tabs, and the run
    // ends with the first failure's status.
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "virtual:3\t" + idOfC + "\tConnected Ravko Tessa-M3 WX\n" +
                              "virtual:1\t" + idOfA + "\tConnected Ravko Tessa-M3 WX\n");
    EXPECT_NE(result.err.find("--device RVK-NONE: no controller"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("(exit status 3)"), std::string::npos) << result.err;

    // mass-storage: only the controllers named get the switch; the one found by its unique ID
    // among the others too, the others only the identify command.
    vc::InProcessBus::Reset();
    // A fresh bus with the same three controllers, so no frames remain from earlier runs.
    a = make("RVK-A", 0xA1);
    b = make("RVK-B", 0xB2);
    c = make("RVK-C", 0xC3);
    result = Run({"mass-storage", "--json", "--device", idOfC, "--device", "RVK-A"});
    EXPECT_EQ(result.status, 0) << result.err;
    lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out;
    for (const std::string& line : lines) {
        const Json record = Json::parse(line);
        EXPECT_EQ(record["sent"], true) << record;
        EXPECT_EQ(record["left"], true) << record;
    }
    // While C's unique ID is searched for, the other controllers are identified too. A, named
    // afterwards, is not identified a second time, and B, never named, gets only that identify
    // frame.
    EXPECT_EQ(Json::parse(lines[0])["path"], "virtual:3");
    const std::vector<Chunk> switched{FrameOf(cmdIdentify), FrameOf(cmdMassStorage)};
    EXPECT_EQ(a->HostFrames(), switched);
    EXPECT_EQ(b->HostFrames(), std::vector<Chunk>{FrameOf(cmdIdentify)});
    EXPECT_EQ(c->HostFrames(), switched);
}

// A mass-storage command that could not be written is no "still attached" (5) and no success:
// exit status 8 with its own message, for the single command and for several alike.
TEST_F(CommandLine, AMassStorageCommandNotWrittenIsItsOwnFailure) {
    // Exit 8 when the mass-storage command could not be written; the controller stays plugged and
    // nothing is left open.
    auto refusing = Attach();
    RefuseWritesAfterIdentify(refusing);
    Outcome result = Run({"mass-storage", "--timeout", "300"});
    EXPECT_EQ(result.status, 8);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("virtual:1 did not take the mass-storage command: the write failed"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(refusing->Plugged());
    EXPECT_EQ(refusing->OpenFiles(), 0);

    vc::InProcessBus::Reset();
    refusing = Attach();
    RefuseWritesAfterIdentify(refusing);
    vc::ControllerConfig other;
    other.serial = "RVK-OK";
    auto taking = Attach(other);
    // Both ways of naming both controllers give the same two records, the failing virtual:1 first.
    for (const std::vector<std::string>& how :
         {std::vector<std::string>{"--all"},
          std::vector<std::string>{"--device", "virtual:1", "--device", "RVK-OK"}}) {
        SCOPED_TRACE(how.front());
        // The accepting controller left on the previous pass and the refusing one still refuses
        // from it, so both are reset before each run.
        if (!taking->Plugged()) taking->Replug();
        refusing->RefuseWrites(false);
        std::vector<std::string> args{"mass-storage", "--json", "--timeout", "300"};
        args.insert(args.end(), how.begin(), how.end());
        result = Run(args);
        // The run's status is the failure's 8, although the other controller switched and left.
        EXPECT_EQ(result.status, 8) << result.err;
        const auto lines = Lines(result.out);
        ASSERT_EQ(lines.size(), 2u) << result.out;
        const Json failed = Json::parse(lines[0]);
        EXPECT_EQ(failed["path"], "virtual:1");
        EXPECT_EQ(failed["status"], 8);
        EXPECT_EQ(failed["sent"], false);
        EXPECT_EQ(failed["left"], false);
        EXPECT_NE(failed["error"].get<std::string>().find("the write failed"), std::string::npos)
            << failed;
        const Json switched = Json::parse(lines[1]);
        EXPECT_EQ(switched["status"], 0) << switched;
        EXPECT_EQ(switched["left"], true);
    }
}

// Acts as the controller between two reads of the program: once the announcement has been
// printed (to stdout with --json, else to stderr), sends `texts` and, with `unplug`, leaves.
// Then stops the program once `stopAfter` lines are on stdout (0: never).
std::function<bool(const std::string&, const std::string&)> Script(
    std::shared_ptr<vc::Controller> controller, std::vector<std::string> texts, bool unplug,
    std::size_t stopAfter = 0) {
    // `sent` belongs to this Script and is mutable, so the texts go out once. The announcement is
    // looked for in stdout and stderr together because --json decides which one it reaches.
    return [=, sent = false](const std::string& out, const std::string& err) mutable {
        if (!sent && (out + err).find("Tessa-M3 WX") != std::string::npos) {
            sent = true;
            for (const auto& text : texts) controller->SendText(text);
            if (unplug) controller->Unplug();
        }
        // The comparison uses ==, so the stop comes on the call that sees exactly stopAfter lines.
        return stopAfter != 0 && Lines(out).size() == stopAfter;
    };
}

TEST_F(CommandLine, LogPrintsTheWindowsLinesInOrderUntilTheControllerIsLost) {
    auto controller = Attach();
    const Outcome result =
        Run({"log"}, Script(controller, {"one", "two\nlines", "", "three\r\n"}, true));
    // Exit 7 when the controller is lost. Each line break becomes a space, so "three\r\n" ends in
    // two spaces, and the empty text still gives a "USB: " line.
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(result.out, "USB: one\nUSB: two lines\nUSB: \nUSB: three  \n");
    EXPECT_NE(result.err.find("Connected Ravko Tessa-M3 WX"), std::string::npos);
    EXPECT_NE(result.err.find("was lost"), std::string::npos);
    EXPECT_EQ(controller->OpenFiles(), 0);
}

TEST_F(CommandLine, LogJsonIsValidUtf8WhateverTheDeviceSends) {
    auto controller = Attach();
    // Valid UTF-8, JSON specials and C0 controls, then 0xFF, which can start no sequence, and
    // 0xC3, a lead byte broken off by the space after it.
    const std::string awkward = "caf\xC3\xA9 \"quoted\" back\\slash \x01\x1F\t\x7F \xFF\xC3 end";
    const Outcome result =
        Run({"log", "--json"}, Script(controller, {awkward, std::string(55, 'x')}, true));
    EXPECT_EQ(result.status, 7);
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;

    const Json announcement = Json::parse(lines[0]);
    EXPECT_EQ(announcement["label"], "Connected Ravko Tessa-M3 WX");
    EXPECT_EQ(announcement["mass_storage"], true);

    // Each bad byte became one U+FFFD, and the space after 0xC3 was kept as the start of what
    // follows.
    const Json text = Json::parse(lines[1]);
    // The window's decoding: UTF-8 kept, each byte that is none a replacement character.
    EXPECT_EQ(text["text"],
              "caf\xC3\xA9 \"quoted\" back\\slash \x01\x1F\t\x7F \xEF\xBF\xBD\xEF\xBF\xBD end");
    // A UTC time with milliseconds: 24 characters, 'T' at index 10, '.' at 19 and 'Z' last.
    const std::string time = text["time"];
    ASSERT_EQ(time.size(), 24u) << time;  // 2026-12-16T17:30:01.123Z
    EXPECT_EQ(time[10], 'T');
    EXPECT_EQ(time[19], '.');
    EXPECT_EQ(time.back(), 'Z');
    // Only the time and text keys.
    EXPECT_EQ(text.size(), 2u);
    // A text that fills the whole 55-byte payload, with no zero byte, comes through whole.
    EXPECT_EQ(Json::parse(lines[2])["text"], std::string(55, 'x'));
}

// Bytes a terminal would act on: C0 controls, DEL and the C1 controls (U+0080..U+009F).
bool DrivesATerminal(const std::string& output, bool tabsAllowed) {
    for (std::size_t i = 0; i < output.size(); ++i) {
        const auto c = static_cast<unsigned char>(output[i]);
        const auto next = i + 1 < output.size() ? static_cast<unsigned char>(output[i + 1]) : 0;
        // C1 controls are found by their two-byte UTF-8 form, 0xC2 then 0x80..0x9F, so 0xC2 0xA0,
        // a no-break space, passes. Newline always passes; tab passes only when allowed, since
        // list separates its columns with one.
        if ((c < 0x20 && c != '\n' && !(tabsAllowed && c == '\t')) || c == 0x7F ||
            (c == 0xC2 && next >= 0x80 && next <= 0x9F)) {
            return true;
        }
    }
    return false;
}

// A controller's texts and serial number cannot retitle or clear the terminal, nor break
// list's columns: text output shows the controls as \xNN; JSON escapes them and keeps the text.
TEST_F(CommandLine, ControlCharactersFromTheDeviceReachNoTerminal) {
    // The serial holds a tab, an escape sequence and a BEL.
    auto controller = AttachModel(0xF00FE012, 0xAA, "RVK\t\x1B]0;owned\x07");
    const std::string title = "\x1B]0;owned\x07";
    const std::string clear = "\x1B[2J\x1B[H";
    const std::string c1 =
        "\xC2\x9B"
        "2J \x7F \xC2\x85 \xC2\xA0 \\x1b";  // CSI, DEL, NEL, NBSP

    const Outcome list = Run({"list"});
    // Only the column separator stays a real tab; the serial's tab, ESC and BEL appear as
    // lower-case \xNN.
    EXPECT_EQ(list.out, "virtual:1\tRVK\\x09\\x1b]0;owned\\x07\n");
    EXPECT_FALSE(DrivesATerminal(list.out, true));
    // Parsed from JSON, the serial comes back unchanged.
    EXPECT_EQ(Json::parse(Run({"list", "--json"}).out)[0]["serial"], "RVK\t\x1B]0;owned\x07");

    const Outcome log = Run({"log"}, Script(controller, {title, clear, c1}, true));
    EXPECT_EQ(log.status, 7);
    // C1 controls appear by their code point (\x9b, \x85), the no-break space passes as it is, and
    // the literal text "\x1b" that the device sent is printed unchanged.
    EXPECT_EQ(log.out,
              "USB: \\x1b]0;owned\\x07\n"
              "USB: \\x1b[2J\\x1b[H\n"
              "USB: \\x9b2J \\x7f \\x85 \xC2\xA0 \\x1b\n");
    EXPECT_FALSE(DrivesATerminal(log.out + log.err, false)) << log.err;

    // A fresh bus, since the previous script unplugged the controller.
    vc::InProcessBus::Reset();
    controller = AttachModel(0xF00FE012, 0xAA, "RVK\t\x1B]0;owned\x07");
    const Outcome json = Run({"log", "--json"}, Script(controller, {title, c1}, true));
    EXPECT_FALSE(DrivesATerminal(json.out, false)) << json.out;
    const auto lines = Lines(json.out);
    ASSERT_EQ(lines.size(), 3u) << json.out;
    EXPECT_EQ(Json::parse(lines[0])["serial"], "RVK\t\x1B]0;owned\x07");
    // Escaped in JSON, the control characters parse back exactly.
    EXPECT_EQ(Json::parse(lines[1])["text"], title);
    EXPECT_EQ(Json::parse(lines[2])["text"], c1);

    // What the user typed comes back in messages the same way.
    Attach();
    // An unknown --device name is echoed in the exit-3 message with its controls escaped.
    const Outcome typed = Run({"identify", "--device", clear});
    EXPECT_EQ(typed.status, 3);
    EXPECT_NE(typed.err.find("\\x1b[2J\\x1b[H"), std::string::npos) << typed.err;
    EXPECT_FALSE(DrivesATerminal(typed.err, false));
}

TEST_F(CommandLine, LogEndsOnAStopRequestWithTheControllerClosed) {
    auto controller = Attach();
    // Stops once two lines are on stdout, without unplugging: a stop request ends log with status
    // 0 and leaves the controller plugged but closed.
    const Outcome result = Run({"log", "--timestamps"}, Script(controller, {"a", "b"}, false, 2));
    EXPECT_EQ(result.status, 0) << result.err;
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 2u);
    // Local time with milliseconds and its offset, then the window's line.
    for (const auto& [line, text] :
         {std::pair{lines[0], "USB: a"}, std::pair{lines[1], "USB: b"}}) {
        ASSERT_GT(line.size(), 30u) << line;
        EXPECT_EQ(line[10], 'T');
        EXPECT_EQ(line[19], '.');
        // The window's line follows the first space after the timestamp.
        EXPECT_EQ(line.substr(line.find(' ') + 1), text);
    }
    EXPECT_EQ(controller->OpenFiles(), 0);
    EXPECT_TRUE(controller->Plugged());
}

TEST_F(CommandLine, MassStorageIsSentOnlyWhenTheAnnouncementAllowsIt) {
    struct Case {
        std::uint32_t code;
        std::uint8_t status;
        bool unplugs;
        int exit;
        bool sent;
        const char* says;
    };
    // Only a model whose row has the rule, with status 0xAA, gets the command: exit 0 when it
    // leaves, 5 when it is still attached after --timeout. A refusing status, or a model without
    // the rule, gives 6 and no frame beyond identify.
    const Case cases[] = {
        {0xF00FE012, 0xAA, true, 0, true, "The controller left"},
        {0xF00FE014, 0xAA, false, 5, true, "still attached after 200 ms"},
        {0xF00FE013, 0x55, true, 6, false, "refuses the mass-storage switch"},
        {0xF00FE00C, 0xAA, true, 6, false, "has no mass-storage switch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        vc::InProcessBus::Reset();
        vc::ControllerConfig config;
        config.announcementCode = c.code;
        config.status = c.status;
        // Whether the controller detaches itself when it receives the mass-storage command.
        config.unplugOnMassStorage = c.unplugs;
        auto controller = Attach(config);
        const Outcome result = Run({"mass-storage", "--timeout", "200"});
        EXPECT_EQ(result.status, c.exit);
        EXPECT_NE((result.out + result.err).find(c.says), std::string::npos)
            << result.out << result.err;
        std::vector<Chunk> frames{FrameOf(cmdIdentify)};
        if (c.sent) frames.push_back(FrameOf(cmdMassStorage));
        EXPECT_EQ(controller->HostFrames(), frames);
        // Anything reaches stdout only when the command was sent.
        if (!c.sent) {
            EXPECT_EQ(result.out, "");
        }
        EXPECT_EQ(controller->OpenFiles(), 0);
    }

    vc::InProcessBus::Reset();
    // A default controller allows the switch and leaves, giving one JSON object with sent and left
    // both true.
    Attach();
    const Outcome json = Run({"mass-storage", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(Json::parse(json.out), Json::parse(R"({"path":"virtual:1","serial":"RVK000001",
        "unique_id":"001F003A34314B0620383532","sent":true,"left":true})"));
}

}  // namespace
}  // namespace ravavu
