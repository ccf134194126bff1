// Where code came from: for blocks made from source text (a script, -e code, a console command),
// the file and line of each cell, kept beside the blocks and read only when an error is reported.
// Nothing on the evaluation path looks here. A block is keyed by its node, which a move leaves as
// it is; the collector forgets a block's entry as it frees its node (series_flag::sourced), so a
// node reused later never answers with another block's lines. A copy of such a block (a
// function's body is one) shares the original's lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/cell.h"

namespace zub::source_lines {

// A cell's place in its source: the file (0 when the text had none, as -e code) and the line,
// 1-based; line 0 means not known.
struct Place {
    uint32_t file = 0;
    uint32_t line = 0;
};

// The number of a file name (UTF-8), the same for the same name; 0 for an empty name. Names are
// kept for the program's life: a few per script run.
uint32_t file_number(std::string_view name);
std::string_view file_name(uint32_t file);
// Notes the place of each of the block's `count` cells (none for an empty block). Sets
// series_flag::sourced.
void record(NodeId block, const Place* places, uint32_t count);
// The same, every cell from one file.
void record_lines(NodeId block, uint32_t file, const uint32_t* lines, uint32_t count);
// A copy of the cells of `from` (which has series_flag::sourced) from `head` on, `count` of them,
// made as block `to`: it shares their places.
void copied(NodeId from, uint32_t head, NodeId to, uint32_t count);
// The place of the cell at `index` of the block; line 0 when not known (no lines kept, or the
// block's length changed since: its cells moved).
Place place_of(NodeId block, uint32_t index);
// A position cell's place: a block-like series at its index.
Place place_at(const Cell& position);

// The collector, freeing a node with series_flag::sourced.
void forget(NodeId node);
// Everything forgotten (the memory manager starting over, in tests).
void reset();

}  // namespace zub::source_lines
