// Contexts: word tables, binding, reading and writing values, function and object contexts.
#include "datatypes/stack.h"
#include "runtime/error.h"
#include "tests/unit/runtime_fixture.h"

namespace zub {
namespace {

// Adds nothing to RuntimeTest; the name only groups the tests below.
class Contexts : public RuntimeTest {};

TEST_F(Contexts, SpecBlockGivesOneWordPerName) {
    // The spec holds two case variants of one name, a refinement and an integer. a and A fold into
    // one word, the refinement gives b, and the integer adds no word, so two words result.
    const Cell spec = block_of({word("a"), word("A"), word("b", TypeId::refinement), cell::integer(1)});
    const NodeId ctx = context::make_from_spec(spec, false, false, context::Kind::object);
    EXPECT_EQ(context::word_count(ctx), 2u);
    // The word series is sized for the spec's four cells, though only two words are filled in.
    EXPECT_EQ(memory::buffer(context::cell_of(ctx).w2)->size, 4 * sizeof(Cell));
    EXPECT_EQ(series::length(context::cell_of(ctx).w2), 2u);
    // With the last argument true the lookup ignores case, so A finds a at index 0. With false it
    // finds nothing and gives -1.
    EXPECT_EQ(context::find_word(ctx, symbol::make("A"), true), 0);
    EXPECT_EQ(context::find_word(ctx, symbol::make("A"), false), -1);
    EXPECT_EQ(context::find_word(ctx, symbol::make("b"), false), 1);
    EXPECT_EQ(context::kind_of(ctx), context::Kind::object);
}

TEST_F(Contexts, CaseVariantsShareAGlobalValue) {
    const Cell foo = word("foo");
    context::set(foo, cell::integer(42));
    // Each case variant keeps its own symbol in w2 but is bound to the same index in w3, so FOO
    // reads the 42 stored through foo.
    const Cell FOO = word("FOO");
    EXPECT_EQ(FOO.w2, symbol::make("FOO"));
    EXPECT_EQ(FOO.w3, foo.w3);
    EXPECT_EQ(cell::as_integer(*context::get(FOO)), 42);
}

TEST_F(Contexts, SettingAnUnknownWordAddsIt) {
    const NodeId ctx = context::create(0, false, false, 0, context::Kind::plain);
    // The empty context holds no word at index 0xFFFFFFFF. set_in with its last argument true adds
    // the word instead of failing.
    Cell w = cell::make(TypeId::word, ctx, symbol::make("fresh"), 0xFFFFFFFF);
    context::set_in(w, cell::integer(7), ctx, true);
    const int32_t index = context::find_word(ctx, w.w2, true);
    ASSERT_EQ(index, 0);
    // The lookup's index is written into the cell by hand before get_in reads slot 0.
    w.w3 = static_cast<uint32_t>(index);
    EXPECT_EQ(cell::as_integer(*context::get_in(w, ctx)), 7);
}

TEST_F(Contexts, UnresolvedWordsOtherThanSelfHaveNoValue) {
    // The word is bound to the global context but has an index with no slot behind it, so get
    // throws and leaves no-value pending.
    const Cell lonely = cell::make(TypeId::word, context::global(), symbol::make("lonely"), 0xFFFFFFFF);
    EXPECT_THROW(context::get(lonely), error::Thrown);
    EXPECT_EQ(error::pending().id, ErrorId::no_value);
}

TEST_F(Contexts, SelfReadsTheOwner) {
    // self is not in the spec, so the owner cell is filled in by hand and self reads it as an
    // object.
    const NodeId ctx = context::make_from_spec(block_of({word("x")}), false, true, context::Kind::object);
    context::owner_of(ctx) = cell::make(TypeId::object, ctx, 0, 0);
    const Cell body = block_of({word("self"), word("x"), word("y"), block_of({word("self")})});
    // The last argument true binds nested blocks too, as the check on the inner self shows.
    context::bind_block(body, ctx, true);
    const Cell* cells = memory::buffer(body.w2)->cells();
    EXPECT_EQ(cells[0].w1, ctx);
    EXPECT_EQ(cell::type(*context::get(cells[0])), TypeId::object);
    EXPECT_EQ(cells[1].w1, ctx);
    // x is the spec's only word, so it gets index 0.
    EXPECT_EQ(cells[1].w3, 0u);
    EXPECT_EQ(cells[2].w1, context::global());  // not held: binding kept
    EXPECT_EQ(memory::buffer(cells[3].w2)->cells()[0].w1, ctx);
}

TEST_F(Contexts, BindingABlockThatHoldsItselfEnds) {
    const NodeId ctx = context::make_from_spec(block_of({word("x")}), false, false, context::Kind::object);
    const Cell body = block_of({word("x")});
    // The block now holds itself after the word x, so a walk that followed every block it meets
    // would never end.
    series::append_cell(body.w2, body);
    context::bind_block(body, ctx, false);
    EXPECT_EQ(memory::buffer(body.w2)->cells()[0].w1, ctx);
    // Depth back at zero shows the binder left the cycle tracker as it found it.
    EXPECT_EQ(cycles::depth(), 0u);
}

TEST_F(Contexts, FunctionContextsReadTheStackOnlyDuringACall) {
    // A function context reads its values from the stack. With no call's base set, both reading
    // and writing b fail, each with its own error.
    const NodeId ctx = context::make_from_spec(block_of({word("a"), word("b")}), true, false, context::Kind::function);
    Cell b = context::word_at(ctx, 1);
    EXPECT_THROW(context::get_in(b, ctx), error::Thrown);
    EXPECT_EQ(error::pending().id, ErrorId::not_in_context);
    EXPECT_THROW(context::set_in(b, cell::integer(1), ctx, false), error::Thrown);
    EXPECT_EQ(error::pending().id, ErrorId::not_defined);
    stack::at(100) = cell::integer(10);
    stack::at(101) = cell::integer(11);
    // With this base, word b at index 1 reaches stack cell 101. It reads 11 there, and the write
    // below lands there as 12.
    context::cell_of(ctx).w2 = 100 + 1;  // the call's arguments start at cell 100
    EXPECT_EQ(cell::as_integer(*context::get_in(b, ctx)), 11);
    context::set_in(b, cell::integer(12), ctx, false);
    EXPECT_EQ(cell::as_integer(stack::at(101)), 12);
}

// File-scope so the captureless hook below can count its calls.
int g_changes = 0;

TEST_F(Contexts, ObjectFieldsGetTheSetMarkAndNotify) {
    context::set_change_hook([](const Cell&, const Cell&, const Cell& old_value, const Cell& new_value) {
        ++g_changes;
        EXPECT_TRUE(cell::is(old_value, TypeId::unset));
        EXPECT_EQ(cell::as_integer(new_value), 5);
    });
    const NodeId ctx = context::make_from_spec(block_of({word("f")}), false, true, context::Kind::object);
    const Cell f = context::word_at(ctx, 0);
    context::set_in(f, cell::integer(5), ctx, true);  // no handlers yet: stored, no call
    EXPECT_EQ(g_changes, 0);
    // Storing marks the context's own word cell with word_set, even though no hook ran.
    EXPECT_TRUE(context::word_at(ctx, 0).header & cell_flag::word_set);
    // Resetting f to unset here makes unset the old value that the hook checks on the next store.
    context::set_in(f, cell::unset(), ctx, false);
    // Once the owner cell carries w3 of 1, the next store through ctx calls the hook exactly once.
    context::owner_of(ctx) = cell::make(TypeId::object, ctx, 0, 1);
    context::set_in(f, cell::integer(5), ctx, true);
    EXPECT_EQ(g_changes, 1);
    // The hook stays installed until cleared, so it is removed before another test can trigger it.
    context::set_change_hook(nullptr);
}

TEST_F(Contexts, CopyRebindsTheWordsAndKeepsTheValues) {
    const NodeId ctx = context::make_from_spec(block_of({word("p"), word("q")}), false, true, context::Kind::object);
    // Only q gets a value, so the copy shows both a set value carried over and an unset one left
    // unset.
    context::set_in(context::word_at(ctx, 1), cell::integer(3), ctx, false);
    const NodeId fresh = context::create_copy(ctx, true, context::Kind::object);
    EXPECT_NE(fresh, ctx);
    EXPECT_EQ(context::word_count(fresh), 2u);
    // Each copied word cell points at the new context, not at the source.
    EXPECT_EQ(context::word_at(fresh, 1).w1, fresh);
    EXPECT_EQ(cell::as_integer(*context::value_at(fresh, 1)), 3);
    EXPECT_TRUE(cell::is(*context::value_at(fresh, 0), TypeId::unset));
    // The copy's context cell carries the object_context flag.
    EXPECT_TRUE(context::cell_of(fresh).header & cell_flag::object_context);
}

// A function context made like another of the same argument list: the same words at the same
// indexes, each bound to the new context; one whose words no longer are the list's is made from it.
TEST_F(Contexts, MakeLikeGivesTheArgumentListsWords) {
    // a and A fold into one word, so the four items give three words: a, local and b.
    const Cell arguments = block_of({word("a"), word("A"), word("local", TypeId::refinement), word("b")});
    const NodeId original = context::make_from_spec(arguments, true, false, context::Kind::function);
    const NodeId like = context::make_like(arguments, original);
    EXPECT_NE(like, original);
    ASSERT_EQ(context::word_count(like), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(context::word_at(like, i).w1, like);
        EXPECT_EQ(context::word_at(like, i).w2, context::word_at(original, i).w2);
    }
    // A case-insensitive lookup of B finds b in the last slot, index 2.
    EXPECT_EQ(context::find_word(like, symbol::make("B"), true), 2);
    EXPECT_TRUE(context::values_on_stack(like));
    EXPECT_EQ(context::kind_of(like), context::Kind::function);

    // Adding a word to original makes its words differ from the list, so the next make_like builds
    // from the list alone.
    context::find_or_add_word(original, symbol::make("extra"));
    const NodeId plain = context::make_like(arguments, original);
    EXPECT_EQ(context::word_count(plain), 3u);
    EXPECT_EQ(context::find_word(plain, symbol::make("extra"), true), -1);
}

TEST_F(Contexts, ManyWordsKeepTheirIndexes) {
    // Room for only four words forces many growths, and each word must keep the index of its
    // insertion order.
    const NodeId ctx = context::create(4, false, false, 0, context::Kind::plain);
    for (int i = 0; i < 20000; ++i)
        context::put_word_value(ctx, symbol::make("w" + std::to_string(i)), cell::integer(i));
    for (int i = 0; i < 20000; i += 13) {
        // Every 13th name is looked up in upper case. For example, W13 finds w13 at index 13.
        const int32_t index = context::find_word(ctx, symbol::make("W" + std::to_string(i)), true);
        ASSERT_EQ(index, i);
        EXPECT_EQ(cell::as_integer(*context::value_at(ctx, static_cast<uint32_t>(index))), i);
    }
    context::put_word_value(ctx, symbol::make("W5"), cell::integer(-1));  // a case variant: the same word
    EXPECT_EQ(cell::as_integer(*context::value_at(ctx, 5)), -1);
    // The count is still 20000: the variant W5 overwrote slot 5 instead of adding a word.
    EXPECT_EQ(context::word_count(ctx), 20000u);
}

TEST_F(Contexts, CollectSetWords) {
    const NodeId ctx = context::create(2, false, false, 0, context::Kind::object);
    // Only set-words are added, here a and c. The plain word b and the integer are skipped, and
    // the call returns true.
    EXPECT_TRUE(context::collect_set_words(
        ctx, block_of({word("a", TypeId::set_word), word("b"), cell::integer(1), word("c", TypeId::set_word)})));
    EXPECT_EQ(context::word_count(ctx), 2u);
    // A matches the existing a once case is ignored, so nothing is added and the call returns
    // false.
    EXPECT_FALSE(context::collect_set_words(ctx, block_of({word("A", TypeId::set_word)})));
}

}  // namespace
}  // namespace zub
