// Paths: evaluated (a method reached through one is called), got and set. The commonest, a word
// holding an object then words naming fields, is read straight from the objects' contexts
// (object_chain, internal.h); every other step goes through its parent's path action, the value
// reached so far held on the stack.
#include "datatypes/registry.h"
#include "evaluator/interp/internal.h"

namespace zub::interp::detail {

namespace {

// Values a path step changes by giving a new value rather than changing a series in place.
inline bool held_by_value(TypeId t) {
    switch (t) {
        case TypeId::time:
        case TypeId::date:
        case TypeId::pair:
        case TypeId::tuple:
        case TypeId::point2D:
        case TypeId::point3D:
        case TypeId::money:
        case TypeId::event:
        case TypeId::triple: return true;
        default: return false;
    }
}

// The common step of a path, reading an object's field by a word, straight from the context: the
// field's slot, or null when the step must go through the object's path action (a set, another
// kind of element, a missing or unset field and its error).
inline const Cell* object_field(const Cell& parent, const Cell& element, bool setting) {
    if (setting || !cell::is(parent, TypeId::object) || !cell::is(element, TypeId::word)) return nullptr;
    const object::Field* field = object::field_of(parent.w1, element.w2);
    return field && !cell::is(*field->value, TypeId::unset) ? field->value : nullptr;
}

}  // namespace

// object_chain for a path of more than two words: `steps` are its words, `n` their count.
[[gnu::noinline]] object::Field* deeper_chain(const Cell* steps, uint32_t n) {
    if (!cell::is(steps[0], TypeId::word)) return nullptr;
    const Cell* object = slot_of(steps[0]);
    for (uint32_t k = 1;; ++k) {
        if (!object || !cell::is(*object, TypeId::object) || !cell::is(steps[k], TypeId::word)) return nullptr;
        object::Field* const field = object::field_of(object->w1, steps[k].w2);
        if (!field || k + 1 == n) return field;
        object = field->value;
    }
}

// A path's value, an object path first; a function it reaches (a method) is called.
// Out of line, as is set_path_expression: inlined, they cost other_expression's parens and the rest
// two more saved registers on every entry; the call, out of line too, costs the read none.
[[gnu::hot]] [[gnu::noinline]] Status evaluate_path(const Cell& path, Source& s) {
    const Cell* field = object_path_field(path);
    if (!field) return path_eval(path, s, kEvaluate, cell::unset());
    if (is_callable(cell::type(*field))) [[unlikely]] {
        // A method: the function the path reaches, called with the refinements after it (none).
        // The name a copy too: its arguments may collect, moving the path's cells.
        const Cell fn = *field;
        const uint32_t end = length_of(cell::series_node(path));
        const Cell name = cells_of(cell::series_node(path))[end - 1];
        return invoke(fn, name, s, &path, end, false);
    }
    stack::push(*field);
    return Status::normal;
}

// A path's value got, not evaluated: an object path's field as it is (a function too), read
// straight; any other path the general road.
Status get_path_value(const Cell& path, Source& s) {
    if (const Cell* field = object_path_field(path)) {
        stack::push(*field);
        return Status::normal;
    }
    return path_eval(path, s, kGet, cell::unset());
}

// Sets a field through an object path as the object's path action does (the set mark,
// on-change*), the value pushed as the result; false, nothing done, for anything else.
bool set_object_path(const Cell& path, const Cell& value) {
    const object::Field* field = object_chain(path);
    if (!field || !field->settable) return false;
    // An object without event handlers takes the value and its field's set mark here; one with
    // handlers goes through set_field, the object (its context's owner) held on the stack while
    // they run.
    if (object::store_field(*field, value)) {
        stack::push(value);
        return true;
    }
    const uint32_t index = field->index;
    Cell* const kept = stack::push(*field->owner);
    object::set_field(*kept, index, value);
    *kept = value;
    return true;
}

// ---- paths -------------------------------------------------------------------------------------

Status path_eval(Cell path, Source& s, int mode, Cell set_value, const PathParens* parens) {
    const NodeId node = cell::series_node(path);
    const uint32_t head = cell::series_index(path);
    if (head >= length_of(node)) error::fire(ErrorId::empty_path);
    const Cell first = cells_of(node)[head];
    if (!cell::is(first, TypeId::word)) error::fire(ErrorId::word_first, path);
    const Cell value = *context::get(first);
    if (cell::is(value, TypeId::unset)) error::fire(ErrorId::unset_path, path, first);
    if (context::names_call(value)) {
        if (mode == kSet) error::fire(ErrorId::invalid_path_set, path);
        if (mode == kGet) error::fire(ErrorId::invalid_path_get, path);
        const Cell fn = cell::is(value, TypeId::op) ? op_target(value) : value;
        return invoke(fn, first, s, &path, head + 1, false);
    }
    // The value reached so far lives on the stack, its container below it: parens in the path
    // may collect.
    stack::push(cell::none());
    Cell* const parent = stack::push(value);
    Cell previous = first;
    uint32_t nth = 0;  // the parens met so far
    for (uint32_t k = head + 1; k < length_of(node); ++k) {
        Cell element = cells_of(node)[k];
        if (cell::is(element, TypeId::get_word)) {
            element = *context::get(element);
        } else if (cell::is(element, TypeId::paren)) {
            const Status st = parens ? parens->run(*parens, nth++, element) : eval(element, true);
            if (st != Status::normal) {
                g_top = parent - 1;
                return st;
            }
            element = g_top[-1];
            stack::pop(1);
        }
        if (cell::is(element, TypeId::unset)) error::fire(ErrorId::invalid_path, path, element);
        const bool last = k + 1 >= length_of(node);
        Cell next;
        if (const Cell* field = object_field(*parent, element, mode == kSet && last)) {
            next = *field;
        } else {
            const PathStep step{mode == kSet && last ? &set_value : nullptr, path, previous, k, false};
            next = registry::actions(cell::type(*parent)).eval_path(*parent, element, step);
        }
        if (mode == kSet && last && held_by_value(cell::type(*parent))) {
            // The new value of a time, a pair ... goes back where the old one was taken from.
            if (k == head + 1) {
                store(first, next);
            } else {
                const PathStep back{&next, path, cell::none(), k - 1, false};
                registry::actions(cell::type(parent[-1])).eval_path(parent[-1], previous, back);
            }
        }
        if (mode == kEvaluate && is_callable(cell::type(next))) {
            g_top = parent - 1;
            const Cell name = cell::is(element, TypeId::word) ? element : g_anon;
            return invoke(next, name, s, &path, k + 1, false);
        }
        parent[-1] = *parent;  // the container of the next step's parent, for writing back
        *parent = mode == kSet && last ? set_value : next;
        previous = element;
    }
    parent[-1] = *parent;
    g_top = parent;
    return Status::normal;
}

}  // namespace zub::interp::detail