// The side table of source places: node -> record (one per block made from text, shared by its
// copies), in pages of one node frame's ids each, made when a block of the frame first has lines.
#include "runtime/source_lines.h"

#include <memory>
#include <string>
#include <vector>

#include "runtime/memory.h"

namespace zub::source_lines {
namespace {

struct Record {
    std::shared_ptr<const std::vector<Place>> places;  // shared with the records of copies
    uint32_t offset = 0;                               // the block's first cell among them
    uint32_t length = 0;                               // the block's length when noted
    uint32_t users = 0;                                // blocks keyed to it; 0: free
};

std::vector<std::unique_ptr<uint32_t[]>> g_pages;  // record number + 1 by node, per node frame
std::vector<Record> g_records;
std::vector<uint32_t> g_free;  // free record numbers
std::vector<std::string> g_files{std::string()};

uint32_t& entry(NodeId node) {
    const uint32_t page = (node - 1) / kNodesPerFrame;
    if (page >= g_pages.size()) g_pages.resize(page + 1);
    if (!g_pages[page]) g_pages[page] = std::make_unique<uint32_t[]>(kNodesPerFrame);
    return g_pages[page][(node - 1) % kNodesPerFrame];
}

uint32_t lookup(NodeId node) {
    const uint32_t page = (node - 1) / kNodesPerFrame;
    return page < g_pages.size() && g_pages[page] ? g_pages[page][(node - 1) % kNodesPerFrame] : 0;
}

void release(uint32_t number) {
    Record& r = g_records[number];
    if (--r.users) return;
    r.places.reset();
    g_free.push_back(number);
}

// Keys the block to a record, dropping what it had (a node noted twice: a load into it).
void key(NodeId block, uint32_t number) {
    uint32_t& e = entry(block);
    ++g_records[number].users;
    if (e) release(e - 1);
    e = number + 1;
    memory::buffer(block)->flags |= series_flag::sourced;
}

uint32_t new_record(std::shared_ptr<const std::vector<Place>> places, uint32_t offset, uint32_t length) {
    uint32_t number;
    if (g_free.empty()) {
        number = static_cast<uint32_t>(g_records.size());
        g_records.emplace_back();
    } else {
        number = g_free.back();
        g_free.pop_back();
    }
    g_records[number] = Record{std::move(places), offset, length, 0};
    return number;
}

}  // namespace

uint32_t file_number(std::string_view name) {
    if (name.empty()) return 0;
    for (uint32_t i = 1; i < g_files.size(); ++i)
        if (g_files[i] == name) return i;
    g_files.emplace_back(name);
    return static_cast<uint32_t>(g_files.size() - 1);
}

std::string_view file_name(uint32_t file) { return file < g_files.size() ? g_files[file] : std::string_view(); }

void record(NodeId block, const Place* places, uint32_t count) {
    if (count == 0) return;
    auto kept = std::make_shared<const std::vector<Place>>(places, places + count);
    key(block, new_record(std::move(kept), 0, count));
}

void record_lines(NodeId block, uint32_t file, const uint32_t* lines, uint32_t count) {
    if (count == 0) return;
    auto kept = std::make_shared<std::vector<Place>>(count);
    for (uint32_t i = 0; i < count; ++i) (*kept)[i] = Place{file, lines[i]};
    key(block, new_record(std::move(kept), 0, count));
}

void copied(NodeId from, uint32_t head, NodeId to, uint32_t count) {
    const uint32_t e = lookup(from);
    if (!e || count == 0) return;
    const Record& r = g_records[e - 1];
    // A whole copy shares the record; one from further on needs its own offset.
    if (head == 0 && r.length == count) key(to, e - 1);
    else key(to, new_record(r.places, r.offset + head, count));
}

Place place_of(NodeId block, uint32_t index) {
    const uint32_t e = lookup(block);
    if (!e) return {};
    const Record& r = g_records[e - 1];
    const SeriesBuffer* b = memory::buffer(block);
    if (!(b->flags & series_flag::sourced) || b->length() != r.length || index >= r.length) return {};
    return (*r.places)[r.offset + index];
}

Place place_at(const Cell& position) {
    if (!type_group::in(type_group::block_like, cell::type(position))) return {};
    return place_of(cell::series_node(position), cell::series_index(position));
}

void forget(NodeId node) {
    const uint32_t e = lookup(node);
    if (!e) return;
    release(e - 1);
    entry(node) = 0;
}

void reset() {
    g_pages.clear();
    g_records.clear();
    g_free.clear();
}

}  // namespace zub::source_lines
