// map!: the dictionary. A map cell holds a head index (w1, always 0 for a map itself; foreach
// uses it as its cursor), the node of its entry block (w2: key and value cells in turn) and the
// node of the hash index of the keys (w3). A removed entry keeps its key and its bucket, its value
// cell emptied (header 0), so a later put of the key revives it in place; removed entries are
// dropped when the index would otherwise have to grow, so churn does not grow a map for ever.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/hash_index.h"

namespace zub::map {

// Whether a value may be a key: the text, word, number and scalar types.
bool valid_key_type(TypeId type);

// Raises script invalid-path (the key's datatype, the key) for a value that may not be a key.
void check_key(const Cell& key);

// The key as the map stores it: text copied from its position, the word family as a set-word,
// other valid keys unchanged. Any other type raises script invalid-path. May collect.
Cell prepare_key(Cell key);

// A map over the block's cells (key, value in turn, an even number of them): every key is
// prepared and indexed, and a key met again gives its value to the earlier entry. With
// case_sensitive keys that differ only in case stay apart (as put/case keeps them), for data
// whose names are case-sensitive (JSON members, CSV headers). The block becomes the map's own.
// May collect.
Cell init_cell(NodeId block, bool case_sensitive = false);

// A new empty map with room for `entries` entries. May collect.
Cell make_empty(uint32_t entries);

// Puts every key/value pair of a block (from its head, an even number of values, else script
// invalid-arg) or of another map's live entries into the map. May collect.
void extend(Cell map, Cell spec, bool case_sensitive);

// The step of foreach over a map: the key (a set-word key given as a word) and the value of the
// next live entry at or after the cursor (a copy of the map cell whose head index counts cells),
// the cursor moved past it. False when no entry is left. Never allocates.
bool next_entry(Cell& cursor, Cell& key, Cell& value);

// A key as find, words-of, body-of and foreach hand it out: a set-word key as a word, a text or
// binary key as a copy of its own, so that changing what a caller got cannot change a key behind
// the map's index. May collect.
Cell given_key(Cell key);
// The same for body-of, which keeps set-words: only text and binary keys are copied. May collect.
Cell detached_key(Cell key);

// Live entries.
uint32_t length(const Cell& map);

// The lean roads of select and put without refinements (key rule as op_equal): true with the
// result in `out` (written after every read of the arguments, so it may alias them), or false
// with nothing done where the action must decide: a key of another type than the commonest ones,
// or a put that must tidy the index first, copy a new key (text) or grow the entries for it.
// Neither allocates, raises or runs user code.
bool lean_select(const Cell& map, const Cell& key, Cell& out);
// The value lean_select finds, where it lies (a none of its own for a key the map lacks); null
// where select must decide. Valid until the next allocation.
const Cell* lean_value(const Cell& map, const Cell& key);
bool lean_put(const Cell& map, const Cell& key, const Cell& value, Cell& out);
// lean_put telling apart, among the puts it leaves, a text key the map lacks: `missing`, with the
// probe of the lookup that missed in `at`, for store_missing. Never allocates.
enum class Put : uint8_t { done, no, missing };
Put lean_put_or_miss(const Cell& map, const Cell& key, const Cell& value, Cell& out, hash_index::MapProbe& at);
// Puts a text key lean_put_or_miss found missing, a copy of its own made, where that lookup ended:
// the store put makes, with no lookup again. Nothing may change the map in between. May allocate
// (a caller whose values are no roots holds a collector guard), so it may collect.
void store_missing(Cell map, Cell key, Cell value, const hash_index::MapProbe& at);
// The store of a path setting a map's key (`m/:k: v`), as put without refinements makes it: the
// value under the key, a new key added. False with nothing done for a value that may not be a key,
// where the path raises its own error. May collect: the cells are read before anything allocates.
bool store_key(const Cell& map, const Cell& key, const Cell& value);
// The lean road of find without refinements, on the same keys: none for a key the map lacks, else
// with `truth` (a call whose value is only tested) true, with no copy of the key made; without,
// the key as find gives it where that needs no copy (a text or binary key: false, find decides).
bool lean_find(const Cell& map, const Cell& key, bool truth, Cell& out);

}  // namespace zub::map
