// The catalogue's tables, derived from errors.def, and the provisional error slot.
#include "runtime/error.h"

#include <array>

namespace zub::error {
namespace {

// Each table expands errors.def with only one of the two macros defined to emit, so the id tables
// hold one entry per ZUB_ERROR in catalogue order and an ErrorId indexes them all alike, while the
// category tables are indexed by ErrorCategory.
constexpr ErrorCategory kCategoryOf[] = {
#define ZUB_ERROR_CATEGORY(name, word, text)
#define ZUB_ERROR(category, name, word, tmpl) ErrorCategory::category,
#include "runtime/errors.def"
};
constexpr std::string_view kIdWords[] = {
#define ZUB_ERROR_CATEGORY(name, word, text)
#define ZUB_ERROR(category, name, word, tmpl) word,
#include "runtime/errors.def"
};
constexpr std::string_view kTemplates[] = {
#define ZUB_ERROR_CATEGORY(name, word, text)
#define ZUB_ERROR(category, name, word, tmpl) tmpl,
#include "runtime/errors.def"
};
constexpr std::string_view kCategoryWords[] = {
#define ZUB_ERROR_CATEGORY(name, word, text) word,
#define ZUB_ERROR(category, name, word, tmpl)
#include "runtime/errors.def"
};
constexpr std::string_view kCategoryTexts[] = {
#define ZUB_ERROR_CATEGORY(name, word, text) text,
#define ZUB_ERROR(category, name, word, tmpl)
#include "runtime/errors.def"
};
constexpr size_t kIdCount = std::size(kCategoryOf);
// These counts must change with errors.def, or the build stops here.
static_assert(kIdCount == 141, "the catalogue has 141 ids");
static_assert(std::size(kCategoryWords) == 10, "the catalogue has 10 categories");

// Position of each id among the ids of its category.
constexpr auto kPositions = [] {
    // Each id's position counts the earlier ids of its category: with ids of categories A, B, A,
    // the positions are 0, 0, 1.
    std::array<uint8_t, kIdCount> positions{};
    std::array<uint8_t, std::size(kCategoryWords)> seen{};
    for (size_t i = 0; i < kIdCount; ++i) positions[i] = seen[static_cast<size_t>(kCategoryOf[i])]++;
    return positions;
}();

Pending g_pending{};
const Cell* g_near_source = nullptr;
CallCapture g_capture = nullptr;
Prepare g_prepare = nullptr;

// Fills the whole pending slot anew, so nothing from an earlier error survives. Arguments past
// `count` become none. The near value is the given one, else the registered near source, else
// unset. The prepare hook runs before any field is written and the capture hook after all are.
void record(ErrorId id, int count, const Cell* args, const Cell* near = nullptr) {
    if (g_prepare) g_prepare();
    g_pending.id = id;
    g_pending.arg_count = count;
    for (int i = 0; i < 3; ++i) g_pending.args[i] = i < count ? args[i] : cell::none();
    g_pending.near = near ? *near : g_near_source ? *g_near_source : cell::unset();
    g_pending.value = cell::none();
    g_pending.where = 0;
    g_pending.in_library = false;
    g_pending.trace_count = 0;
    g_pending.trace_functions = 0;
    g_pending.trace_noted = 0;
    g_pending.trace_library = 0;
    g_pending.trace_system = 0;
    if (g_capture) g_capture(g_pending);
}

// The thrown type follows in_library, which record sets false, so it differs only if the pending
// slot is changed between record and the throw.
[[noreturn]] void throw_pending() {
    if (g_pending.in_library) throw LibraryThrown{{ThrownCode::error}};
    throw Thrown{ThrownCode::error};
}

[[noreturn]] void raise(ErrorId id, int count, const Cell* args) {
    record(id, count, args);
    throw_pending();
}

}  // namespace

ErrorCategory category_of(ErrorId id) { return kCategoryOf[static_cast<size_t>(id)]; }
// The category times 100 plus the position: the sixth id of category 3 gives 305.
int code_of(ErrorId id) { return static_cast<int>(category_of(id)) * 100 + kPositions[static_cast<size_t>(id)]; }
std::string_view id_word(ErrorId id) { return kIdWords[static_cast<size_t>(id)]; }
std::string_view message_template(ErrorId id) { return kTemplates[static_cast<size_t>(id)]; }
std::string_view category_word(ErrorCategory c) { return kCategoryWords[static_cast<size_t>(c)]; }
std::string_view category_text(ErrorCategory c) { return kCategoryTexts[static_cast<size_t>(c)]; }

// Records like fire but returns, leaving the error pending.
void note(ErrorId id, int count, const Cell* args) { record(id, count, args); }

const Pending& pending() { return g_pending; }
Pending& pending_slot() { return g_pending; }
// Back to a default Pending, unlike record, which writes none and unset values.
void clear_pending() { g_pending = Pending{}; }

void fire(ErrorId id) { raise(id, 0, nullptr); }
void fire(ErrorId id, const Cell& a1) { raise(id, 1, &a1); }
void fire(ErrorId id, const Cell& a1, const Cell& a2) {
    const Cell args[] = {a1, a2};
    raise(id, 2, args);
}
void fire(ErrorId id, const Cell& a1, const Cell& a2, const Cell& a3) {
    const Cell args[] = {a1, a2, a3};
    raise(id, 3, args);
}

void fire_near(const Cell& near, ErrorId id, const Cell* args, int count) {
    // record would copy the near value after overwriting the slot it may point to.
    const Cell kept = near;  // it may be the pending near that record rewrites
    record(id, count, args, &kept);
    throw_pending();
}

void note_in(const Cell& near, uint32_t where, ErrorId id, const Cell* args, int count) {
    const Cell kept = near;
    record(id, count, args, &kept);
    // Set after record, which zeroes where.
    g_pending.where = where;
}

void fire_in(const Cell& near, uint32_t where, ErrorId id, const Cell* args, int count) {
    note_in(near, where, id, args, count);
    throw_pending();
}

void fire_value(const Cell& error_value, ErrorId id, const Cell* args, int count) {
    const Cell value = error_value;  // it may live in the pending slot that record rewrites
    record(id, count, args);
    // Set after record, which writes none here.
    g_pending.value = value;
    throw_pending();
}

// Only the pointer is kept; each later record reads the cell it points to at that moment.
void set_near_source(const Cell* position) { g_near_source = position; }
void set_call_capture(CallCapture capture) { g_capture = capture; }
void set_prepare(Prepare prepare) { g_prepare = prepare; }

}  // namespace zub::error
