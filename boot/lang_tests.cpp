// The language test runner: the file is split into entries first, then each is evaluated through
// the session and its outcome compared as text.
#include "boot/lang_tests.h"

#include <cstdio>

#include "boot/session.h"
#include "runtime/error.h"

namespace zub::lang_tests {
namespace {

// The prelude's file name, which run_file looks for in the test file's own folder.
constexpr const char* kPrelude = "prelude.zub";

// Strips spaces, tabs and CRs from both ends; an empty or all-blank view gives an empty view, so "
// \r" becomes "".
std::string_view trim(std::string_view s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Checked on a trimmed line, so a mark counts as standing alone even after indentation; the caller
// then tells the kind by the third character.
bool starts_with_mark(std::string_view s) { return s.starts_with(";==") || s.starts_with(";!!"); }

// The code on one line in a report: the lines of a longer expression joined by single spaces.
std::string one_line(std::string_view code) {
    std::string shown;
    bool space = false;
    for (const char c : code) {
        // A line break, or a space or tab after one, folds into a single space, and a leading
        // break adds none: "a\n    b" gives "a b".
        if (c == '\n' || c == '\r' || ((c == ' ' || c == '\t') && space)) {
            if (!space && !shown.empty()) shown += ' ';
            space = true;
            continue;
        }
        space = c == ' ' || c == '\t';
        shown += c;
    }
    return std::string(trim(shown));
}

// Builds the same words an expectation writes after ";!!", for example "script no-value", so an
// error case compares as text.
std::string error_words(ErrorId id) {
    return std::string(error::category_word(error::category_of(id))) + " " + std::string(error::id_word(id));
}

}  // namespace

// Parens and brackets share one depth, so "(a]" counts as closed, and a stray closer never takes
// the depth below zero; inside braces only nested braces count.
bool leaves_open(std::string_view code) {
    int depth = 0, braces = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (braces > 0) {
            // The caret takes the next character with it, so "^}" does not close a braced string.
            if (c == '^') ++i;
            else if (c == '{') ++braces;
            else if (c == '}') --braces;
            continue;
        }
        switch (c) {
            case ';':
                while (i + 1 < code.size() && code[i + 1] != '\n') ++i;
                break;
            case '"':  // a quoted string (or a character's) ends on its own line
                // Stopping at the newline keeps an unterminated quote from hiding the lines after
                // it.
                for (++i; i < code.size() && code[i] != '"' && code[i] != '\n'; ++i)
                    if (code[i] == '^') ++i;
                break;
            case '{': braces = 1; break;
            case '[':
            case '(': ++depth; break;
            case ']':
            case ')':
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return depth > 0 || braces > 0;
}

// Line numbers are 1-based; `pending` gathers the current expression, and first and last hold the
// lines it spans.
std::vector<Entry> read_entries(std::string_view text) {
    std::vector<Entry> entries;
    std::string pending;
    int first = 0, last = 0, number = 0;
    // Flushes the pending code as set-up; does nothing when nothing is pending.
    const auto end_setup = [&] {
        if (!pending.empty()) entries.push_back({Entry::Kind::setup, pending, first, last, ""});
        pending.clear();
    };
    // The first line added sets `first`; later lines join with LF.
    const auto add = [&](std::string_view code) {
        if (pending.empty()) first = number;
        else pending += '\n';
        pending += code;
        last = number;
    };
    while (!text.empty()) {
        const size_t stop = text.find('\n');
        const std::string_view line = text.substr(0, stop);
        // A last line without LF is still read, and a trailing LF ends the loop with no extra
        // empty line.
        text = stop == std::string_view::npos ? std::string_view{} : text.substr(stop + 1);
        ++number;
        const std::string_view stripped = trim(line);
        // Worked out before this line is added, so whether the line continues the expression
        // depends only on the lines before it.
        const bool open = !pending.empty() && leaves_open(pending);
        if (starts_with_mark(stripped)) {
            const Entry::Kind kind = stripped[2] == '=' ? Entry::Kind::value : Entry::Kind::error;
            const std::string expected(trim(stripped.substr(3)));
            // Nothing pending means the expectation has no expression, which run_file reports as a
            // failure.
            if (pending.empty()) entries.push_back({Entry::Kind::stray, "", number, number, expected});
            else entries.push_back({kind, pending, first, number, expected});
            pending.clear();
            continue;
        }
        if (stripped.empty() || stripped[0] == ';') {
            // Blank and comment lines are kept only inside an open expression, as part of its
            // text.
            if (open) add(line);
            continue;
        }
        // For example, "x: 1" followed by "x + 1 ;== 2" gives a set-up entry, then a value case.
        if (!open) end_setup();
        // The last mark on the line counts; a ";==" anywhere wins over ";!!".
        const size_t value_mark = stripped.rfind(";==");
        const size_t error_mark = stripped.rfind(";!!");
        const size_t mark = value_mark != std::string_view::npos ? value_mark : error_mark;
        if (mark == std::string_view::npos) {
            // Inside an open expression the line keeps its indentation; a fresh line is trimmed.
            add(open ? line : stripped);
            continue;
        }
        // The code before the mark joins the pending lines, even when that code is empty.
        add(stripped.substr(0, mark));
        const Entry::Kind kind = mark == value_mark ? Entry::Kind::value : Entry::Kind::error;
        entries.push_back({kind, pending, first, number, std::string(trim(stripped.substr(mark + 3)))});
        pending.clear();
    }
    // At the end, an open expression is reported as unfinished, and a closed one becomes set-up.
    if (!pending.empty() && leaves_open(pending))
        entries.push_back({Entry::Kind::unfinished, pending, first, last, ""});
    else end_setup();
    return entries;
}

int run_file(const std::string& file) {
    std::string text;
    std::string reason;
    // An unreadable file counts as one failure and runs nothing.
    if (!session::read_file(file, text, reason)) {
        std::fprintf(stderr, "cannot read %s: %s\n", file.c_str(), reason.c_str());
        return 1;
    }
    int failures = 0, cases = 0;
    // The helpers a folder's files share, written once beside them.
    const size_t slash = file.rfind('/');
    // "tests/a.zub" gives "tests/prelude.zub"; with no slash the name stands alone.
    const std::string prelude = file.substr(0, slash == std::string::npos ? 0 : slash + 1) + kPrelude;
    std::string shared;
    // A missing prelude is skipped; one that raises counts as a failure, but the entries still
    // run.
    if (file != prelude && session::read_file(prelude, shared, reason)) {
        const session::Outcome outcome = session::evaluate(shared, false);
        if (!outcome.ok) {
            ++failures;
            std::printf("%s: raised %s\n", prelude.c_str(), outcome.text.c_str());
        }
    }
    for (const Entry& entry : read_entries(text)) {
        std::string failure;
        switch (entry.kind) {
            case Entry::Kind::stray: failure = "an expectation with no expression before it"; break;
            case Entry::Kind::unfinished: failure = "the expression is still open at the end of the file"; break;
            case Entry::Kind::setup: {
                const session::Outcome outcome = session::evaluate(entry.code, false);
                if (!outcome.ok) failure = "set-up raised " + outcome.text;
                break;
            }
            case Entry::Kind::value: {
                const session::Outcome outcome = session::evaluate(entry.code, false);
                if (!outcome.ok) failure = "raised " + outcome.text;
                else if (outcome.text != entry.expected) failure = "gave " + outcome.text;
                break;
            }
            case Entry::Kind::error: {
                const session::Outcome outcome = session::evaluate(entry.code, false);
                if (outcome.ok) failure = "gave " + outcome.text + " instead of an error";
                else if (error_words(outcome.error) != entry.expected)
                    failure = "raised " + error_words(outcome.error) + ": " + outcome.text;
                break;
            }
        }
        // Set-up entries are not counted as cases, but their failures still count.
        if (entry.kind != Entry::Kind::setup) ++cases;
        if (failure.empty()) continue;
        ++failures;
        const std::string from =
            entry.first_line != entry.line ? "(from line " + std::to_string(entry.first_line) + ") " : "";
        std::printf("%s:%d: %s%s\n    expected %s\n    %s\n", file.c_str(), entry.line, from.c_str(),
                    one_line(entry.code).c_str(), entry.expected.empty() ? "no error" : entry.expected.c_str(),
                    failure.c_str());
    }
    std::printf("%s: %d cases, %d failed\n", file.c_str(), cases, failures);
    return failures;
}

}  // namespace zub::lang_tests
