// The command line both programs share: code given with -e, a language test file (--test), or the
// console engine in terminal mode (a script with its options and arguments, then or instead the
// read-eval-print loop on stdin). Evaluation runs on the evaluator's thread with its large stack;
// an uncaught error ends the process with status 254 (1 for the preprocessor's), a halt of code
// given with -e with "(halted)" and status 1, output that cannot be written with status 1, a
// command line it cannot read (an unknown option) with status 2, and a script halted by Ctrl-C
// with status 130. The terminal's side (ask, line editing, Ctrl-C) is
// boot/cli/terminal.cpp.
#include "boot/cli/cli.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "boot/cli/terminal.h"
#include "boot/lang_tests.h"
#include "boot/session.h"
#include "datatypes/stack.h"
#include "datatypes/string.h"
#include "environment/routines.h"
#include "environment/system_routines.h"
#include "evaluator/native_args.h"
#include "runtime/depth.h"
#include "system/output.h"

namespace {

using namespace zub;

struct Options {
    enum class Mode { console, code, test } mode = Mode::console;
    std::string text;  // the code, or the test file's name
    std::vector<std::string> args;
    const char* program = "";
    const boot::Extension* extension = nullptr;
};

// The console's width and height in characters: COLUMNS and LINES when set, else the terminal's
// size when standard output is one, else 80 by 25.
std::string console_size() {
    int columns = 0, rows = 0;
    if (winsize size{}; isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0)
        columns = size.ws_col, rows = size.ws_row;
    const auto from_env = [](const char* name, int& value) {
        if (const char* text = std::getenv(name)) {
            char* end = nullptr;
            const long number = std::strtol(text, &end, 10);
            if (end != text && *end == '\0' && number > 0 && number < 100000) value = static_cast<int>(number);
        }
    };
    from_env("COLUMNS", columns);
    from_env("LINES", rows);
    return std::to_string(columns > 0 ? columns : 80) + "x" + std::to_string(rows > 0 ? rows : 25);
}

// The position of the script the console will run among the arguments: the first after the
// leading options ("--" ends them); their count when there is none.
size_t script_position(const Options& options) {
    size_t i = 0;
    while (i < options.args.size() && options.args[i].starts_with("--") && (i == 0 || options.args[i - 1] != "--")) ++i;
    return i;
}

// Whether the console runs a script with no loop after it (no --catch among the options).
bool script_alone(const Options& options) {
    const size_t script = script_position(options);
    if (script >= options.args.size()) return false;
    for (size_t i = 0; i < script; ++i)
        if (options.args[i] == "--catch") return false;
    return true;
}

// Named but unreadable, the script is said so and the program ends with status 1 before anything
// runs.
bool script_readable(const Options& options) {
    const size_t i = script_position(options);
    if (i >= options.args.size()) return true;
    std::string text, reason;
    if (session::read_file(options.args[i], text, reason)) return true;
    std::fprintf(stderr, "%s: cannot read %s: %s\n", options.program, options.args[i].c_str(), reason.c_str());
    return false;
}

// The status an uncaught error ends the program with, its report on stderr: 1 for the
// preprocessor's (a script whose directives failed, as one that cannot be read), else 254.
int failed(const session::Outcome& outcome) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", outcome.text.c_str());
    return outcome.directive ? 1 : 254;
}

// The console engine in terminal mode: the script named on the command line, then (with --catch,
// or without a script) the read-eval-print loop, which ends when the input does. The launch
// answers with the status the script's fate gives (0 when it ran through, 1 when it was halted,
// 254 when it failed or was no Zub program).
int console(const Options& options) {
    if (!script_readable(options)) return 1;
    const std::string setup = "system/console/size: " + console_size();
    session::Outcome outcome = session::evaluate(setup, false, false);
    const boot::Extension* extension = options.extension;
    // In a window Ctrl-C in the terminal keeps its default: it ends the program.
    if (extension && extension->console_windowed &&
        session::evaluate(extension->console_windowed, false, true).text == "true")
        terminal::release_interrupts();
    else terminal::start_console();
    const char* launch = extension && extension->console_launch ? extension->console_launch : "system/console/launch";
    if (outcome.ok) outcome = session::evaluate(launch, false, true);
    if (!outcome.ok) return failed(outcome);
    std::fflush(stdout);
    // The read-eval-print loop does not come back here: a script halted by Ctrl-C did.
    if (terminal::interrupts() > 0) return 130;
    const int status = std::atoi(outcome.text.c_str());
    return status > 0 && status < 256 ? status : 0;
}

int run_options(void* arg) {
    const Options& options = *static_cast<const Options*>(arg);
    boot::start(options.extension);
    output::install_stdout();  // print and prin reach standard output through it
    // Asked past the end of its input, a script or code running alone did not run through.
    terminal::define_ask(options.program, options.mode != Options::Mode::console || script_alone(options) ? 1 : 0);
    if (options.mode == Options::Mode::console) return console(options);
    // Code given on the command line and test files run with no console.
    (void)session::evaluate("system/console: none", false, false);
    if (options.mode == Options::Mode::test) return lang_tests::run_file(options.text) == 0 ? 0 : 1;
    const session::Outcome outcome = session::evaluate(options.text, false, false, true);
    // halt stops the code as it stops a script run alone: said on its own, and it did not run
    // through.
    if (outcome.halted) {
        std::fputs("(halted)\n", stdout);
        std::fflush(stdout);
        return 1;
    }
    if (!outcome.ok) return failed(outcome);
    std::fflush(stdout);
    return 0;
}

// The usage text: the first line alone as the hint after a bad command line, all of it for --help.
void usage(std::FILE* to, const char* program, bool windowed, bool whole) {
    std::fprintf(to,
                 "usage: %s %s[--catch] [--] [script.zub [args...]] | -e code | --test file.zub | --version | --help\n",
                 program, windowed ? "[--cli] " : "");
    if (!whole) return;
    std::fprintf(to,
                 "Runs the script in its own folder with its arguments, then, with --catch or without a script,\n"
                 "reads commands at the console's prompt.\n"
                 "  --catch         start the prompt after the script, also when it fails\n"
                 "  --              the next argument is the script, whatever its name\n"
                 "  -e code         evaluate the code and end\n"
                 "  --test file     run a language test file\n"
                 "  --version       print the version and end\n"
                 "  --help          print this text and end\n");
    if (windowed)
        std::fprintf(to, "  --cli           (first) stay in the terminal instead of opening the console window\n");
}

int bad_usage(const char* program, bool windowed, const std::string& complaint) {
    std::fprintf(stderr, "%s: %s\n", program, complaint.c_str());
    usage(stderr, program, windowed, false);
    return 2;
}

// --version: one line from the build record, read from the core alone (no window opens for it).
// Its date is the one `about` prints: the revision's when it is known, else the configuration's.
int run_version(void* arg) {
    boot::start(nullptr);
    output::install_stdout();
    const std::string code = std::string("build: system/build print rejoin [\"") + static_cast<const char*>(arg) +
                             "\" { } system/version { } system/platform { } build/config/target"
                             " {, built } either build/git [build/git/date] [build/date]"
                             " {, revision } copy/part form build/git/commit 12]";
    const session::Outcome outcome = session::evaluate(code, false, false);
    if (!outcome.ok) std::fprintf(stderr, "%s\n", outcome.text.c_str());
    return outcome.ok ? 0 : 254;
}

// Results, prompts and test reports go through C stdio: text it could not write is lost too.
int flushed(int status) {
    const bool done = std::fflush(stdout) == 0;
    if (!done || std::ferror(stdout)) output::end_for_stdout(done ? EIO : errno);
    return status;
}

}  // namespace

namespace zub::cli {

int run(int argc, char** argv, const char* program, const boot::Extension* extension) {
    Options options;
    options.program = program;
    options.extension = extension;
    const bool windowed = extension && extension->console_launch;
    // The leading options; the console reads --catch and the script again from the arguments.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-e" || arg == "--test") {
            if (i + 1 >= argc) return bad_usage(program, windowed, arg + " needs an argument");
            options.mode = arg == "-e" ? Options::Mode::code : Options::Mode::test;
            options.text = argv[i + 1];
            for (i += 2; i < argc; ++i) options.args.emplace_back(argv[i]);
            break;
        }
        if (arg == "-h" || arg == "--help") {
            usage(stdout, program, windowed, true);
            return flushed(0);
        }
        if (arg == "--version") return flushed(depth::run_on_evaluator_thread(run_version, const_cast<char*>(program)));
        if (arg == "--" || arg == "-" || !arg.starts_with("-")) break;
        if (arg != "--catch") return bad_usage(program, windowed, "unknown option " + arg);
    }
    if (options.mode == Options::Mode::console)
        for (int i = 1; i < argc; ++i) options.args.emplace_back(argv[i]);
    routines::set_command_line(std::vector<std::string>(argv, argv + argc));
    if (options.mode == Options::Mode::console) terminal::route_interrupts();
    return flushed(depth::run_on_evaluator_thread(run_options, &options));
}

}  // namespace zub::cli
