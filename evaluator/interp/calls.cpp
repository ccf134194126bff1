// Calls made the general way: the argument caches of functions and routines, fetching arguments
// by their specs (with refinements from a path or an apply block), natives' and actions' calls,
// functions' and routines' calls, and the traced ones. Every call a compiled form does not make
// itself comes here (invoke); a call pushes a copy of its callable (so it stays referenced), marks a frame above
// it, lays its arguments out in the order of its argument block and leaves its result over the
// copy.
//
// Argument caches: natives and actions are described by the loaded signatures; a function! or
// routine! keeps a block built from its spec on its first call, in the second cell of its record:
// a typeset! per argument (the fetch kind in header bits 20-21), a copy of each refinement, and an
// integer! at the end counting the /local slots. Payload 3 of the cache cell holds its Plan. A
// function with a plan has after those entries the tail a call through a word lays out (Plan,
// fill_tail), copied as it stands into each such call's frame.
#include "datatypes/block.h"
#include "datatypes/error_value.h"
#include "datatypes/words.h"
#include "evaluator/interp/form.h"
#include "evaluator/interp/internal.h"
#include "runtime/fatal.h"

namespace zub::interp::detail {

// ---- argument caches of functions and routines -------------------------------------------------

namespace {

// The types a spec's type block names: datatypes and typesets, directly or through words that
// hold them; before the environment defines the standard typeset words, their built-in meaning.
Cell types_of(Cell block) {
    Cell types = typeset::make_empty();
    for (uint32_t k = cell::series_index(block); k < length_of(cell::series_node(block)); ++k) {
        const Cell item = cells_of(cell::series_node(block))[k];
        if (cell::is(item, TypeId::block)) continue;  // a callback's own spec
        if (cell::is(item, TypeId::word)) {
            const Cell* slot = slot_of(item);
            if ((!slot || cell::is(*slot, TypeId::unset)) && signatures::add_named(types, word::symbol_of(item)))
                continue;
        }
        typeset::add_value(types, item);
    }
    return types;
}

Cell argument_cell(Cell types, uint32_t kind) {
    types.header = (types.header & ~kKindMask) | (kind << kKindShift);
    return types;
}

}  // namespace

// Builds the cache of a function! or routine! from its spec. May collect.
Cell build_cache(const Cell& fn) {
    const NodeId spec = function::spec_of(fn);
    Cell cache = block::make(length_of(spec) + 1);
    stack::push(cache);  // held while typesets are looked up
    const NodeId out = cell::series_node(cache);
    const uint32_t n = length_of(spec);
    for (uint32_t i = 0; i < n; ++i) {
        const Cell item = cells_of(spec)[i];
        const TypeId t = cell::type(item);
        if (t == TypeId::word || t == TypeId::get_word || t == TypeId::lit_word) {
            Cell types = typeset::make_default();
            if (i + 1 < n && cell::is(cells_of(spec)[i + 1], TypeId::block)) {
                const Cell block = cells_of(spec)[++i];
                if (length_of(cell::series_node(block)) > cell::series_index(block)) types = types_of(block);
            }
            const uint32_t kind = t == TypeId::word       ? signatures::fetch_evaluated
                                  : t == TypeId::get_word ? signatures::fetch_as_written
                                                          : signatures::fetch_quoted;
            block::append(out, argument_cell(types, kind));
        } else if (t == TypeId::set_word) {
            block::append(out, argument_cell(typeset::make_empty(), kReturnKind));
            if (i + 1 < n && cell::is(cells_of(spec)[i + 1], TypeId::block)) ++i;
        } else if (t == TypeId::refinement) {
            if (symbol::resolve(word::symbol_of(item)) == symbol::resolve(words::id(words::Word::local))) {
                int32_t locals = 1;
                for (uint32_t k = i + 1; k < n; ++k)
                    if (cell::is(cells_of(spec)[k], TypeId::word)) ++locals;
                block::append(out, cell::integer(locals));
                break;
            }
            block::append(out, item);
        } else if (t == TypeId::block && i + 1 < n && !cell::is(cells_of(spec)[i + 1], TypeId::block)) {
            // attributes, or a type block already taken
        } else if (t != TypeId::string && t != TypeId::block) {
            error::fire(ErrorId::bad_func_def, item);
        }
    }
    const int32_t plan = Plan::of(out);
    if (plan != Plan::kGeneral) append_tail(out, plan);
    function::set_cache_plan(cache, static_cast<uint32_t>(plan));
    function::set_more_at(fn, function::kArgCache, cache);
    stack::pop(1);
    return cache;
}

int32_t plain_arity(const Cell& fn) { return spec_arity(function::spec_of(fn), 0); }

int32_t spec_arity(NodeId spec, uint32_t from) {
    const uint32_t n = length_of(spec);
    int32_t arity = 0;
    bool returns = false;  // a return: met: an argument after it gives the function no plan
    for (uint32_t i = from; i < n; ++i) {
        const Cell item = cells_of(spec)[i];
        switch (cell::type(item)) {
            case TypeId::word:
                if (returns) return -1;
                ++arity;
                break;
            case TypeId::set_word:
                if (returns) return -1;
                returns = true;
                break;
            case TypeId::string:
            case TypeId::block: break;              // a doc string, a type block, attributes
            case TypeId::refinement: return arity;  // its own or /local: not taken by a call through a word
            default: return -1;
        }
    }
    return arity;
}

void append_tail(NodeId cache, int32_t plan) {
    uint32_t k = 0;
    for (uint32_t args = 0; args < Plan::arity(plan); ++k)
        if (((cells_of(cache)[k].header & kKindMask) >> kKindShift) != kReturnKind) ++args;
    for (const uint32_t n = length_of(cache); k < n; ++k) {
        const Cell entry = cells_of(cache)[k];
        if (cell::is(entry, TypeId::integer)) {
            const auto locals = static_cast<uint32_t>(cell::as_integer(entry));
            for (uint32_t j = 0; j < locals; ++j) block::append(cache, j == 0 ? cell::logic(false) : cell::none());
            break;
        }
        if (cell::is(entry, TypeId::refinement)) block::append(cache, cell::logic(false));
        else if (((entry.header & kKindMask) >> kKindShift) != kReturnKind) block::append(cache, cell::none());
    }
}

namespace {

inline NodeId cache_of(const Cell& fn) {
    const Cell& cached = function::arg_cache(fn);
    if (cell::is(cached, TypeId::block)) return cell::series_node(cached);
    return cell::series_node(build_cache(fn));
}

// The entries of a function's cache, the tail after them left out.
inline uint32_t entries_of(const Cell& fn) {
    const Cell& cache = function::arg_cache(fn);
    const auto plan = static_cast<int32_t>(function::cache_plan(cache));
    const uint32_t n = length_of(cell::series_node(cache));
    return plan == Plan::kGeneral ? n : n - Plan::locals(plan);
}

}  // namespace

// ---- fetching arguments -------------------------------------------------------------------------

[[noreturn]] void expect_arg(const Cell& name, const Cell& value, ArgWord word) {
    error::fire(ErrorId::expect_arg, name, cell::datatype_of(value), word.word());
}

namespace {

// An argument taken as written while tracing: fetched and pushed at once.
[[gnu::noinline]] void report_taken(Source& s) {
    trace::emit_at(trace::event::fetch, s.node, s.index - 1, g_top[-1], cell::none());
    trace::emit_at(trace::event::push, s.node, s.index - 1, g_top[-1], cell::none());
}

}  // namespace

// Fetches one argument by its kind and pushes it, checked against its types: every case but an
// expression.
Status fetch_other(Source& s, uint32_t kind, const Cell& types, const Cell& name, ArgWord word, bool operand,
                   bool from_path) {
    if (s.at_end()) {
        if (from_path) {
            // Still checked: a callable must never receive a type it does not take.
            stack::push(cell::none());
            check(name, g_top[-1], types, word);
            return Status::normal;
        }
        if (kind == signatures::fetch_quoted && typeset::contains(types, TypeId::unset)) {
            stack::push(cell::unset());
            return Status::normal;
        }
        error::fire(ErrorId::no_arg, name, word.word());
    }
    if (kind == signatures::fetch_evaluated) {
        if (s.mode & kApplyValues) {
            Source one{s.node, s.index, s.index + 1, s.mode & (kTraced | kWalk)};
            ZUB_PASS(any_expression(one, false));
            ++s.index;
        } else {
            ZUB_PASS(any_expression(s, !operand));
        }
    } else if (kind == signatures::fetch_as_written) {
        stack::push(s.take());
        if (trace::g_active) [[unlikely]]
            report_taken(s);
    } else {
        const Cell v = s.take();
        switch (cell::type(v)) {
            case TypeId::paren: ZUB_PASS(eval(v, true)); break;
            case TypeId::get_word: stack::push(*context::get(v)); break;
            case TypeId::get_path: {
                Source none{g_empty, 0};
                ZUB_PASS(get_path_value(v, none));
                break;
            }
            default: stack::push(v);
        }
    }
    check(name, g_top[-1], types, word);
    return Status::normal;
}

namespace {

// Skips what an inactive refinement's argument would have been (apply/safer).
inline void skip_argument(Source& s) {
    if (!s.at_end()) ++s.index;
}

// A refinement named in a path or an apply block: its symbol, and whether it is in use. False
// when the element ends the refinements.
bool refinement_element(const Cell& element, bool has_refinements, symbol::Id& symbol, bool& active) {
    switch (cell::type(element)) {
        case TypeId::word:
        case TypeId::refinement:
            symbol = word::symbol_of(element);
            active = true;
            return true;
        case TypeId::get_word:
            symbol = word::symbol_of(element);
            active = cell::truthy(*context::get(element));
            return true;
        default:
            if (!has_refinements) return false;
            error::fire(ErrorId::bad_refine, element);
    }
}

// Walks the refinements a path names after the callable, handing each to `use`.
template <typename Use>
Status path_refinements(const Cell& path, uint32_t from, bool has_refinements, Use use) {
    const NodeId node = cell::series_node(path);
    for (uint32_t k = from; k < length_of(node); ++k) {
        const Cell element = cells_of(node)[k];
        symbol::Id symbol;
        bool active;
        if (!refinement_element(element, has_refinements, symbol, active)) break;
        ZUB_PASS(use(symbol, active, element, path));
    }
    return Status::normal;
}

// Walks the refinements an apply block gives after the arguments: each a refinement! value
// followed by an expression giving its truth, handing each to `use`.
template <typename Use>
Status block_refinements(Source& s, const Cell& name, Use use) {
    while (!s.at_end() && cell::is(s.peek(), TypeId::refinement)) {
        const Cell element = s.take();
        bool active = true;
        if (!s.at_end()) {
            ZUB_PASS(fetch(s, 0, typeset::make_default(), name, word::symbol_of(element), false, false));
            active = cell::truthy(g_top[-1]);
            stack::pop(1);
        }
        ZUB_PASS(use(word::symbol_of(element), active, element, element));
    }
    return Status::normal;
}

}  // namespace

// What a trace reports a call by: the word it was made through, else the callable itself.
Cell traced_name(const Cell& fn, const Cell& name) {
    return cell::is(name, TypeId::word) && word::symbol_of(name) != word::symbol_of(g_anon) ? name : fn;
}

namespace {

// Natives and actions: arguments in spec order, then every refinement's arguments.
Status call_builtin(const Cell& fn, const Cell& name, Source& s, const Cell* path, uint32_t path_index, Cell* start,
                    bool infix, uint32_t preset) {
    const bool native = cell::is(fn, TypeId::native);
    const signatures::Shape& shape = shape_of(fn);
    int32_t refinements[kMaxRefinements];
    for (uint32_t r = 0; r < shape.refinements; ++r) refinements[r] = -1;

    Cell* base = infix ? start : start + 1;
    mark_call(fn, name, base);
    const bool from_path = path != nullptr;
    for (uint32_t p = 0; p < shape.fixed; ++p) {
        const signatures::Param& param = shape.param[p];
        if (p < preset) {
            check(name, g_args[p], param.mask, param.word);
            continue;
        }
        const Status st = fetch(s, param.kind, param.types, name, param.word, infix && p == 1, from_path);
        if (st != Status::normal) return abandon(start, st);
    }
    for (uint32_t p = shape.fixed; p < shape.params; ++p) stack::push(cell::none());

    // Refinements, from the path or (apply) from the block.
    auto use = [&](symbol::Id symbol, bool active, const Cell& element, const Cell& where) -> Status {
        uint32_t r = 0;
        const symbol::Id wanted = symbol::resolve(symbol);
        while (r < shape.refinements && symbol::resolve(shape.refinement[r].word) != wanted) ++r;
        if (r == shape.refinements) error::fire(ErrorId::no_refine, name, element);
        if (refinements[r] != -1) error::fire(ErrorId::dup_refine, where);
        const signatures::Refinement& ref = shape.refinement[r];
        for (uint32_t k = 0; k < ref.count; ++k) {
            const signatures::Param& param = shape.param[ref.first + k];
            if (!active && (s.mode & kApplySafer)) {
                skip_argument(s);
                continue;
            }
            // An inactive refinement's arguments are still taken, and dropped unchecked.
            ZUB_PASS(fetch(s, param.kind, active ? param.types : typeset::make_default(), name, param.word, false,
                           from_path || !active));
            g_args[ref.first + k] = g_top[-1];
            stack::pop(1);
        }
        if (active) refinements[r] = ref.first;
        else
            for (uint32_t k = 0; k < ref.count; ++k) g_args[ref.first + k] = cell::none();
        return Status::normal;
    };
    if (path) {
        const Status st = path_refinements(*path, path_index, shape.refinements > 0, use);
        if (st != Status::normal) return abandon(start, st);
    } else if (s.mode & kApplyAll) {
        for (uint32_t r = 0; r < shape.refinements; ++r) {
            bool active = false;
            if (!s.at_end()) {
                const Status st = fetch(s, 0, typeset::make_default(), name, shape.refinement[r].word, false, false);
                if (st != Status::normal) return abandon(start, st);
                active = cell::truthy(g_top[-1]);
                stack::pop(1);
            }
            const Status st = use(shape.refinement[r].word, active, cell::none(), cell::none());
            if (st != Status::normal) return abandon(start, st);
        }
    } else if (s.mode & kApplyRefinements) {
        const Status st = block_refinements(s, name, use);
        if (st != Status::normal) return abandon(start, st);
    }

    Status st = Status::normal;
    if (trace::g_active) [[unlikely]]
        trace::emit_at(trace::event::call, s.node, s.index, fn, traced_name(fn, name));
    if (native) {
        st = natives::entry(native::entry_number(fn))(refinements);
    } else {
        actions::entry(static_cast<Slot>(native::entry_number(fn) - 1))(refinements);
    }
    if (st != Status::normal) return abandon(start, st);
    finish(start);
    return Status::normal;
}

}  // namespace

// function! and routine!: arguments laid out as the function's context words, refinements
// holding their truth, then the /local slots.
Status fetch_function(const Cell& fn, const Cell& name, Source& s, const Cell* path, uint32_t path_index, bool infix,
                      uint32_t preset) {
    const NodeId cache = cache_of(fn);
    const NodeId context = function::context_of(fn);
    const bool from_path = path != nullptr;
    const bool all = (s.mode & kApplyAll) != 0;
    bool fetching = true;   // off once a refinement is met (on again for an active one under apply/all)
    uint32_t argument = 0;  // arguments met, to pass over the preset ones
    g_top = g_args;         // preset arguments already sit in the first slots
    const uint32_t n = entries_of(fn);
    for (uint32_t k = 0; k < n; ++k) {
        const Cell entry = cells_of(cache)[k];
        switch (cell::type(entry)) {
            case TypeId::typeset: {
                const uint32_t kind = (entry.header & kKindMask) >> kKindShift;
                if (kind == kReturnKind) break;
                const uint32_t slot = static_cast<uint32_t>(g_top - g_args);
                const ArgWord word{context, slot};
                if (argument++ < preset) {
                    ++g_top;
                    check(name, g_args[slot], entry, word);
                    break;
                }
                if (fetching) {
                    ZUB_PASS(fetch(s, kind, entry, name, word, infix && argument == 2, from_path));
                } else if (all && !(s.mode & kApplySafer)) {
                    ZUB_PASS(fetch(s, kind, typeset::make_default(), name, word, false, true));
                    g_top[-1] = cell::none();
                } else {
                    if (all) skip_argument(s);
                    stack::push(cell::none());
                }
                break;
            }
            case TypeId::refinement:
                if (all && !s.at_end()) {
                    ZUB_PASS(fetch(s, 0, typeset::make_default(), name, word::symbol_of(entry), false, false));
                    g_top[-1] = cell::logic(cell::truthy(g_top[-1]));
                    fetching = cell::as_logic(g_top[-1]);
                    break;
                }
                fetching = false;
                stack::push(cell::logic(false));
                break;
            case TypeId::integer:
                function::push_refinement_defaults(static_cast<uint32_t>(cell::as_integer(entry)));
                break;
            default: break;
        }
    }

    // Refinements from the path or the apply block: set the slot, fetch its arguments in place.
    auto use = [&](symbol::Id symbol, bool active, const Cell& element, const Cell& where) -> Status {
        const symbol::Id wanted = symbol::resolve(symbol);
        uint32_t slot = 0;
        uint32_t k = 0;
        const uint32_t count = entries_of(fn);
        for (; k < count; ++k) {
            const Cell entry = cells_of(cache)[k];
            if (cell::is(entry, TypeId::refinement) && symbol::resolve(word::symbol_of(entry)) == wanted) break;
            if (cell::is(entry, TypeId::integer)) {
                k = count;
                break;
            }
            if (!cell::is(entry, TypeId::typeset) || ((entry.header & kKindMask) >> kKindShift) != kReturnKind) ++slot;
        }
        if (k == count) error::fire(ErrorId::no_refine, name, element);
        if (cell::truthy(g_args[slot])) error::fire(ErrorId::dup_refine, where);
        g_args[slot] = cell::logic(active);
        for (uint32_t a = slot + 1, j = k + 1; j < count; ++j) {
            const Cell entry = cells_of(cache)[j];
            if (!cell::is(entry, TypeId::typeset)) break;
            const uint32_t kind = (entry.header & kKindMask) >> kKindShift;
            if (kind == kReturnKind) continue;
            if (!active && (s.mode & kApplySafer)) {
                skip_argument(s);
                ++a;
                continue;
            }
            ZUB_PASS(fetch(s, kind, active ? entry : typeset::make_default(), name, ArgWord{context, a}, false,
                           from_path || !active));
            g_args[a++] = active ? g_top[-1] : cell::none();
            stack::pop(1);
        }
        return Status::normal;
    };
    if (path) return path_refinements(*path, path_index, true, use);
    if (s.mode & kApplyRefinements) return block_refinements(s, name, use);
    return Status::normal;
}

// A routine: its C++ entry, found by the index its record keeps.
Status run_routine(const Cell& fn) {
    const Cell code = function::more_at(fn, function::kCode);
    const function::RoutineEntry entry = cell::is(code, TypeId::integer)
                                             ? function::routine_entry(static_cast<uint32_t>(cell::as_integer(code)))
                                             : nullptr;
    if (!entry) error::fire(ErrorId::not_done);
    return entry(nullptr);
}

// Runs a function's body while tracing: the call reported, the body framed by its own reports
// and quiet when the function is the library's own.
[[gnu::noinline]] Status traced_run(const Cell& fn, const Cell& name, stack::Frame* frame, Source& s) {
    trace::emit_at(trace::event::call, s.node, s.index, fn, traced_name(fn, name));
    if (!cell::is(fn, TypeId::function)) return run_routine(fn);
    return trace::run_body(fn, [&] { return run_function(fn, frame, function::body(fn)); });
}

// A call while tracing: reported as it opens and as it returns.
[[gnu::noinline]] Status traced_invoke(Cell fn, Cell name, Source& s, const Cell* path, uint32_t path_index, bool infix,
                                       uint32_t preset) {
    trace::emit_at(trace::event::open, s.node, s.index, fn, traced_name(fn, name));
    if (cell::is(fn, TypeId::function) || cell::is(fn, TypeId::routine)) {
        // invoke's steps, with the body run as tracing asks.
        depth::check();
        Cell* const start = infix ? g_top - 1 : g_top - preset;
        if (!infix) {
            stack::push_slot();
            for (uint32_t i = preset; i > 0; --i) start[i] = start[i - 1];
            *start = fn;
        }
        stack::Frame* frame = mark_call(fn, name, infix ? start : start + 1);
        const Status fetched = fetch_function(fn, name, s, path, path_index, infix, preset + infix);
        if (fetched != Status::normal) return abandon(start, fetched);
        const Status st = traced_run(fn, name, frame, s);
        if (st != Status::normal) return abandon(start, st);
        finish(start);
    } else {
        depth::check();
        Cell* const start = infix ? g_top - 1 : g_top - preset;
        if (!infix) {
            stack::push_slot();
            for (uint32_t i = preset; i > 0; --i) start[i] = start[i - 1];
            *start = fn;
        }
        ZUB_PASS(call_builtin(fn, name, s, path, path_index, start, infix, preset + infix));
    }
    trace::emit_at(trace::event::return_, s.node, s.index, g_top[-1], traced_name(fn, name));
    return Status::normal;
}

// A callback's call with all its arguments given (a comparator's, a handler's), by its plan:
// each checked, the slots after them laid out. False, nothing done, for a function with no plan
// or another arity, which fetch_function lays out.
bool lay_preset(const Cell& fn, const Cell& name, uint32_t preset) {
    const Cell& cache = function::arg_cache(fn);
    if (!cell::is(cache, TypeId::block)) return false;
    const auto plan = static_cast<int32_t>(function::cache_plan(cache));
    if (plan == Plan::kGeneral || Plan::arity(plan) != preset) return false;
    for (uint32_t k = 0; k < preset; ++k) check_planned(fn, name, plan, g_args[k], k);
    push_tail(fn, plan);
    return true;
}

// A function's call whose arguments (and /local slots) fetch_function laid out, run closed when
// its body's form is closed: a walked block's calls, a comparator's, a handler's.
bool called_closed(const Cell& fn, Cell* start, stack::Frame* frame) {
    if (!form::closed_body(function::body(fn))) return false;
    const Cell& cache = function::arg_cache(fn);
    if (!cell::is(cache, TypeId::block)) return false;
    const auto plan = static_cast<int32_t>(function::cache_plan(cache));
    return plan != Plan::kGeneral && call_body_closed(fn, plan, start, frame, true);
}

bool call_given(const Cell& fn, const Cell* values, uint32_t n, const Cell& name, Status& status) {
    const Cell& cache = function::arg_cache(fn);
    if (!cell::is(cache, TypeId::block)) return false;
    const auto plan = static_cast<int32_t>(function::cache_plan(cache));
    if (plan == Plan::kGeneral || Plan::arity(plan) != n) return false;
    depth::check();
    Cell* const start = stack::push(fn);
    for (uint32_t k = 0; k < n; ++k) stack::push(values[k]);
    stack::Frame* const frame = mark_call(fn, name, start + 1);
    for (uint32_t k = 0; k < n; ++k) check_planned(fn, name, plan, g_args[k], k);
    push_tail(fn, plan);
    if (call_body_closed(fn, plan, start, frame, true)) {
        status = Status::normal;
        return true;
    }
    status = run_function(fn, frame, function::body(fn));
    if (status != Status::normal) {
        status = abandon(start, status);
        return true;
    }
    finish(start);
    return true;
}

// Calls a callable fetching its arguments from `s` (and its refinements from the path). Pushes
// the result, or, for an operator, puts it in place of the left operand on top of the stack.
// `preset` arguments are already on the stack above the callable's copy.
Status invoke(const Cell& fn, const Cell& name, Source& s, const Cell* path, uint32_t path_index, bool infix,
              uint32_t preset) {
    if (trace::g_active) [[unlikely]]
        return traced_invoke(fn, name, s, path, path_index, infix, preset);
    depth::check();
    Cell* const start = infix ? g_top - 1 : g_top - preset;
    if (!infix) {
        // The callable's copy goes below the preset arguments.
        stack::push_slot();
        for (uint32_t i = preset; i > 0; --i) start[i] = start[i - 1];
        *start = fn;
    }
    switch (cell::type(fn)) {
        case TypeId::native:
        case TypeId::action: return call_builtin(fn, name, s, path, path_index, start, infix, preset + infix);
        case TypeId::function:
        case TypeId::routine: {
            stack::Frame* frame = mark_call(fn, name, infix ? start : start + 1);
            const Status fetched = preset && !infix && !path && s.mode == 0 && lay_preset(fn, name, preset)
                                       ? Status::normal
                                       : fetch_function(fn, name, s, path, path_index, infix, preset + infix);
            if (fetched != Status::normal) return abandon(start, fetched);
            if (cell::is(fn, TypeId::function) && !infix && called_closed(fn, start, frame)) return Status::normal;
            const Status st =
                cell::is(fn, TypeId::function) ? run_function(fn, frame, function::body(fn)) : run_routine(fn);
            if (st != Status::normal) return abandon(start, st);
            finish(start);
            return Status::normal;
        }
        default: fatal::raise(fatal::Code::no_switch);
    }
}

// The word a call reports: the one it was made through, else a native's or an action's own word.
Cell name_of(const Cell& fn, const Cell& name) {
    if (cell::is(name, TypeId::word)) return name;
    if (cell::is(fn, TypeId::native)) return g_native_names[native::entry_number(fn) - 1];
    if (cell::is(fn, TypeId::action)) return g_action_names[native::entry_number(fn) - 1];
    return g_anon;
}

bool report_at_library_call(const Cell& fn, const stack::Frame* frame, const Cell& site) {
    if (!(fn.header & function::kSystem) || !type_group::in(type_group::block_like, cell::type(site)) ||
        function::is_library_code(site))
        return false;
    error_value::report_at_call(site, frame);
    stack::note_call_site(frame, site);
    return true;
}

[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void leave_closed_body(const Cell& fn, const stack::Frame* frame) {
    if (report_at_library_call(fn, frame, g_position)) throw Thrown{ThrownCode::error};
    throw;
}

[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void leave_body(const stack::Frame* frame) {
    if (frame->type == stack::FrameType::function && frame->function_context &&
        report_at_library_call(context::owner_of(frame->function_context), frame, g_position))
        throw Thrown{ThrownCode::error};
    throw;
}

}  // namespace zub::interp::detail

namespace zub::interp {

Cell argument_cache(const Cell& fn) {
    const Cell& cache = function::arg_cache(fn);
    return cell::is(cache, TypeId::block) ? cache : detail::build_cache(fn);
}

}  // namespace zub::interp
