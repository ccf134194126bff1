// Each type's own table comes from its file; registration completes it from the parent's row.
#include "datatypes/registry.h"

#include <algorithm>
#include <array>

#include "datatypes/block.h"
#include "datatypes/native.h"
#include "datatypes/stack.h"
#include "datatypes/words.h"
#include "runtime/error.h"
#include "runtime/series.h"
#include "runtime/type_traits.h"

namespace zub {

// Every type's file defines its action table and its traits row.
#define ZUB_TYPE(member, text, id, parent_type, stem, group) \
    extern const ActionTable stem##_actions;                 \
    extern const type_traits::Traits stem##_traits;
#include "runtime/types.def"

namespace registry {

ActionTable g_actions[kTypeIdLimit];

namespace {

ActionTable g_provided[kTypeIdLimit];  // entries from above, laid over the types' own tables

struct TypeRecord {
    std::string_view name;
    TypeId parent;
};

// The parent column of the type list: a type's name, or `root` for none.
struct Parents {
    static constexpr TypeId root = TypeId{0};
#define ZUB_TYPE(member, text, id, parent_type, stem, group) static constexpr TypeId member = TypeId::member;
#include "runtime/types.def"
};

constexpr auto kTypes = [] {
    std::array<TypeRecord, kTypeIdLimit> records{};
#define ZUB_TYPE(member, text, id, parent_type, stem, group) \
    records[id] = {text, Parents::parent_type == Parents::root ? TypeId::member : Parents::parent_type};
#include "runtime/types.def"
    return records;
}();

void register_type(TypeId type, const ActionTable& own, const type_traits::Traits& traits) {
    const auto i = static_cast<uint8_t>(type);
    ActionTable row = own;
    const ActionTable& provided = g_provided[i];
#define ZUB_ACTION(member, word, signature, ...) \
    if (provided.member) row.member = provided.member;
#include "datatypes/actions.def"
    const TypeId up = kTypes[static_cast<uint8_t>(type)].parent;
    const ActionTable* inherited = up != type ? &g_actions[static_cast<uint8_t>(up)] : nullptr;
#define ZUB_ACTION(member, word, signature, ...) \
    if (!row.member) row.member = inherited ? inherited->member : unsupported::member;
#include "datatypes/actions.def"
    g_actions[i] = row;
    type_traits::set(type, traits);
}

}  // namespace

void init() {
#define ZUB_TYPE(member, text, id, parent_type, stem, group) \
    register_type(TypeId::member, stem##_actions, stem##_traits);
#include "runtime/types.def"
}

void provide(TypeId type, const ActionTable& entries) {
    ActionTable& row = g_provided[static_cast<uint8_t>(type)];
#define ZUB_ACTION(member, word, signature, ...) \
    if (entries.member) row.member = entries.member;
#include "datatypes/actions.def"
}

bool is_type_id(uint32_t id) { return id >= 1 && id <= static_cast<uint32_t>(kTypeCount); }
std::string_view name(TypeId type) { return kTypes[static_cast<uint8_t>(type)].name; }
TypeId parent(TypeId type) { return kTypes[static_cast<uint8_t>(type)].parent; }
std::string_view action_word(Slot slot) { return kActionWords[static_cast<uint8_t>(slot)]; }

}  // namespace registry

namespace {

// script expect-arg naming the call, the datatype and the action's argument (from its loaded spec).
[[noreturn]] void fire_expect_arg(Slot slot, TypeId type, uint32_t argument) {
    const symbol::Id argument_word = native::g_specs.action_argument(slot, argument);
    const Cell word = argument_word ? words::global(argument_word) : cell::none();
    error::fire(ErrorId::expect_arg, stack::call_word(), cell::datatype_of(type), word);
}

}  // namespace

void raise_unsupported(Slot slot, TypeId type) { fire_expect_arg(slot, type, 0); }

void raise_bad_path(const Cell& parent, const Cell& element, const PathStep& step) {
    const Cell type = cell::datatype_of(cell::type(parent));
    const TypeId path_type = cell::type(step.path);
    if (path_type != TypeId::path && path_type != TypeId::set_path && path_type != TypeId::get_path &&
        path_type != TypeId::lit_path)
        error::fire(ErrorId::bad_path_type2, element, type);
    // The path up to the element that gave the value, as a plain path.
    const uint32_t head = block::head_index(step.path);
    const uint32_t end = std::min(step.position, series::length(cell::series_node(step.path)));
    const Cell given = block::make(end > head ? end - head : 1, TypeId::path);
    for (uint32_t i = head; i < end; ++i) block::append(cell::series_node(given), block::abs_at(step.path, i));
    error::fire(ErrorId::bad_path_type, step.path, type, given);
}

void raise_expect_arg(Slot slot, const Cell& value, int argument) {
    fire_expect_arg(slot, cell::type(value), static_cast<uint32_t>(argument));
}

}  // namespace zub
