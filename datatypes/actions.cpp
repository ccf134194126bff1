// The comparison every equality and ordering of the system rests on, by the compare entries of
// the types' action tables.
#include "datatypes/actions.h"

#include "datatypes/registry.h"
#include "datatypes/string.h"
#include "runtime/error.h"
#include "runtime/fatal.h"

namespace zub::actions {

int32_t compare_direct(Cell a, Cell b, int32_t op) {
    switch (cell::type(a)) {
        case TypeId::native:
        case TypeId::action:
        case TypeId::op:
        case TypeId::function:
        case TypeId::routine:
            // Callables are equal only to themselves: same type, same entry or record. They have no
            // order (where their records lie is an accident of allocation), as their types' entries say.
            if (cell::type(a) != cell::type(b) || !unordered_op(op)) return kNotComparable;
            return cell::payload_order(a, b);
        case TypeId::string:
            // Two strings, the usual texts compared (a switch over them, a find among them): as
            // string!'s entry answers them, without the table's call.
            if (cell::is(b, TypeId::string)) return string::compare_chars(a, b, op);
            [[fallthrough]];
        default: return registry::actions(cell::type(a)).compare(a, b, op);
    }
}

bool compare(Cell a, Cell b, int32_t op) {
    const int32_t answer = compare_direct(a, b, op);
    if (answer == kNotComparable && !equality_op(op) && op != op_equal_word && op != op_equal_canonical)
        error::fire(ErrorId::invalid_compare, a, b);
    switch (op) {
        case op_equal:
        case op_strict_equal:
        case op_same:
        case op_equal_word:
        case op_equal_canonical:
        case op_find: return answer == 0;
        case op_not_equal: return answer != 0;
        case op_lesser: return answer < 0;
        case op_lesser_or_equal: return answer < 1;
        case op_greater: return answer >= 1;
        case op_greater_or_equal: return answer >= 0;
        default: fatal::raise(fatal::Code::no_switch);
    }
}

}  // namespace zub::actions
