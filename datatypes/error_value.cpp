// error!: making errors from catalogue ids, codes and specs, turning the pending error into a
// value, forming the "*** " text, and the actions error! does not take from object!. Categories
// and ids are looked up in the live catalogue (system/catalog/errors) when the environment has
// built one, else in the catalogue the runtime carries, whose templates are lexed on demand.
#include "datatypes/error_value.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/evaluation.h"
#include "datatypes/exits.h"
#include "datatypes/function.h"
#include "datatypes/lexer/lexer.h"
#include "datatypes/mold.h"
#include "datatypes/object.h"
#include "datatypes/registry.h"
#include "datatypes/stack.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "runtime/collector.h"
#include "runtime/cycles.h"
#include "runtime/memory.h"
#include "runtime/series.h"
#include "runtime/source_lines.h"
#include "runtime/type_traits.h"

namespace zub {

namespace error_value {
namespace {

constexpr uint32_t kUnbound = 0xFFFFFFFF;
constexpr int kCategories = 10;
// One per line of the catalogue.
constexpr int kIds = 0
#define ZUB_ERROR_CATEGORY(name, word, text)
#define ZUB_ERROR(category, name, word, tmpl) +1
#include "runtime/errors.def"
    ;
constexpr int kNoId = -1;
constexpr int32_t kArgumentLimit = 80;  // characters of one argument in a message
constexpr int32_t kNearLimit = 40;      // characters of the near line
constexpr int32_t kFilesLimit = 240;    // of the files line: a file's name cut short names no file
constexpr uint32_t kStackCapacity = 20;

constexpr words::Word kFieldWords[kFields] = {
    words::Word::code, words::Word::type, words::Word::id,    words::Word::arg1,  words::Word::arg2,
    words::Word::arg3, words::Word::near, words::Word::where, words::Word::stack, words::Word::files,
};

NodeId g_proto = 0;  // the standard error prototype's context
symbol::Id g_category_symbols[kCategories];
symbol::Id g_id_symbols[kIds];
// The catalogue id at each category and position, or kNoId.
std::array<std::array<int16_t, 100>, kCategories> g_by_code;

// Words that name calls and catalogue entries in an error: their names matter, not a binding.
Cell unbound_word(symbol::Id s) { return cell::make(TypeId::word, 0, s, kUnbound); }
bool same_symbol(symbol::Id a, symbol::Id b) { return symbol::resolve(a) == symbol::resolve(b); }

void put(const Cell& error, uint32_t index, Cell value) {
    if (index < context::word_count(error.w1)) *context::value_at(error.w1, index) = value;
}

// ---- The live catalogue and system settings ------------------------------------------------------

Cell global_value(words::Word w) {
    const int32_t index = context::find_word(context::global(), words::id(w), true);
    return index < 0 ? cell::none() : *context::value_at(context::global(), static_cast<uint32_t>(index));
}

Cell field_of(const Cell& object, words::Word w) {
    if (!object::is_object(cell::type(object))) return cell::none();
    return object::select_word(object, words::id(w));
}

// system/catalog/errors, or none until the environment has made it.
Cell live_catalog() {
    const Cell errors =
        field_of(field_of(global_value(words::Word::system), words::Word::catalog), words::Word::errors);
    return cell::is(errors, TypeId::object) ? errors : cell::none();
}

Cell state_setting(words::Word w) {
    return field_of(field_of(global_value(words::Word::system), words::Word::state), w);
}

// The category object at a position of the live catalogue, or none.
Cell live_category(const Cell& live, int category) {
    if (category < 0 || static_cast<uint32_t>(category) >= context::word_count(live.w1)) return cell::none();
    const Cell c = *context::value_at(live.w1, static_cast<uint32_t>(category));
    return cell::is(c, TypeId::object) ? c : cell::none();
}

// ---- Categories and ids by word and by code --------------------------------------------------------

int category_position(const Cell& live, symbol::Id s) {
    if (cell::is(live, TypeId::object)) {
        const int32_t index = object::find_word(live, s);
        return index >= 0 && cell::is(live_category(live, index), TypeId::object) ? index : kNoId;
    }
    for (int c = 0; c < kCategories; ++c)
        if (same_symbol(g_category_symbols[c], s)) return c;
    return kNoId;
}

// The position of an id among its category's ids.
int id_position(const Cell& live, int category, symbol::Id s) {
    if (cell::is(live, TypeId::object)) {
        const Cell c = live_category(live, category);
        if (!cell::is(c, TypeId::object)) return kNoId;
        const int32_t index = object::find_word(c, s);
        return index >= 2 ? index - 2 : kNoId;
    }
    for (int p = 0; p < 100 && g_by_code[category][p] != kNoId; ++p)
        if (same_symbol(g_id_symbols[g_by_code[category][p]], s)) return p;
    return kNoId;
}

// The words a code names; false when the catalogue has no such category or id.
bool words_of_code(const Cell& live, int category, int position, symbol::Id& type, symbol::Id& id) {
    if (category < 0 || category >= 100 || position < 0) return false;
    if (cell::is(live, TypeId::object)) {
        const Cell c = live_category(live, category);
        if (!cell::is(c, TypeId::object) || context::word_count(c.w1) < static_cast<uint32_t>(position) + 3)
            return false;
        type = context::word_at(live.w1, static_cast<uint32_t>(category)).w2;
        id = context::word_at(c.w1, static_cast<uint32_t>(position) + 2).w2;
        return true;
    }
    if (category >= kCategories || g_by_code[category][position] == kNoId) return false;
    type = g_category_symbols[category];
    id = g_id_symbols[g_by_code[category][position]];
    return true;
}

// ---- Making ------------------------------------------------------------------------------------

// A new error with every field none, pushed on the stack. May collect.
// An error context's mark (its buffer spare) once the runtime gave the error its arguments: their
// nones are values, not arguments left out.
constexpr uint32_t kArgumentsGiven = 1;

Cell* push_fresh() {
    const NodeId context = object::copy_context(g_proto);
    Cell* slot = stack::push(cell::make(TypeId::error, context, object::kErrorClass, 0));
    context::owner_of(context) = *slot;
    return slot;
}

void set_identity(const Cell& error, int code, symbol::Id type, symbol::Id id) {
    put(error, kCode, cell::integer(code));
    put(error, kType, unbound_word(type));
    put(error, kId, unbound_word(id));
}

Cell near_now() {
    const Cell& position = evaluation::position();
    return cell::is(position, TypeId::unset) ? cell::none() : position;
}

// How many of the pending error's calls, outermost first, stand outside the program's code: the
// calls of system functions that the console or the library made to run it (launch, try-do,
// do-file), up to the first call of a function of the program's own or one its code made, and
// the natives those made up to the do that ran the program's code. When no call says where the
// program's code begins (an error a handler's guard reported, nothing having unwound), it begins
// after the last do that called a function.
uint32_t outside_calls(const error::Pending& p) {
    const symbol::Id do_word = symbol::resolve(symbol::make("do"));
    uint32_t outside = 0, through_do = 0, after_do = 0;
    for (uint32_t i = p.trace_count; i-- > 0;) {
        if (!(p.trace_functions >> i & 1)) {  // a native's call tells nothing of who made it
            if (symbol::resolve(p.trace[i]) != do_word) continue;
            through_do = p.trace_count - i;
            if (i > 0 && (p.trace_functions >> (i - 1) & 1)) after_do = through_do;
            continue;
        }
        const bool by_program = (p.trace_noted >> i & 1) && !(p.trace_library >> i & 1);
        if (!(p.trace_system >> i & 1) || by_program) return outside ? std::max(outside, through_do) : 0;
        outside = p.trace_count - i;
    }
    return after_do ? after_do : outside;
}

// The call words of the pending error, outermost first, at the stack-trace level: 1 keeps the
// calls of functions, 2 and above every call; those outside the program's code left out. The
// block keeps the place each call was made at, where that is known (source_lines). May collect.
Cell stack_block(const error::Pending& p) {
    const Cell setting = state_setting(words::Word::stack_trace);
    const int32_t level =
        cell::is(setting, TypeId::integer) && cell::as_integer(setting) > 0 ? cell::as_integer(setting) : 1;
    Cell* list = block::push_new(kStackCapacity);
    source_lines::Place places[error::kTraceDepth];
    uint32_t count = 0;
    bool placed = false;
    for (uint32_t i = p.trace_count - outside_calls(p); i-- > 0;) {
        if (level < 2 && !(p.trace_functions >> i & 1)) continue;
        block::append(cell::series_node(*list), unbound_word(p.trace[i]));
        places[count++] = p.trace_sites[i];
        placed |= p.trace_sites[i].line != 0;
    }
    if (placed) source_lines::record(cell::series_node(*list), places, count);
    const Cell result = *list;
    stack::pop(1);
    return result;
}

// A copy of system/state/source-files when it holds any, else none. May collect.
Cell source_files() {
    const Cell files = state_setting(words::Word::source_files);
    if (!cell::is(files, TypeId::block) || block::length(files) == 0) return cell::none();
    return block::clone(files, false, false);
}

// Where, stack and files of an error raised now, unless it has them already. May collect.
void complete_trace(const Cell& error, const error::Pending& p) {
    if (cell::is(field(error, kWhere), TypeId::none) && p.where) put(error, kWhere, unbound_word(p.where));
    const Cell stack = field(error, kStack);
    if (cell::is(stack, TypeId::none) || cell::is(stack, TypeId::integer)) {
        const Cell calls = stack_block(p);
        put(error, kStack, calls);
        const Cell files = source_files();
        put(error, kFiles, files);
    }
}

[[noreturn]] void fire_spec_field(words::Word w) { error::fire(ErrorId::invalid_spec_field, words::global(w)); }

// The category and id of a made error, checked against the catalogue; sets the code.
void check_identity(const Cell& error) {
    const Cell live = live_catalog();
    const Cell type = field(error, kType);
    const int category = cell::is(type, TypeId::word) ? category_position(live, type.w2) : kNoId;
    if (category == kNoId) fire_spec_field(words::Word::type);
    const Cell id = field(error, kId);
    const int position = cell::is(id, TypeId::word) ? id_position(live, category, id.w2) : kNoId;
    if (position == kNoId) fire_spec_field(words::Word::id);
    put(error, kCode, cell::integer(category * 100 + position));
}

// ---- Forming -----------------------------------------------------------------------------------

// What forming needs of the catalogue for one error.
struct Message {
    Cell type_text;                 // the category's text from the live catalogue, or none
    std::string_view builtin_text;  // the built-in category text, when type_text is none
    Cell entry;                     // string!, block! or word!; none when the catalogue lacks it
    bool syntax;                    // arguments are formed, not molded
    Cell missing;                   // the type or id word that was not found
};

// The built-in template of a catalogue id, lexed into a value. May collect.
Cell builtin_entry(int id) {
    const std::string_view source = error::message_template(static_cast<ErrorId>(id));
    const NodeId values =
        lexer::load(reinterpret_cast<const std::byte*>(source.data()), static_cast<uint32_t>(source.size()));
    return series::length(values) ? memory::buffer(values)->cells()[0] : cell::none();
}

bool is_entry(const Cell& value) {
    return cell::is(value, TypeId::string) || cell::is(value, TypeId::block) || cell::is(value, TypeId::word);
}

// Finds the error's category and id. May collect (the built-in template is lexed).
Message find_message(const Cell& live, const Cell& type, const Cell& id) {
    Message m{cell::none(), {}, cell::none(), false, cell::none()};
    const bool words = cell::is(type, TypeId::word) && cell::is(id, TypeId::word);
    if (!cell::is(type, TypeId::word)) {
        m.missing = type;
        return m;
    }
    const int category = category_position(live, type.w2);
    if (category == kNoId) {
        m.missing = type;
        return m;
    }
    m.syntax = same_symbol(type.w2, g_category_symbols[static_cast<int>(ErrorCategory::syntax)]);
    const int position = words ? id_position(live, category, id.w2) : kNoId;
    if (position == kNoId) {
        m.missing = id;
        return m;
    }
    if (cell::is(live, TypeId::object)) {
        const Cell c = live_category(live, category);
        m.type_text = field_of(c, words::Word::type);
        m.entry = *context::value_at(c.w1, static_cast<uint32_t>(position) + 2);
        if (!cell::is(m.type_text, TypeId::string)) m.type_text = cell::none();
    } else {
        m.builtin_text = error::category_text(static_cast<ErrorCategory>(category));
        m.entry = builtin_entry(g_by_code[category][position]);
    }
    if (!is_entry(m.entry)) {
        m.entry = cell::none();
        m.missing = id;
    }
    return m;
}

Cell out_cell(NodeId out) { return cell::series(TypeId::string, out); }

int32_t emit_string(NodeId out, const Cell& text, int32_t limit) {
    return limit - static_cast<int32_t>(string::concatenate(out_cell(out), text, -1, string::Concat::append));
}

// Writes a value cut to `cut` characters: formed, or molded (flat, only as asked).
int32_t emit_cut(NodeId out, const Cell& value, bool formed, bool only, int32_t cut, int32_t limit) {
    const uint32_t start = series::length(out);
    const ActionTable& row = registry::actions(cell::type(value));
    if (formed) (void)row.form(value, out, cut);
    else (void)row.mold(value, out, MoldFlags{only, false, true, 0}, cut);
    if (series::length(out) > start + static_cast<uint32_t>(cut))
        string::truncate(out, start + static_cast<uint32_t>(cut));
    return limit - static_cast<int32_t>(series::length(out) - start);
}

// The value of the error field a template word names; the word itself when there is no such field.
Cell template_field(const Cell& error, const Cell& word) {
    const int32_t index = object::find_word(error, word.w2);
    if (index < 0) return word;
    return *context::value_at(error.w1, static_cast<uint32_t>(index));
}

// Whether the template names argument fields and every one it names is none: an error made
// without its arguments, whose message would read as a row of nones. An error the runtime raised
// with its arguments (none > none) names them, nones included.
bool arguments_missing(const Cell& error, const Cell& entry) {
    if (memory::buffer(error.w1)->spare == kArgumentsGiven) return false;
    bool named = false;
    const NodeId node = cell::series_node(entry);
    for (uint32_t i = block::head_index(entry); i < series::length(node); ++i) {
        const Cell item = block::abs_at(entry, i);
        if (!cell::is(item, TypeId::word) && !cell::is(item, TypeId::get_word)) continue;
        const symbol::Id word = symbol::resolve(item.w2);
        for (int k = 0; k < 3; ++k) {
            if (word != symbol::resolve(words::id(kFieldWords[kArg1 + k]))) continue;
            named = true;
            if (!cell::is(field(error, kArg1 + k), TypeId::none)) return false;
        }
    }
    return named;
}

int32_t emit_template(const Cell& error, const Cell& entry, bool syntax, NodeId out, int32_t limit) {
    if (arguments_missing(error, entry)) {
        limit = emit_cut(out, field(error, kId), true, false, kArgumentLimit, limit);
        return mold::emit(out, " (an error made without its arguments)", limit);
    }
    const NodeId node = cell::series_node(entry);
    bool first = true;
    for (uint32_t i = block::head_index(entry); i < series::length(node) && limit > 0; ++i) {
        const Cell item = block::abs_at(entry, i);
        if (!first) limit = mold::emit(out, " ", limit);
        first = false;
        if (cell::is(item, TypeId::string)) {
            limit = emit_string(out, item, limit);
        } else if (cell::is(item, TypeId::word) || cell::is(item, TypeId::get_word)) {
            limit = emit_cut(out, template_field(error, item), syntax, false, kArgumentLimit, limit);
        } else {
            limit = emit_cut(out, item, true, false, kArgumentLimit, limit);
        }
    }
    return limit;
}

int32_t emit_message(const Cell& error, Cell entry, bool syntax, NodeId out, int32_t limit) {
    if (cell::is(entry, TypeId::word)) entry = template_field(error, entry);
    if (cell::is(entry, TypeId::string)) return emit_string(out, entry, limit);
    if (cell::is(entry, TypeId::block)) return emit_template(error, entry, syntax, out, limit);
    return emit_cut(out, entry, true, false, kArgumentLimit, limit);
}

// The same error shown as internal invalid-error naming what the catalogue lacks.
Cell invalid_error(const Cell& error, const Cell& missing) {
    stack::Rooted kept(error);
    const Cell shown = create(ErrorId::invalid_error, &missing, 1);
    for (const uint32_t i : {kNear, kWhere, kStack, kFiles}) put(shown, i, field(kept.cell(), i));
    return shown;
}

}  // namespace

void init() {
    collector::Guard guard;  // the prototype is held only in a local until it is a root
    for (int c = 0; c < kCategories; ++c)
        g_category_symbols[c] = symbol::make(error::category_word(static_cast<ErrorCategory>(c)));
    for (auto& row : g_by_code) row.fill(kNoId);
    for (int i = 0; i < kIds; ++i) {
        const auto id = static_cast<ErrorId>(i);
        g_id_symbols[i] = symbol::make(error::id_word(id));
        const int code = error::code_of(id);
        g_by_code[code / 100][code % 100] = static_cast<int16_t>(i);
    }
    const NodeId proto = object::make_context(kFields);
    for (const words::Word w : kFieldWords) {
        const uint32_t index = context::find_or_add_word(proto, words::id(w));
        *context::value_at(proto, index) = cell::none();
    }
    context::owner_of(proto) = cell::make(TypeId::error, proto, object::kErrorClass, 0);
    g_proto = proto;
    collector::add_root(&g_proto);
    error::set_near_source(&evaluation::position());
}

Cell field(const Cell& error, uint32_t index) {
    if (index >= context::word_count(error.w1)) return cell::none();
    return *context::value_at(error.w1, index);
}

Cell create(ErrorId id, const Cell* args, int count) {
    Cell values[3];
    for (int i = 0; i < 3; ++i) values[i] = i < count ? args[i] : cell::none();  // args may lie in a series
    stack::Rooted a1(values[0]), a2(values[1]), a3(values[2]);
    Cell* slot = push_fresh();
    const auto i = static_cast<size_t>(id);
    set_identity(*slot, error::code_of(id), g_category_symbols[static_cast<int>(error::category_of(id))],
                 g_id_symbols[i]);
    put(*slot, kArg1, a1.cell());
    put(*slot, kArg1 + 1, a2.cell());
    put(*slot, kArg1 + 2, a3.cell());
    put(*slot, kNear, near_now());
    if (count > 0) memory::buffer(slot->w1)->spare = kArgumentsGiven;
    return *slot;
}

Cell from_pending() {
    const error::Pending& p = error::pending();
    if (cell::is(p.value, TypeId::error)) {
        stack::Rooted kept(p.value);
        complete_trace(kept.cell(), p);
        return kept.cell();
    }
    stack::Rooted error(create(p.id, p.args, p.arg_count));
    // A position in code, or the source text the lexer refused.
    const bool kept = type_group::in(type_group::block_like, cell::type(p.near)) || cell::is(p.near, TypeId::string);
    put(error.cell(), kNear, kept ? p.near : cell::none());
    complete_trace(error.cell(), p);
    return error.cell();
}

void report_at_call(const Cell& near, const stack::Frame* call) {
    error::Pending& p = error::pending_slot();
    const Cell position = near;  // it may be the pending near itself
    stack::capture_calls_below(p, call + 1);
    // The source text the lexer refused, or a dialect's block of the program's, is near enough.
    const bool own = cell::is(p.near, TypeId::string) ||
                     (type_group::in(type_group::block_like, cell::type(p.near)) && !function::is_library_code(p.near));
    if (!own) p.near = position;
    p.in_library = false;
    if (cell::is(p.value, TypeId::error) && function::is_library_code(field(p.value, kNear))) {
        put(p.value, kNear, position);
        put(p.value, kWhere, p.where ? unbound_word(p.where) : cell::none());
        put(p.value, kStack, cell::none());  // the calls a library guard kept are the library's
    }
}

Cell make(Cell spec) {
    stack::Rooted kept(spec);
    const Cell live = live_catalog();
    switch (cell::type(spec)) {
        case TypeId::integer: {
            const int32_t code = cell::as_integer(spec);
            symbol::Id type = 0, id = 0;
            if (code < 0 || !words_of_code(live, code / 100, code % 100, type, id))
                error::fire(ErrorId::out_of_range, spec);
            stack::Rooted error(*push_fresh());
            set_identity(error.cell(), code, type, id);
            put(error.cell(), kNear, near_now());
            return error.cell();
        }
        case TypeId::string: return create(ErrorId::message, &spec, 1);
        case TypeId::block: break;
        default: error::fire(ErrorId::bad_make_arg, cell::datatype_of(TypeId::error), spec);
    }
    const uint32_t length = block::length(spec);
    const uint32_t head = block::head_index(spec);
    const Cell first = length ? block::abs_at(spec, head) : cell::none();
    if (cell::is(first, TypeId::word)) {
        const int category = category_position(live, first.w2);
        if (category == kNoId) fire_spec_field(words::Word::type);
        if (length < 2) fire_spec_field(words::Word::id);
        const Cell second = block::abs_at(spec, head + 1);
        if (!cell::is(second, TypeId::word)) error::fire(ErrorId::invalid_arg, second);
        const int position = id_position(live, category, second.w2);
        if (position == kNoId) fire_spec_field(words::Word::id);
        stack::Rooted error(*push_fresh());
        set_identity(error.cell(), category * 100 + position, first.w2, second.w2);
        // Values after the id are the arguments, as they stand.
        for (uint32_t k = 2; k < length && k < 5; ++k) put(error.cell(), kArg1 + k - 2, block::abs_at(spec, head + k));
        put(error.cell(), kNear, near_now());
        return error.cell();
    }
    if (!cell::is(first, TypeId::set_word)) error::fire(ErrorId::invalid_error, spec);
    stack::Rooted error(*push_fresh());
    context::bind_block(spec, error.cell().w1, true);
    Cell* const top = stack::g_top;
    const Status status = evaluation::eval(spec, true);
    stack::g_top = top;
    exits::refuse_escape(status);
    check_identity(error.cell());
    object::clear_set_marks(error.cell().w1);
    put(error.cell(), kNear, near_now());
    return error.cell();
}

ErrorId id_of(const Cell& error) {
    const Cell type = field(error, kType), id = field(error, kId);
    if (!cell::is(type, TypeId::word) || !cell::is(id, TypeId::word)) return ErrorId::invalid_error;
    const int category = category_position(cell::none(), type.w2);
    const int position = category == kNoId ? kNoId : id_position(cell::none(), category, id.w2);
    return position == kNoId ? ErrorId::invalid_error : static_cast<ErrorId>(g_by_code[category][position]);
}

void raise(Cell error) {
    const Cell args[] = {field(error, kArg1), field(error, kArg1 + 1), field(error, kArg1 + 2)};
    error::fire_value(error, id_of(error), args, 3);
}

// The edit distance of two names, case aside, a swap of neighbours counting one (prnt, pirnt and
// prin are one from print).
uint32_t name_distance(std::string_view a, std::string_view b) {
    constexpr size_t kLongest = 40;
    if (a.size() > kLongest || b.size() > kLongest) return UINT32_MAX;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    uint32_t d[kLongest + 1][kLongest + 1];
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<uint32_t>(i);
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<uint32_t>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            const uint32_t change = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// For a word that has no value, the word of the global context with a value whose name is
// nearest to it, when one is close: one edit for names of up to five characters, two above;
// none for names shorter than three. 0 when there is none.
symbol::Id nearest_word(symbol::Id missing) {
    const std::string_view name = symbol::utf8(missing);
    if (name.size() < 3) return 0;
    const uint32_t most = name.size() <= 5 ? 1 : 2;
    const NodeId global = context::global();
    symbol::Id best = 0;
    uint32_t best_distance = most + 1;
    for (uint32_t i = 0; i < context::word_count(global); ++i) {
        const symbol::Id s = context::word_at(global, i).w2;
        const std::string_view other = symbol::utf8(s);
        if (other.size() + most < name.size() || name.size() + most < other.size()) continue;
        if (same_symbol(s, missing) || cell::is(*context::value_at(global, i), TypeId::unset)) continue;
        const uint32_t distance = name_distance(name, other);
        if (distance < best_distance) {
            best = s;
            best_distance = distance;
        }
    }
    return best;
}

// A place in code: its line, and its file when that is not the one named last (`named`, updated).
// May collect.
int32_t emit_place(NodeId out, source_lines::Place place, uint32_t& named, int32_t limit) {
    limit = mold::emit(out, std::to_string(place.line), limit);
    if (place.file == 0 || place.file == named) return limit;
    named = place.file;
    const std::string_view name = source_lines::file_name(place.file);
    // Written as a file! is molded, quoted when it holds what would end one.
    const bool quoted = name.find_first_of(" \t\";[]()") != std::string_view::npos;
    limit = mold::emit(out, quoted ? " of %\"" : " of %", limit);
    string::append_utf8(out, name);
    limit -= static_cast<int32_t>(name.size());
    return quoted ? mold::emit(out, "\"", limit) : limit;
}

// The calls of the stack line with the line each was made at, where any is known: "*** Calls: "
// and each call's word followed by "(line N)", the file named as in emit_place. May collect.
int32_t emit_call_places(NodeId out, const Cell& calls, uint32_t& named, int32_t limit) {
    const NodeId node = cell::series_node(calls);
    const uint32_t head = block::head_index(calls), count = block::length(calls);
    bool any = false;
    for (uint32_t i = 0; i < count && !any; ++i) any = source_lines::place_of(node, head + i).line != 0;
    if (!any) return limit;
    limit = mold::emit(out, "\n*** Calls: ", limit);
    for (uint32_t i = 0; i < count && limit > 0; ++i) {
        if (i) limit = mold::emit(out, " ", limit);
        const Cell call = block::abs_at(calls, head + i);
        if (word::is_all_word(cell::type(call))) limit = word::emit_name(call, out, limit);
        const source_lines::Place place = source_lines::place_of(node, head + i);
        if (!place.line) continue;
        limit = mold::emit(out, " (line ", limit);
        limit = emit_place(out, place, named, limit);
        limit = mold::emit(out, ")", limit);
    }
    return limit;
}

int32_t form(Cell error, NodeId out, int32_t limit) {
    // An error that holds itself (in an argument, say) forms the inner one as "...".
    if (cycles::mold_marker(error, out, &limit, false)) return limit;
    const cycles::Guard walking(cycles::series_of(error));
    stack::Rooted kept(error);
    stack::Rooted live(live_catalog());
    Message m = find_message(live.cell(), field(error, kType), field(error, kId));
    if (cell::is(m.entry, TypeId::none)) {
        kept.cell() = invalid_error(error, m.missing);
        m = find_message(live.cell(), field(kept.cell(), kType), field(kept.cell(), kId));
        if (cell::is(m.entry, TypeId::none))
            m = find_message(cell::none(), field(kept.cell(), kType), field(kept.cell(), kId));
    }
    const Cell shown = kept.cell();
    stack::Rooted entry(m.entry);
    stack::Rooted type_text(m.type_text);
    limit = mold::emit(out, "*** ", limit);
    if (cell::is(type_text.cell(), TypeId::string)) limit = emit_string(out, type_text.cell(), limit);
    else limit = mold::emit(out, m.builtin_text, limit);
    limit = mold::emit(out, ": ", limit);
    limit = emit_message(shown, entry.cell(), m.syntax, out, limit);

    limit = mold::emit(out, "\n*** Where: ", limit);
    const Cell where = field(shown, kWhere);
    // The preprocessor names the directive it failed in: an issue, shown as written.
    if (cell::is(where, TypeId::issue)) limit = mold::emit(out, "#", limit);
    if (word::is_all_word(cell::type(where))) limit = word::emit_name(where, out, limit);
    else if (cell::is(where, TypeId::string)) limit = emit_string(out, where, limit);
    else limit = mold::emit(out, "???", limit);

    limit = mold::emit(out, "\n*** Near : ", limit);
    // Source text (a syntax error's) shows as it is written, as a where string does.
    const Cell near = field(shown, kNear);
    limit = emit_cut(out, near, cell::is(near, TypeId::string), true, kNearLimit, limit);
    // Where that is in the code's source, when it came from a file (or from text of several lines).
    const source_lines::Place here = source_lines::place_at(near);
    uint32_t named = 0;  // the file named last: later places name theirs only when it differs
    if (here.line) {
        limit = mold::emit(out, "\n*** Line : ", limit);
        limit = emit_place(out, here, named, limit);
    }
    // A word with no value may be a defined one misspelt.
    const Cell missing = field(shown, kArg1);
    if (id_of(shown) == ErrorId::no_value && word::is_all_word(cell::type(missing))) {
        if (const symbol::Id near_name = nearest_word(missing.w2)) {
            limit = mold::emit(out, "\n*** Hint : did you mean ", limit);
            limit = word::emit_name(unbound_word(near_name), out, limit);
            limit = mold::emit(out, "?", limit);
        }
    }

    const Cell setting = state_setting(words::Word::stack_trace);
    const Cell calls = field(shown, kStack);
    // No calls, no line: code given to run alone (-e) or typed at the prompt made none.
    const bool some = cell::is(calls, TypeId::block) && block::length(calls) > 0;
    if (cell::is(setting, TypeId::integer) && cell::as_integer(setting) > 0 && some) {
        limit = mold::emit(out, "\n*** Stack: ", limit);
        if (cell::is(calls, TypeId::block) && limit > 0) {
            limit = block::form(calls, out, limit);
            limit = emit_call_places(out, calls, named, limit);
        }
    }
    const Cell files = field(shown, kFiles);
    if (cell::is(files, TypeId::block)) {
        limit = mold::emit(out, "\n*** Files: ", limit);
        limit = emit_cut(out, files, false, true, kFilesLimit, limit);
    }
    return limit;
}

}  // namespace error_value

namespace {

Cell error_make(TypeId, Cell, Cell spec) { return error_value::make(spec); }

int32_t error_form(Cell value, NodeId out, int32_t limit) { return error_value::form(value, out, limit); }

int32_t error_mold(Cell value, NodeId out, MoldFlags flags, int32_t limit) {
    if (cycles::mold_marker(value, out, &limit, true)) return limit;
    return object::mold_as(value, "error!", out, flags, limit);
}

// The stack field holds what only the runtime may write.
Cell error_eval_path(Cell parent, Cell element, const PathStep& step) {
    if (word::is_all_word(cell::type(element)) &&
        symbol::resolve(element.w2) == symbol::resolve(words::id(words::Word::stack)))
        error::fire(ErrorId::invalid_path_set, step.path);
    return object::eval_path(parent, element, step);
}

// Errors compare as objects.
int32_t error_compare(Cell a, Cell b, int32_t op) {
    if (!cell::is(b, TypeId::error)) return kNotComparable;
    cell::set_type(a, TypeId::object);
    cell::set_type(b, TypeId::object);
    return object::compare(a, b, op);
}

}  // namespace

extern const ActionTable error_actions = {
    .make = error_make,
    .form = error_form,
    .mold = error_mold,
    .eval_path = error_eval_path,
    .compare = error_compare,
};

extern const type_traits::Traits error_traits = {
    .refs = {type_traits::Ref::cells, type_traits::Ref::none, type_traits::Ref::bytes},
    .key_words = type_traits::kW1,
    .walk_word = 1,
    .copies = true,
};

}  // namespace zub
