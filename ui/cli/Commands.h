// The command line's one table of commands and options. Dispatch, parsing, --help and `help`,
// the manual page's synopsis and the bash completion are all made from it: a new command is a
// row in Commands() with its run function, a new option a row in Options() named by the
// commands that take it. Pure data and text; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Cli.h"

namespace ravavu::cli {

struct CommandInfo;

// What the command line asked for, once parsed.
struct Options {
    const CommandInfo* command = nullptr;
    std::vector<std::string> operands;  // only `help` takes one
    std::vector<std::string> devices;   // --device, in the order given
    int timeoutMs = kDefaultTimeoutMs;
    bool timestamps = false;
    bool json = false;
    bool help = false;
    bool all = false;  // identify, mass-storage: every controller
    int count = 0;     // watch: stop after this many identified; 0: no limit
};

struct OptionInfo {
    const char* name;      // "--device"
    const char* argument;  // "X" for an option with a value, else null
    const char* help;      // one or more lines for the option list, without indentation
    // Takes the value (null for a flag); returns the problem, empty when the value is good.
    std::string (*apply)(Options& options, const std::string* value);
    // bash: the words to offer as the option's value, or null when nothing can be offered.
    const char* completionWords;
    // May be given more than once, each value kept: "[--device X]..." in the synopsis.
    bool repeatable = false;
};

struct CommandInfo {
    const char* name;
    const char* operand;                     // "[COMMAND]" for a command with an operand, else null
    const char* summary;                     // the general usage's line
    const char* help;                        // what `help NAME` says below the synopsis
    std::vector<const OptionInfo*> options;  // in synopsis order; --help goes without saying
    int (*run)(const Options& options, const Environment& env);
};

// Every command, in the order --help and the manual page list them.
const std::vector<CommandInfo>& Commands();
// Every option, in the order --help lists them; --help and --version come last.
const std::vector<const OptionInfo*>& AllOptions();
// The options that stand for a command: --help [COMMAND] and --version.
const OptionInfo& HelpOption();
const OptionInfo& VersionOption();

const CommandInfo* FindCommand(const std::string& name);
const OptionInfo* FindOption(const CommandInfo& command, const std::string& name);

// "ravavu-cli identify [--device X]... [--timeout MS] [--json]"
std::string Synopsis(const CommandInfo& command);
// "ravavu-cli [--help [COMMAND] | --version]"
std::string ProgramSynopsis();
// What --help prints: every command and option, the exit statuses.
std::string GeneralUsage();
// What `help NAME` and `NAME --help` print.
std::string CommandUsage(const CommandInfo& command);

// The manual page's SYNOPSIS lines (roff, without the .SH line).
std::string ManualSynopsis();
// The whole bash completion script.
std::string BashCompletion();

// The command runners, defined beside each command's code.
int RunList(const Options& options, const Environment& env);
int RunIdentify(const Options& options, const Environment& env);
int RunLog(const Options& options, const Environment& env);
int RunMassStorage(const Options& options, const Environment& env);
int RunHelp(const Options& options, const Environment& env);
int RunWatch(const Options& options, const Environment& env);

}  // namespace ravavu::cli
