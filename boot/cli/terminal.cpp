// The console in a terminal. Lines come from standard input: through libedit (caret and word
// moves, history with Up, Down and reverse search, Tab completion by the console engine's
// zub-complete-ctx) when standard input and output are both a terminal, else as they are read.
// The lines entered at the editor are kept in a history file beside the console's configuration.
// Ctrl-C sets a flag that the next safe point serves by throwing the console's halt; a read waiting
// at the prompt serves it at once.
#include "boot/cli/terminal.h"

#include <fcntl.h>
#include <histedit.h>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "datatypes/exits.h"
#include "datatypes/lexer/lexer.h"
#include "datatypes/stack.h"
#include "datatypes/string.h"
#include "datatypes/words.h"
#include "environment/routines.h"
#include "evaluator/interp.h"
#include "evaluator/native_args.h"
#include "platform/os.h"
#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/handles.h"
#include "runtime/series.h"
#include "runtime/unicode.h"
#include "system/lazy_library.h"
#include "system/output.h"

namespace zub::terminal {
namespace {

// libedit, opened when the console starts at a terminal (system/lazy_library.h): a script, `-e`
// code or a pipe never loads it, nor the libraries it needs.
// clang-format off
#define ZUB_EDIT_FUNCTIONS(X)                                                                     \
    X(el_init) X(el_set) X(el_wset) X(el_source) X(el_wgets) X(el_reset) X(el_resize) X(el_wline) \
    X(el_cursor) X(el_deletestr) X(el_winsertstr) X(history_winit) X(history_w)
ZUB_LAZY_LIBRARY(g_edit, ZUB_SONAME_EDIT, "line editing", ZUB_EDIT_FUNCTIONS);
// clang-format on

constexpr size_t kHistoryLines = 1000;  // entries kept; the file is cut back when twice as long

const char* g_program = "";
int g_end_status = 0;                       // the status when asked again past the end of the input
volatile std::sig_atomic_t g_unserved = 0;  // Ctrl-C presses since the last one served
volatile std::sig_atomic_t g_resized = 0;   // the terminal's size changed
uint32_t g_served = 0;                      // presses served as halts
bool g_console = false;                     // start_console ran: Ctrl-C is ours

// ---- Ctrl-C -------------------------------------------------------------------------------------

int g_wake[2] = {-1, -1};  // a pipe the handler writes to, so that a wait that began just after
                           // the flag was read still ends

void on_interrupt(int) {
    // A third press while the first still waits: the program is stuck in a long native call.
    if (platform::g_interrupt) g_unserved = g_unserved + 1;
    if (g_unserved >= 2) {
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
    platform::g_interrupt = 1;
    collector::request_interrupt();
    const int saved = errno;
    if (g_wake[1] >= 0) (void)!::write(g_wake[1], "", 1);
    errno = saved;
}

void on_resize(int) { g_resized = 1; }

bool g_editing = false;  // the console's, and standard input and output are a terminal

// Serves a waiting Ctrl-C: the console's halt, thrown to the console's catch as `halt` throws it.
[[noreturn]] void halt() {
    platform::g_interrupt = 0;
    g_unserved = 0;
    ++g_served;
    exits::throw_value(words::global(symbol::make("halt-request")), words::global(symbol::make("console")));
}

// At a safe point: the halt's report starts on a line of its own, after the "^C" the terminal
// echoed.
void halt_running() {
    if (g_editing) std::fputs("\n", stdout);
    halt();
}

// ---- Reading bytes ------------------------------------------------------------------------------

// Where standard input is read. At a terminal, the terminal opened again without blocking: a
// Ctrl-C empties the terminal's input, and a read that a wait had let through would then block.
int g_input_fd = STDIN_FILENO;

// Waits until standard input has something to read (true) or an interrupt came (false, errno
// EINTR); false with another errno when the wait fails.
bool wait_for_input() {
    for (;;) {
        if (platform::g_interrupt) {
            errno = EINTR;
            return false;
        }
        pollfd waiting[2] = {{g_input_fd, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
        const int n = ::poll(waiting, g_wake[0] >= 0 ? 2 : 1, -1);
        if (n < 0) return false;
        if (waiting[1].revents & POLLIN) {
            char drained[64];
            while (::read(g_wake[0], drained, sizeof drained) > 0) {
            }
        }
        if (waiting[0].revents) return true;
    }
}

enum class Got { byte, end, interrupted, failed };

// One byte of standard input. poll is never restarted after a signal, so a Ctrl-C that arrives
// while it waits is seen at once (read itself is restarted).
Got read_byte(unsigned char& byte, EditLine* editor) {
    for (;;) {
        if (!wait_for_input()) {
            if (errno != EINTR) return Got::failed;
            if (platform::g_interrupt) return Got::interrupted;
            if (g_resized && editor) {
                g_resized = 0;
                el_resize(editor);
            }
            continue;
        }
        const ssize_t n = ::read(g_input_fd, &byte, 1);
        if (n == 1) return Got::byte;
        if (n == 0) return Got::end;
        if (errno != EINTR && errno != EAGAIN) return Got::failed;
    }
}

// ---- Text ---------------------------------------------------------------------------------------

std::string to_utf8(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text) {
        char bytes[4];
        out.append(bytes, unicode::encode_utf8(static_cast<uint32_t>(c), reinterpret_cast<std::byte*>(bytes)));
    }
    return out;
}

std::wstring to_wide(const std::byte* data, uint32_t size) {
    std::wstring out;
    for (uint32_t at = 0; at < size;) {
        const auto d = unicode::decode_utf8_char(data + at, size - at);
        out.push_back(static_cast<wchar_t>(d.cp < 0 ? 0xFFFD : d.cp));
        at += d.length;
    }
    return out;
}

// ---- History ------------------------------------------------------------------------------------

// The file is shared by every session of the user. Whatever it holds, start-up reads a bounded
// part of it: its tail, and of that the lines of a sensible length. Appends and the trim take the
// file's lock, so that no line another session appends while the trim reads and replaces the file
// is lost.
constexpr size_t kTailBytes = 1 << 20;  // read from the end of the file at start-up
constexpr size_t kLineBytes = 16384;    // a longer line is not loaded, nor written back by the trim
constexpr int kLockWaits = 500;         // tries, 10 ms apart, before another holder of the lock wins

struct HistoryFile {
    std::string path;     // empty: no file (no home folder)
    std::string last;     // the newest entry
    bool failed = false;  // reported once: not written again
    bool loaded = false;
};
HistoryFile g_file;

void history_failed(const char* what, const char* reason) {
    if (g_file.failed) return;
    g_file.failed = true;
    std::fprintf(stderr, "%s: cannot %s the history file %s: %s; the history is not kept\n", g_program, what,
                 g_file.path.c_str(), reason);
}

// $XDG_CONFIG_HOME/Zub-Console/, else ~/.config/Zub-Console/, as the console's configuration.
std::string history_path() {
    std::string folder;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') folder = config;
    else if (const char* home = std::getenv("HOME"); home && home[0]) folder = std::string(home) + "/.config";
    else return "";
    return folder + "/Zub-Console/cli-history";
}

// Makes the folders of the path that are missing.
bool make_folders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

void write_all(int fd, const std::string& text, bool& ok) {
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR) ok = false;
    }
}

// The history file opened with its lock held, and still the file the path names once the lock is
// granted (a trim in another session puts a new file in its place; a lock on the old one guards
// nothing). Opened without blocking, so that a FIFO cannot stop start-up, and refused unless it is
// a regular file. -1 with the reason in `reason`; ENOENT leaves it empty.
int open_locked(int flags, std::string& reason) {
    for (int opened_again = 0;; ++opened_again) {
        const int fd = ::open(g_file.path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno != ENOENT) reason = std::strerror(errno);
            return -1;
        }
        struct stat opened {};
        const bool known = ::fstat(fd, &opened) == 0;
        if (!known || !S_ISREG(opened.st_mode)) {
            reason = known ? "it is not a regular file" : std::strerror(errno);
            ::close(fd);
            return -1;
        }
        int tries = 0;
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || ++tries == kLockWaits) {
                reason = errno == EWOULDBLOCK ? "another program keeps it locked" : std::strerror(errno);
                ::close(fd);
                return -1;
            }
            const timespec pause{0, 10'000'000};
            ::nanosleep(&pause, nullptr);
        }
        struct stat named {};
        if (::stat(g_file.path.c_str(), &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            return fd;
        ::close(fd);
        if (opened_again == kLockWaits) {
            reason = "another program keeps replacing it";
            return -1;
        }
    }
}

// Up to kTailBytes from the end of the file, whose size goes to `size`; the line the start of
// that cut into is left out.
bool read_tail(int fd, std::string& text, size_t& size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    size = static_cast<size_t>(info.st_size);
    const size_t from = size > kTailBytes ? size - kTailBytes - 1 : 0;  // one byte before: a line end?
    text.resize(size - from);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + done, text.size() - done, static_cast<off_t>(from + done));
        if (n > 0) done += static_cast<size_t>(n);
        else if (n == 0) break;
        else if (errno != EINTR) return false;
    }
    text.resize(done);
    if (const size_t end = text.find('\n'); from > 0) text.erase(0, end == std::string::npos ? end : end + 1);
    return true;
}

// Replaces the file with the lines given, through a new file in the folder of the one the path
// leads to, put in its place: a history kept through a link stays a link. With the lock held.
bool write_back(int fd, const std::string& kept, std::string& reason) {
    char* resolved = ::realpath(g_file.path.c_str(), nullptr);
    if (!resolved) return reason = std::strerror(errno), false;
    const std::string target = resolved;
    std::free(resolved);
    std::string fresh = target + ".XXXXXX";
    const int out = ::mkostemp(fresh.data(), O_CLOEXEC);
    if (out < 0) return reason = std::strerror(errno), false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && ::fchmod(out, info.st_mode & 07777) == 0;
    write_all(out, kept, ok);
    const int error = errno;
    ok = ::close(out) == 0 && ok;
    if (ok && ::rename(fresh.c_str(), target.c_str()) == 0) return true;
    reason = std::strerror(ok ? errno : error);
    ::unlink(fresh.c_str());
    return false;
}

// The file's newest entries into the editor's history; a file grown past twice the bound, or past
// what start-up reads, is written again with them alone.
void load_history(HistoryW* history) {
    g_file.loaded = true;
    g_file.path = history_path();
    if (g_file.path.empty()) return;
    std::string text, reason;
    size_t size = 0;
    const int fd = open_locked(O_RDONLY, reason);
    if (fd < 0) {
        if (!reason.empty()) history_failed("read", reason.c_str());
        return;
    }
    if (!read_tail(fd, text, size)) {
        history_failed("read", std::strerror(errno));
        ::close(fd);
        return;
    }
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at && end - at <= kLineBytes) lines.emplace_back(text.data() + at, end - at);
        at = end + 1;
    }
    const size_t first = lines.size() > kHistoryLines ? lines.size() - kHistoryLines : 0;
    HistEventW event;
    for (size_t i = first; i < lines.size(); ++i) {
        const std::wstring wide =
            to_wide(reinterpret_cast<const std::byte*>(lines[i].data()), static_cast<uint32_t>(lines[i].size()));
        history_w(history, &event, H_ENTER, wide.c_str());
    }
    if (!lines.empty()) g_file.last = lines.back();
    // Cut back to the newest entries, within half of what start-up reads, so that the file has
    // room to grow before the next session cuts it again.
    if (size > kTailBytes || lines.size() > 2 * kHistoryLines) {
        size_t from = lines.size();
        for (size_t bytes = 0; from > first && bytes + lines[from - 1].size() < kTailBytes / 2;)
            bytes += lines[--from].size() + 1;
        std::string kept;
        for (size_t i = from; i < lines.size(); ++i) kept.append(lines[i]).push_back('\n');
        if (!write_back(fd, kept, reason)) history_failed("write", reason.c_str());
    }
    ::close(fd);
}

// Appends an entered line to the file at once, so that a session that ends abruptly keeps it.
void keep_line(const std::string& line) {
    if (g_file.path.empty() || g_file.failed || line == g_file.last) return;
    g_file.last = line;
    if (!make_folders(g_file.path)) return history_failed("write", std::strerror(errno));
    std::string reason;
    const int fd = open_locked(O_WRONLY | O_CREAT | O_APPEND, reason);
    if (fd < 0) return history_failed("write", reason.c_str());
    bool ok = true;
    write_all(fd, line + "\n", ok);
    const int error = errno;
    if (::close(fd) != 0 || !ok) history_failed("write", std::strerror(ok ? errno : error));
}

// ---- Completion ---------------------------------------------------------------------------------

uint32_t g_complete_slot = 0;  // zub-complete-ctx/complete-input, kept from the start

std::wstring wide_of(Cell text) {
    const unicode::Converted utf8 = unicode::string_to_utf8(text);
    return to_wide(utf8.data, utf8.size);
}

// What the console engine's completion answers for the line with the caret in it: the new line
// and caret, and the candidates to list when there are several. False when it has nothing (or
// fails: completion never breaks the prompt).
struct Completion {
    std::wstring line;
    size_t caret = 0;
    std::vector<std::wstring> candidates;
};

bool complete_line(const std::wstring& line, size_t caret, Completion& out) {
    const Cell* function = g_complete_slot ? handles::slot_at(g_complete_slot) : nullptr;
    if (!function) return false;
    const stack::Saved saved = stack::save();
    try {
        const std::string utf8 = to_utf8(line);
        Cell text = string::make(static_cast<uint32_t>(utf8.size()));
        string::append_utf8(cell::series_node(text), utf8);
        cell::set_series_index(text, static_cast<uint32_t>(caret));
        const Cell args[] = {text, cell::logic(true)};
        if (interp::call(*function, args, 2) != Status::normal) {
            stack::restore(saved);
            return false;
        }
        const Cell result = stack::top_cell();
        bool ok = cell::is(result, TypeId::block);
        const NodeId node = ok ? cell::series_node(result) : 0;
        const uint32_t from = ok ? cell::series_index(result) : 0;
        const uint32_t n = ok ? series::length(node) : 0;
        for (uint32_t i = from; ok && i < n; ++i) {
            Cell item = memory::buffer(node)->cells()[i];
            if (!cell::is(item, TypeId::string)) {
                ok = false;
            } else if (i == from) {
                out.caret = cell::series_index(item);
                cell::set_series_index(item, 0);
                out.line = wide_of(item);
            } else {
                out.candidates.push_back(wide_of(item));
            }
        }
        stack::restore(saved);
        return ok && n > from;
    } catch (const Thrown&) {
        stack::restore(saved);
        cycles::reset();
        return false;
    }
}

// The candidates in columns as wide as the terminal, below the line being edited.
void list_candidates(const std::vector<std::wstring>& candidates) {
    winsize size{};
    const size_t width = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    size_t widest = 1;
    for (const std::wstring& c : candidates) widest = std::max(widest, c.size() + 2);
    const size_t columns = std::max<size_t>(1, width / widest);
    const size_t rows = (candidates.size() + columns - 1) / columns;
    std::string out = "\n";
    for (size_t row = 0; row < rows; ++row) {
        for (size_t column = 0; column < columns; ++column) {
            const size_t i = column * rows + row;
            if (i >= candidates.size()) break;
            out += to_utf8(candidates[i]);
            if (column + 1 < columns && i + rows < candidates.size()) out.append(widest - candidates[i].size(), ' ');
        }
        out += "\n";
    }
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
}

// Tab: blank before the caret, a tab for indenting; else the console engine's completion.
unsigned char on_tab(EditLine* editor, int) {
    const LineInfoW* info = el_wline(editor);
    const std::wstring line(info->buffer, info->lastchar);
    const auto caret = static_cast<size_t>(info->cursor - info->buffer);
    if (std::all_of(line.begin(), line.begin() + static_cast<ptrdiff_t>(caret),
                    [](wchar_t c) { return c == L' ' || c == L'\t'; })) {
        el_winsertstr(editor, L"\t");
        return CC_REFRESH;
    }
    Completion completion;
    if (!complete_line(line, caret, completion)) return CC_REFRESH_BEEP;
    el_cursor(editor, static_cast<int>(line.size() - caret));
    el_wdeletestr(editor, static_cast<int>(line.size()));
    el_winsertstr(editor, completion.line.c_str());
    el_cursor(editor, static_cast<int>(completion.caret) - static_cast<int>(completion.line.size()));
    if (completion.candidates.size() < 2) return CC_REFRESH;
    list_candidates(completion.candidates);
    return CC_REDISPLAY;
}

// Esc, then Enter: the line is entered ending in its ESC, which the console engine drops with
// "(escape)", as the console window's Esc does. Esc alone cannot end the line at a terminal, which
// sends it first in the keys it encodes (the arrows, Home ...).
bool g_escaped = false;

unsigned char on_escape(EditLine*, int) {
    g_escaped = true;
    return CC_NEWLINE;
}

// ---- The line editor ----------------------------------------------------------------------------

EditLine* g_editor = nullptr;
HistoryW* g_history = nullptr;
std::wstring g_prompt;

wchar_t* prompt_of(EditLine*) { return g_prompt.data(); }

// libedit's reading of a character: UTF-8 decoded here, and a Ctrl-C seen while it waits ends
// the read as an error, after which the line is given up.
int read_char(EditLine* editor, wchar_t* out) {
    uint32_t cp = 0;
    int more = 0;
    for (;;) {
        unsigned char byte = 0;
        switch (read_byte(byte, editor)) {
            case Got::byte: break;
            case Got::end: *out = 0; return 0;
            default: *out = 0; return -1;
        }
        if (more == 0) {
            if (byte < 0x80) return *out = byte, 1;
            more = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
            if (more == 0) return *out = 0xFFFD, 1;
            cp = byte & (0x3F >> more);
        } else if ((byte & 0xC0) == 0x80) {
            cp = (cp << 6) | (byte & 0x3F);
            if (--more == 0) return *out = static_cast<wchar_t>(cp), 1;
        } else {
            return *out = 0xFFFD, 1;
        }
    }
}

EditLine* editor() {
    if (g_editor) return g_editor;
    // libedit draws characters through the C library's multibyte conversion: it must be UTF-8.
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    g_history = history_winit();
    HistEventW event;
    history_w(g_history, &event, H_SETSIZE, static_cast<int>(kHistoryLines));
    history_w(g_history, &event, H_SETUNIQUE, 1);
    load_history(g_history);
    g_editor = el_init(g_program, stdin, stdout, stderr);
    el_set(g_editor, EL_SIGNAL, 0);
    el_wset(g_editor, EL_EDITOR, L"emacs");
    el_wset(g_editor, EL_PROMPT, prompt_of);
    el_wset(g_editor, EL_HIST, history_w, g_history);
    el_wset(g_editor, EL_GETCFN, read_char);
    el_wset(g_editor, EL_ADDFN, L"zub-complete", L"Complete the word before the caret", on_tab);
    el_wset(g_editor, EL_ADDFN, L"zub-escape", L"Enter the line to be dropped", on_escape);
    // The keys terminals send beyond libedit's own table: Home, End, Delete, word moves with
    // Ctrl or Alt and the arrows, and Ctrl-R for the search back through the history.
    static const wchar_t* const kKeys[][2] = {
        {L"^I", L"zub-complete"},       {L"\\e^M", L"zub-escape"},           {L"\\e^J", L"zub-escape"},
        {L"^R", L"em-inc-search-prev"}, {L"^S", L"em-inc-search-next"},      {L"\\e[H", L"ed-move-to-beg"},
        {L"\\e[F", L"ed-move-to-end"},  {L"\\eOH", L"ed-move-to-beg"},       {L"\\eOF", L"ed-move-to-end"},
        {L"\\e[1~", L"ed-move-to-beg"}, {L"\\e[4~", L"ed-move-to-end"},      {L"\\e[7~", L"ed-move-to-beg"},
        {L"\\e[8~", L"ed-move-to-end"}, {L"\\e[3~", L"ed-delete-next-char"}, {L"\\e[1;5D", L"ed-prev-word"},
        {L"\\e[1;5C", L"em-next-word"}, {L"\\e[1;3D", L"ed-prev-word"},      {L"\\e[1;3C", L"em-next-word"},
        {L"\\e[5D", L"ed-prev-word"},   {L"\\e[5C", L"em-next-word"},
    };
    for (const auto& key : kKeys) el_wset(g_editor, EL_BIND, key[0], key[1], nullptr);
    el_source(g_editor, nullptr);  // the user's ~/.editrc, as other programs on libedit read it
    return g_editor;
}

// ---- Lines --------------------------------------------------------------------------------------

enum class Outcome { line, end, interrupted };

std::string g_input;       // read from a pipe or file and not yet taken
bool g_input_end = false;  // its end was reached
bool g_met_end = false;    // a line was asked for past the end of the input

// A line as it is read (not a terminal, or hidden input): up to its line feed, without it and a
// CR before it; the last line may have no line feed.
Outcome read_plain(std::string& line) {
    for (;;) {
        if (const size_t end = g_input.find('\n'); end != std::string::npos) {
            line.assign(g_input, 0, end);
            g_input.erase(0, end + 1);
            return Outcome::line;
        }
        if (g_input_end) {
            if (g_input.empty()) return Outcome::end;
            line = std::move(g_input);
            g_input.clear();
            return Outcome::line;
        }
        if (!wait_for_input()) {
            if (platform::g_interrupt) return Outcome::interrupted;
            if (errno != EINTR) g_input_end = true;
            continue;
        }
        char chunk[4096];
        const ssize_t n = ::read(g_input_fd, chunk, sizeof chunk);
        if (n > 0) g_input.append(chunk, static_cast<size_t>(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN)) g_input_end = true;
    }
}

// Hidden input at a terminal: echo off from before the prompt shows, on again however the read
// ends. False when standard input is no terminal.
bool echo_off(termios& saved) {
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return false;
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    return true;
}

Outcome read_edited(const std::string& prompt, std::string& line) {
    EditLine* const edit = editor();
    g_prompt = to_wide(reinterpret_cast<const std::byte*>(prompt.data()), static_cast<uint32_t>(prompt.size()));
    std::fflush(stdout);
    int count = 0;
    g_escaped = false;
    const wchar_t* text = el_wgets(edit, &count);
    if (platform::g_interrupt) {
        el_reset(edit);
        std::fputs("^C\n", stdout);
        return Outcome::interrupted;
    }
    if (!text || count <= 0) return Outcome::end;
    std::wstring wide(text, static_cast<size_t>(count));
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
    line = to_utf8(wide);
    if (g_escaped) {
        g_escaped = false;
        std::fputs("\n", stdout);  // the editor moved no further than the line's end
        line += '\x1b';            // dropped, so neither kept
        return Outcome::line;
    }
    if (std::any_of(wide.begin(), wide.end(), [](wchar_t c) { return c != L' ' && c != L'\t'; })) {
        HistEventW event;
        history_w(g_history, &event, H_ENTER, wide.c_str());
        keep_line(line);
    }
    return Outcome::line;
}

// One line of standard input after the question (none: no question): edited at a terminal (unless
// hidden), else as read. Ctrl-C halts the console's evaluation; without a console it reads as the
// end of the input.
Outcome read_line(Cell question, bool hide, std::string& line) {
    const bool asked = cell::is(question, TypeId::string);
    Outcome outcome;
    if (g_editing && !hide) {
        std::string prompt;
        if (asked) {
            const unicode::Converted utf8 = unicode::string_to_utf8(question);
            prompt.assign(reinterpret_cast<const char*>(utf8.data), utf8.size);
        }
        outcome = read_edited(prompt, line);
    } else {
        termios saved{};
        const bool quiet = hide && echo_off(saved);
        if (asked && !output::write_string(STDOUT_FILENO, question, false)) output::end_for_stdout(errno);
        std::fflush(stdout);
        outcome = read_plain(line);
        if (quiet) {
            ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
            std::fputs("\n", stdout);  // the line end the terminal did not echo
        }
    }
    if (outcome == Outcome::interrupted) {
        if (g_console) halt();
        platform::g_interrupt = 0;  // not ours to serve: the line reads as the end
        outcome = Outcome::end;
    }
    if (outcome == Outcome::end) {
        g_met_end = true;
        // At a terminal the prompt's line is ended, as the shell ends it.
        if (g_editing || ::isatty(STDIN_FILENO)) std::fputs("\n", stdout);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return outcome;
}

// The line as a new string, kept in a rooted slot while it is filled.
void set_text(stack::Rooted& text, const std::string& line) {
    text.cell() = string::make(static_cast<uint32_t>(line.size()));
    string::append_utf8(cell::series_node(text.cell()), line);
}

// ask: the console's line reader on standard input. The end of the input reads as "quit", as
// closing the console's window does, so a loop that asks comes to an end; asked again after that
// (a command left open takes the "quit" in as one more line), the program ends there, as quit ends
// it. At a terminal the end (Ctrl-D) ends the prompt's line first. Ctrl-C halts.
bool g_ended = false;  // ask met the end of the input (and read it as "quit")

Status ask(const int32_t* r) {
    const native_args::Args<native_args::Plain::routine> args(r);
    std::string line;
    if (read_line(args[0], cell::truthy(args[1]), line) == Outcome::end) {
        if (g_ended) {
            std::fflush(stdout);
            std::exit(g_end_status);
        }
        g_ended = true;
        line = "quit";
    }
    stack::Rooted text(cell::none());
    set_text(text, line);
    return args.done(text.cell());
}

// input: the next line with no prompt, and none at the end of the input, however often it is
// asked: a filter reads to the end with `while [line: input] [...]` and tells a "quit" line from it.
Status input(const int32_t* r) {
    const native_args::Args<native_args::Plain::routine> args(r);
    std::string line;
    stack::Rooted text(cell::none());
    if (read_line(cell::none(), false, line) == Outcome::line) set_text(text, line);
    return args.done(text.cell());
}

// input-ended?: whether ask or input has met the end of the input, so that a caller that cannot
// take "quit" for an answer (the debugger's prompt) need not ask past it.
Status input_ended(const int32_t* r) {
    const native_args::Args<native_args::Plain::routine> args(r);
    return args.done(cell::logic(g_met_end));
}

// The value of a piece of source, kept in a value slot; 0 when evaluating it fails. May collect.
uint32_t slot_of(std::string_view source) {
    const stack::Saved saved = stack::save();
    try {
        const NodeId code =
            lexer::load(reinterpret_cast<const std::byte*>(source.data()), static_cast<uint32_t>(source.size()));
        stack::push(cell::series(TypeId::block, code));
        if (interp::eval(stack::top_cell(), true) != Status::normal) {
            stack::restore(saved);
            return 0;
        }
        const uint32_t slot = handles::slot_store(stack::top_cell());
        stack::restore(saved);
        return slot;
    } catch (const Thrown&) {
        stack::restore(saved);
        cycles::reset();
        return 0;
    }
}

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

void define_ask(const char* program, int end_status) {
    g_program = program;
    g_end_status = end_status;
    routines::define(
        "ask", "\"Prompts for a line of input\" question [string!] /hide \"Input is not shown\" return: [string!]",
        ask);
    routines::define("input", "\"Reads a line of standard input; NONE at its end\" return: [string! none!]", input);
    routines::define("input-ended?", "\"Whether ask or input has met the end of the input\" return: [logic!]",
                     input_ended);
}

void route_interrupts() {
    const sigset_t set = interrupt_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void release_interrupts() {
    const sigset_t set = interrupt_set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void start_console() {
    g_console = true;
    // The editor only where Ctrl-C is ours: a default one would leave the terminal in its mode.
    g_editing = ::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO);
    if (g_editing && !lazy_library::load(g_edit)) {
        std::fprintf(stderr, "%s: lines are read unedited: %s\n", g_program, g_edit.failure.c_str());
        g_editing = false;
    }
    g_complete_slot = slot_of(":zub-complete-ctx/complete-input");
    collector::set_interrupt_handler(halt_running);
    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
    if (const char* name = ::isatty(STDIN_FILENO) ? ::ttyname(STDIN_FILENO) : nullptr) {
        const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) g_input_fd = fd;
    }
    // Restarted: output and file calls go on after a press; the waits that must end poll.
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = on_resize;
    sigaction(SIGWINCH, &action, nullptr);
    release_interrupts();
}

uint32_t interrupts() { return g_served; }

}  // namespace zub::terminal
