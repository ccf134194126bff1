// The draw engine's internals the language does not reach: the cycle guard after an error, the
// paint road that prints dialect errors instead of raising them, the shadow blur, and figures
// that reach beyond Cairo's coordinate range. No display is needed.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "datatypes/image.h"
#include "datatypes/pair.h"
#include "datatypes/tuple.h"
#include "runtime/unicode.h"
#include "system/output.h"
#include "tests/unit/runtime_fixture.h"
#include "view/backend/draw/blur.h"
#include "view/backend/draw/dialect.h"
#include "view/backend/draw/figure.h"

namespace zub {
namespace {

// Adds to the runtime fixture the drawing library and the draw dialect's words, which every test
// below needs before its first draw call.
class DrawTest : public RuntimeTest {
  protected:
    // The runtime comes up first; a failed library load stops SetUp here, so init_words never runs
    // without the library.
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_TRUE(gtk_library::load()) << gtk_library::failure();  // drawing needs no display
        draw::init_words();
    }
};

// What the value hook was handed, for the error printed by a paint.
std::string g_printed;
// Appends rather than replaces, so the text of several printed values collects in g_printed until
// a test clears it.
void capture(Cell text, bool) {
    const unicode::Converted utf8 = unicode::string_to_utf8(text);
    g_printed.append(reinterpret_cast<const char*>(utf8.data), utf8.size);
}
// Drops plain text, so only values handed to the value hook reach g_printed.
void ignore_text(const char*, size_t) {}

TEST_F(DrawTest, AnErrorLeavesTheCycleGuardAsItFoundIt) {
    // A walk already under way (an outer drawing, a mold) keeps its entry.
    const NodeId outer = memory::alloc_cells(1);
    // Pushes an entry of its own so the test can tell a guard that was reset apart from one
    // restored to depth 1.
    cycles::push(outer);
    stack::Rooted image(image::make(4, 4));
    // A box followed by a word it cannot take raises draw_invalid partway through the walk.
    stack::Rooted bad(block_of({word("box"), word("bogus")}));
    EXPECT_EQ(raised([&] { draw::draw_image(image.cell(), bad.cell(), false); }), ErrorId::draw_invalid);
    ASSERT_EQ(cycles::depth(), 1u);
    EXPECT_TRUE(cycles::find(outer));
    // The same holds for recursion, raised from deep inside the walk.
    stack::Rooted self(block_of({word("push")}));
    // Appends an empty block and then overwrites that second cell with the block itself, giving
    // [push <itself>], which recurses until the guard raises draw_infinite.
    series::append_cell(cell::series_node(self.cell()), block_of({}));
    memory::buffer(cell::series_node(self.cell()))->cells()[1] = self.cell();
    EXPECT_EQ(raised([&] { draw::draw_image(image.cell(), self.cell(), false); }), ErrorId::draw_infinite);
    EXPECT_EQ(cycles::depth(), 1u);
    // Removes the outer entry so the next test starts with an empty guard.
    cycles::pop();
}

TEST_F(DrawTest, APaintPrintsTheErrorAndKeepsWhatWasDrawn) {
    output::add_hooks(capture, ignore_text);
    g_printed.clear();
    stack::Rooted image(image::make(4, 4));
    const uint8_t red[3] = {255, 0, 0};
    // The box is complete before bogus is reached, so its red fill must survive the error.
    stack::Rooted commands(block_of({word("pen"), word("off"), word("fill-pen"), tuple::make(red, 3), word("box"),
                                     pair::make(0, 0), pair::make(4, 4), word("bogus")}));
    EXPECT_NO_THROW(draw::draw_image(image.cell(), commands.cell(), true));
    // The hooks are removed before the checks, so a failed expectation's output never goes into
    // g_printed.
    output::remove_hooks(capture, ignore_text);
    EXPECT_NE(g_printed.find("DRAW - invalid input at: [bogus]"), std::string::npos) << g_printed;
    // Index 5 is row 1, column 1 of the 4-wide image, inside the box.
    EXPECT_EQ(image::pixels(image.cell())[5], 0xFFFF0000u);
    EXPECT_EQ(cycles::depth(), 0u);
}

// ---- Blur ------------------------------------------------------------------------------------

TEST(DrawBlur, BoxesMatchTheDeviation) {
    for (const double sigma : {0.5, 1.0, 2.5, 4.0, 10.0, 100.0}) {
        int32_t widths[3];
        draw::blur_boxes(sigma, widths);
        double variance = 0;
        for (const int32_t w : widths) {
            EXPECT_EQ(w % 2, 1) << sigma;
            // A box of odd width w has variance (w²−1)/12, and the three passes add their
            // variances; w=3 gives 8/12.
            variance += (static_cast<double>(w) * w - 1) / 12;
        }
        // Widths come in odd steps, so the deviation can only be matched to about half a pixel.
        EXPECT_NEAR(std::sqrt(variance), sigma, 0.5) << sigma;
    }
}

TEST(DrawBlur, SpreadsAPointEvenlyAndKeepsItsWeight) {
    constexpr int32_t n = 41;
    // A 7x7 square of 255 in rows and columns 17 to 23 is centred on 20; its weight is 49×255 =
    // 12495.
    std::vector<uint8_t> mask(n * n, 0);
    for (int32_t y = 17; y < 24; ++y)
        for (int32_t x = 17; x < 24; ++x) mask[y * n + x] = 255;
    const long before = std::accumulate(mask.begin(), mask.end(), 0L);
    draw::blur_alpha(mask.data(), n, n, n, 3.0);
    const long after = std::accumulate(mask.begin(), mask.end(), 0L);
    EXPECT_NEAR(static_cast<double>(after), static_cast<double>(before), before * 0.05);
    // Symmetric about the centre, falling off outwards.
    EXPECT_EQ(mask[20 * n + 10], mask[20 * n + 30]);
    EXPECT_EQ(mask[10 * n + 20], mask[30 * n + 20]);
    EXPECT_GT(mask[20 * n + 20], mask[20 * n + 14]);
    EXPECT_GT(mask[20 * n + 14], mask[20 * n + 10]);
    EXPECT_EQ(mask[0], 0);
}

TEST(DrawBlur, ATinyDeviationChangesNothing) {
    std::vector<uint8_t> mask = {0, 255, 0, 0, 255, 0};
    const std::vector<uint8_t> copy = mask;
    // A deviation of 0.05 is too small to move any weight.
    draw::blur_alpha(mask.data(), 3, 2, 3, 0.05);
    EXPECT_EQ(mask, copy);
    // A zero width and height leave the buffer untouched.
    draw::blur_alpha(mask.data(), 0, 0, 3, 5);
    EXPECT_EQ(mask, copy);
}

// ---- Figures beyond Cairo's range ------------------------------------------------------------

struct Canvas {
    // Members initialise in declaration order, so the library is loaded before the surface is
    // created.
    bool loaded = gtk_library::load();  // Cairo, opened at first use
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
    cairo_t* cr = cairo_create(surface);
    ~Canvas() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    // Flushes so drawing still pending reaches memory before the raw row, found through the
    // stride, is read.
    uint32_t at(int x, int y) {
        cairo_surface_flush(surface);
        const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                            y * cairo_image_surface_get_stride(surface));
        return row[x];
    }
};

TEST(DrawFigure, AHugeRectangleStillCoversTheTarget) {
    Canvas c;
    draw::Figure f;
    f.rectangle(0, 0, 1e9, 1e9);
    // Emit returns false for these far figures and true for the near one below.
    EXPECT_FALSE(f.emit(c.cr, true));
    cairo_set_source_rgba(c.cr, 1, 0, 0, 1);
    cairo_fill(c.cr);
    EXPECT_EQ(c.at(10, 10), 0xFFFF0000u);
    EXPECT_EQ(c.at(0, 19), 0xFFFF0000u);
}

TEST(DrawFigure, AFarLineKeepsItsDirection) {
    Canvas c;
    draw::Figure f;
    f.move_to(0, 0.5);
    f.line_to(2e9, 0.5 + 2e7);  // a slope of 1/100
    cairo_set_source_rgba(c.cr, 1, 0, 0, 1);
    cairo_set_line_width(c.cr, 1);
    EXPECT_FALSE(f.emit(c.cr, false));
    cairo_stroke(c.cr);
    // At x=10 the line is at y=0.6, so row 0 is covered; it would not reach row 5 before x≈450.
    EXPECT_NE(c.at(10, 0), 0u);
    EXPECT_EQ(c.at(10, 5), 0u);
}

TEST(DrawFigure, ANearFigureGoesAsItIs) {
    Canvas c;
    draw::Figure f;
    f.move_to(1, 1);
    f.curve_to(5, 1, 5, 9, 9, 9);
    f.close();
    EXPECT_TRUE(f.emit(c.cr, true));
    // Bounds come from the control points: x0 is 1 from the start and y1 is 9 from the end.
    const draw::Bounds b = f.bounds();
    EXPECT_EQ(b.x0, 1);
    EXPECT_EQ(b.y1, 9);
}

}  // namespace
}  // namespace zub
