/*
 * Holds the command line's table and builds every text that comes from it. Each option is one
 * static row. Command rows and AllOptions() point at those rows, and each option's apply function
 * checks its value and writes it into Options. Commands() is built once, on its first call, and
 * the lookups return pointers into it that stay valid for the program's life. Usage texts, the
 * roff synopsis and the bash completion script are all built by walking the same rows, so their
 * order follows the table's order.
 */
#include "Commands.h"

#include <algorithm>
#include <cctype>

namespace ravavu::cli {

namespace {

// The name in Synopsis, ProgramSynopsis and ManualSynopsis. GeneralUsage and BashCompletion spell
// it out in their own literals.
constexpr const char* kProgram = "ravavu-cli";

// Each --device appends, so repeated values are kept in the order given, duplicates included; an
// absent or empty value is refused.
std::string AddDevice(Options& options, const std::string* value) {
    if (value == nullptr || value->empty()) return "--device needs a value";
    options.devices.push_back(*value);
    return {};
}

// At most 7 digits, so stol cannot overflow. A non-digit value such as "+5" or "1e3" becomes 0,
// which the range check rejects with the value quoted. On any error timeoutMs keeps its previous
// value.
std::string SetTimeout(Options& options, const std::string* value) {
    if (value == nullptr) return "--timeout needs a value";
    const bool digits =
        !value->empty() && value->size() <= 7 &&
        std::all_of(value->begin(), value->end(), [](unsigned char c) { return std::isdigit(c); });
    const long ms = digits ? std::stol(*value) : 0;
    if (ms < 1 || ms > 3600000) {
        return "--timeout takes milliseconds, 1 to 3600000, not '" + *value + "'";
    }
    options.timeoutMs = static_cast<int>(ms);
    return {};
}

// At most 6 digits keeps the value within 999999 and within int. "0", "" and "-3" all give 0 and
// the error.
std::string SetCount(Options& options, const std::string* value) {
    if (value == nullptr) return "--count needs a value";
    const bool digits =
        !value->empty() && value->size() <= 6 &&
        std::all_of(value->begin(), value->end(), [](unsigned char c) { return std::isdigit(c); });
    options.count = digits ? std::stoi(*value) : 0;
    if (options.count < 1) return "--count takes a number, 1 to 999999, not '" + *value + "'";
    return {};
}

// Flag appliers ignore the value pointer and cannot fail.
std::string SetAll(Options& options, const std::string*) {
    options.all = true;
    return {};
}

std::string SetTimestamps(Options& options, const std::string*) {
    options.timestamps = true;
    return {};
}

std::string SetJson(Options& options, const std::string*) {
    options.json = true;
    return {};
}

std::string SetHelp(Options& options, const std::string*) {
    options.help = true;
    return {};
}

// --version is handled before any command; as a row it only describes itself.
std::string SetNothing(Options&, const std::string*) { return {}; }

// The embedded newlines become continuation lines that OptionLines indents under the first line.
constexpr const char* kDeviceHelp =
    "the controller with serial number X, path X or unique ID X (24 hex\n"
    "digits); without it, the first controller. identify, mass-storage:\n"
    "repeated, each controller named, at once, one record each in the order\n"
    "named (as --all)";
// Placed inside words="..." in the completion script, so bash runs `list` when completing. Errors
// are discarded, and tabs turn into newlines so that both paths and serial numbers are offered.
constexpr const char* kDeviceWords = "$(ravavu-cli list 2>/dev/null | tr '\\t' '\\n')";
// Two rows share one name and differ only in repeatable. log takes kDevice; identify and
// mass-storage take kDevices, which the synopses mark "]...". AllOptions() lists only kDevices, so
// --help and the completion show a single --device.
const OptionInfo kDevice{"--device", "X", kDeviceHelp, AddDevice, kDeviceWords};
const OptionInfo kDevices{"--device", "X", kDeviceHelp, AddDevice, kDeviceWords, true};
// With no completion words, the completion script offers nothing for the milliseconds.
const OptionInfo kTimeout{"--timeout", "MS", "how long to wait for an answer (default 2000)",
                          SetTimeout, nullptr};
const OptionInfo kAll{"--all", nullptr,
                      "identify, mass-storage: every controller at once, one record each in\n"
                      "list order",
                      SetAll, nullptr};
const OptionInfo kCount{"--count", "N", "watch: stop once N controllers were identified", SetCount,
                        nullptr};
const OptionInfo kTimestamps{"--timestamps", nullptr,
                             "log, watch: each line starts with the local time", SetTimestamps,
                             nullptr};
const OptionInfo kJson{"--json", nullptr, "JSON output (log, watch: JSON Lines)", SetJson, nullptr};
const OptionInfo kHelp{"--help", nullptr,
                       "what the program, or one command, does and takes (also -h)", SetHelp,
                       nullptr};
// --version is dealt with before any command, so its apply changes nothing.
const OptionInfo kVersion{"--version", nullptr, "the version", SetNothing, nullptr};

// Appended to the end of GeneralUsage() only; a single command's usage omits it.
constexpr const char* kExitStatus =
    "Exit status: 0 done; 1 the output could not be written; 2 usage error or --device\n"
    "matches more than one controller; 3 no controller; 4 a controller could not be opened;\n"
    "5 no answer within the time-out, or after mass-storage the controller is still on the\n"
    "bus; 6 the controller refuses the mass-storage switch; 7 the controller was lost during\n"
    "log; 8 the mass-storage command could not be written. With --all or several --device:\n"
    "0 when every controller succeeded, else that of the first that did not.\n"
    "Ctrl+C, SIGTERM and SIGHUP close the controller, then end the program by that signal.\n"
    "Data goes to standard output, messages to standard error.\n";

// Option text as the option list shows it: the continuation lines under the first.
std::string OptionLines(const OptionInfo& option) {
    // The option's name, plus its argument when it takes one, e.g. "--timeout MS".
    std::string head = std::string(option.name) + (option.argument ? " " : "") +
                       (option.argument ? option.argument : "");
    // Pads the head to 15 characters after the two-space indent, so the help starts at column 17.
    // "--device X" (10 characters) gets 5 spaces; a head of 13 or more characters gets only 2,
    // pushing its help further right.
    std::string text = "  " + head + std::string(head.size() < 13 ? 15 - head.size() : 2, ' ');
    for (const char* c = option.help; *c != '\0'; ++c) {
        text += *c;
        // Each newline inside the help is followed by 17 spaces, so the continuation lines align
        // under the first line's text.
        if (*c == '\n') text += std::string(17, ' ');
    }
    return text + "\n";
}

// Every hyphen becomes roff's "\-", so "--device" comes out as "\-\-device" and prints as real
// minus signs.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '-') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// A function-local static, so it is built once and its construction is thread-safe. Row order is
// the order of --help, the manual and the completion's case arms; each row's option list is in
// synopsis order.
const std::vector<CommandInfo>& Commands() {
    static const std::vector<CommandInfo> commands = {
        {"list",
         nullptr,
         "every controller, in the order Connect tries them (opens none)",
         "Lists every controller, in the order Connect tries them, one a line: its path and its\n"
         "serial number, separated by a tab. Opens none. --json: one array of\n"
         "{\"path\", \"serial\"}.\n",
         {&kJson},
         RunList},
        {"identify",
         nullptr,
         "open a controller, ask it to identify itself, print its model and ID",
         "Opens the controller, sends it the identify command and waits for its announcement.\n"
         "Prints the window's two texts, one a line: the model (\"Connected Ravko ...\") and\n"
         "\"Unique ID: \" with the 24 hex digits of the ID. --json: one object with path, serial,\n"
         "code, label, model, unique_id and mass_storage (true: the controller allows the switch;\n"
         "false: it refuses it; null: the model has no such switch).\n",
         {&kDevices, &kAll, &kTimeout, &kJson},
         RunIdentify},
        {"log",
         nullptr,
         "connect, then print the controller's messages until Ctrl+C",
         "Connects as the window's Connect button does, then prints each text the controller\n"
         "sends as it arrives, as the window's log line (\"USB: \" and the text), until Ctrl+C,\n"
         "SIGTERM or SIGHUP (the program then ends by that signal) or until the controller is\n"
         "lost (7). --timestamps: each line starts with the local time (ISO 8601, milliseconds).\n"
         "--json: JSON Lines, the announcement and then one {\"time\", \"text\"} per text, the\n"
         "time in UTC (RFC 3339, milliseconds). --timeout applies to --device with a unique ID.\n",
         {&kDevice, &kTimeout, &kTimestamps, &kJson},
         RunLog},
        {"mass-storage",
         nullptr,
         "switch the controller to USB mass-storage mode, if it allows it",
         "Identifies the controller and, only when its announcement allows the switch, sends\n"
         "the mass-storage command, then waits up to the time-out for the controller to leave.\n"
         "A controller that does not allow the switch gets nothing: exit status 6. One still on\n"
         "the bus after the time-out: exit status 5. One whose write fails: exit status 8.\n"
         "--json: one object with path, serial, unique_id, sent and left.\n",
         {&kDevices, &kAll, &kTimeout, &kJson},
         RunMassStorage},
        {"watch",
         nullptr,
         "every controller present and arriving: identify each, print its messages",
         "Opens every controller present and every one that arrives, each on its own: asks it\n"
         "to identify itself and prints its messages, until Ctrl+C, SIGTERM or SIGHUP (the\n"
         "program then ends by that signal) or until --count controllers were identified (0).\n"
         "One record a line, each starting with the controller's unique ID (its path until it\n"
         "is identified): \"arrived SERIAL\", \"identified Connected Ravko ...\", its texts\n"
         "(\"USB: ...\"), \"failed: ...\" (it could not be opened, or did not announce itself\n"
         "within --timeout; reported once, tried again when it next arrives) and \"left\".\n"
         "--json: JSON Lines, one object per event with \"event\", \"path\" and, once known,\n"
         "\"unique_id\"; --timestamps adds \"time\" (UTC, RFC 3339). See ravavu-cli(1).\n",
         {&kTimeout, &kCount, &kTimestamps, &kJson},
         RunWatch},
        {"help",
         "[COMMAND]",
         "this text, or what COMMAND does and takes",
         "Prints what the program does, or with a command what that command does and takes.\n",
         {},
         RunHelp},
    };
    return commands;
}

// The rows that take an argument (--device, --timeout, --count) become the completion's value
// cases; --help and --version come last in the listing.
const std::vector<const OptionInfo*>& AllOptions() {
    static const std::vector<const OptionInfo*> options = {
        &kDevices, &kAll, &kTimeout, &kCount, &kTimestamps, &kJson, &kHelp, &kVersion};
    return options;
}

const OptionInfo& HelpOption() { return kHelp; }
const OptionInfo& VersionOption() { return kVersion; }

// An exact, case-sensitive match on the name; an unknown name gives nullptr.
const CommandInfo* FindCommand(const std::string& name) {
    for (const auto& command : Commands()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

// --help and -h are accepted for every command even though no row lists kHelp. Any other option
// must be in this command's own list, so an option another command takes, such as --count for
// identify, gives nullptr.
const OptionInfo* FindOption(const CommandInfo& command, const std::string& name) {
    if (name == kHelp.name || name == "-h") return &kHelp;
    for (const OptionInfo* option : command.options) {
        if (name == option->name) return option;
    }
    return nullptr;
}

// For identify this gives "ravavu-cli identify [--device X]... [--all] [--timeout MS] [--json]".
std::string Synopsis(const CommandInfo& command) {
    std::string text = std::string(kProgram) + " " + command.name;
    if (command.operand) text += std::string(" ") + command.operand;
    for (const OptionInfo* option : command.options) {
        text += std::string(" [") + option->name;
        if (option->argument) text += std::string(" ") + option->argument;
        text += option->repeatable ? "]..." : "]";
    }
    return text;
}

std::string ProgramSynopsis() {
    return std::string(kProgram) + " [" + kHelp.name + " [COMMAND] | " + kVersion.name + "]";
}

// Command names are padded like option heads: "mass-storage" (12 characters) gets 3 spaces, so
// every summary starts at column 17.
std::string GeneralUsage() {
    std::string text = "Usage: ravavu-cli COMMAND [OPTIONS]\n       " + ProgramSynopsis() +
                       "\n\nThe Ravko LED controllers (USB 0483:5750) from a terminal or a "
                       "script.\n\nCommands:\n";
    for (const auto& command : Commands()) {
        const std::string name = command.name;
        text += "  " + name + std::string(name.size() < 13 ? 15 - name.size() : 2, ' ') +
                command.summary + "\n";
    }
    text += "\nOptions:\n";
    for (const OptionInfo* option : AllOptions()) text += OptionLines(*option);
    return text + "\n" + kExitStatus;
}

// --help is added last, since no command row lists it.
std::string CommandUsage(const CommandInfo& command) {
    std::string text = "Usage: " + Synopsis(command) + "\n\n" + command.help + "\nOptions:\n";
    for (const OptionInfo* option : command.options) text += OptionLines(*option);
    return text + OptionLines(kHelp);
}

// Each command is one bold line followed by its bracketed options and a .br; the program-level
// line with --help and --version comes last.
std::string ManualSynopsis() {
    std::string text;
    for (const auto& command : Commands()) {
        text += ".B " + Roff(std::string(kProgram) + " " + command.name) + "\n";
        // "[COMMAND]" as ".RI [ COMMAND ]": brackets roman, the name italic.
        if (command.operand) {
            const std::string operand = command.operand;
            // Drops the first and last character of the operand, its brackets: "[COMMAND]" gives
            // "COMMAND", and the brackets are written separately in roman.
            text += ".RI [ " + operand.substr(1, operand.size() - 2) + " ]\n";
        }
        for (const OptionInfo* option : command.options) {
            // "\&": no sentence ends at the dots, so roff adds no second space after them.
            const std::string close = option->repeatable ? " ]...\\&\n" : " ]\n";
            if (option->argument) {
                // .RB alternates roman and bold, giving "[" roman and the name bold. On the next
                // line .IR sets the argument in italic and the closing bracket in roman.
                text += ".RB [ " + Roff(option->name) + "\n.IR " + option->argument + close;
            } else {
                text += ".RB [ " + Roff(option->name) + close;
            }
        }
        text += ".br\n";
    }
    // Produces "ravavu-cli [--help [COMMAND] | --version]", with "| " in roman between the two
    // bold options.
    return text + ".B " + Roff(kProgram) + "\n.RB [ " + Roff(kHelp.name) +
           "\n.RI [ COMMAND ]\n.RB \"| \" " + Roff(kVersion.name) + " ]\n";
}

// Each name is followed by a space. At the first word the script offers every command plus --help
// and --version. After help or --help it offers the command names, with the trailing space cut
// off. Otherwise it looks at the previous word: a value-taking option gets its words or nothing,
// and any other word offers the command's options plus --help. -h is never offered.
std::string BashCompletion() {
    std::string names;
    for (const auto& command : Commands()) names += std::string(command.name) + " ";
    std::string text =
        "# bash completion for ravavu-cli, made from the program's command table\n"
        "_ravavu_cli() {\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} words\n"
        "    if [[ $COMP_CWORD -eq 1 ]]; then\n"
        "        words=\"" +
        names + kHelp.name + " " + kVersion.name +
        "\"\n"
        "    elif [[ $COMP_CWORD -eq 2 && ( $prev == help || $prev == --help ) ]]; then\n"
        "        words=\"" +
        names.substr(0, names.size() - 1) +
        "\"\n"
        "    else\n"
        "        case $prev in\n";
    // Flags take no value, so they need no case arm for the previous word.
    for (const OptionInfo* option : AllOptions()) {
        if (option->argument == nullptr) continue;
        text += std::string("            ") + option->name + ") ";
        text += option->completionWords
                    ? std::string("words=\"") + option->completionWords + "\" ;;\n"
                    : std::string("return ;;\n");
    }
    text +=
        "            *)\n"
        "                case ${COMP_WORDS[1]} in\n";
    // Chooses options by the command word, COMP_WORDS[1]; an unknown command gets no suggestions.
    for (const auto& command : Commands()) {
        text += std::string("                    ") + command.name + ") words=\"";
        for (const OptionInfo* option : command.options) text += std::string(option->name) + " ";
        text += std::string(kHelp.name) + "\" ;;\n";
    }
    return text +
           "                    *) return ;;\n"
           "                esac ;;\n"
           "        esac\n"
           "    fi\n"
           "    mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n"
           "}\n"
           "complete -F _ravavu_cli ravavu-cli\n";
}

}  // namespace ravavu::cli
