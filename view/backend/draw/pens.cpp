// Brushes become Cairo sources only when a shape is painted: a solid colour directly, a gradient
// or image pattern through the inverse of its brush transform, a fitted gradient made for the
// shape's box.
#include "view/backend/draw/pens.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zub::draw {
namespace {

Brush& brush_of(Context& context, bool fill) { return fill ? context.state.fill : context.state.pen; }

// The kind a new pen takes: hidden (and remembered) while the width is 0.
void settle_pen_kind(Context& context, Kind kind) {
    // While the pen width is 0 the pen stays hidden and the requested kind waits in
    // saved_pen_kind; set_line_width brings it back when a non-zero width arrives.
    State& s = context.state;
    if (s.pen_width == 0) {
        s.saved_pen_kind = kind;
        s.pen.kind = Kind::none;
    } else {
        s.pen.kind = kind;
    }
}

void set_colour(Context& context, bool fill, Colour colour) {
    // The brush is released before it is overwritten. A fill takes the solid kind at once, while a
    // pen goes through settle_pen_kind so that a zero width keeps it hidden.
    Brush& brush = brush_of(context, fill);
    brush.release();
    brush.colour = rgba_of(colour);
    if (fill) brush.kind = Kind::solid;
    else settle_pen_kind(context, Kind::solid);
}

void add_stops(cairo_pattern_t* pattern, const std::vector<Stop>& stops) {
    // Each stop becomes a Cairo colour stop, in vector order, with its offset and colour
    // components passed unchanged.
    for (const Stop& stop : stops)
        cairo_pattern_add_color_stop_rgba(pattern, stop.offset, stop.colour.r, stop.colour.g, stop.colour.b,
                                          stop.colour.a);
}

void install(Context& context, bool fill, Brush&& brush) {
    // The kind is read before the assignment. For a pen, settle_pen_kind may then replace it with
    // none and keep it in saved_pen_kind.
    const Kind kind = brush.kind;
    Brush& target = brush_of(context, fill);
    target = brush;
    if (fill) target.kind = kind;
    else settle_pen_kind(context, kind);
}

// A copy of the pixels from (x0, y0), w x h of them, repeated mirrored to the right and/or below
// so that plain repetition of the result tiles in flips along one axis only.
cairo_surface_t* tile_source(cairo_surface_t* source, int x0, int y0, int w, int h, bool mirror_x, bool mirror_y) {
    // The size doubles along each mirrored axis: w=10, h=8 with mirror_x gives 20x8. A surface
    // that failed to be created is still returned, so the caller checks its status and destroys
    // it.
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, mirror_x ? 2 * w : w, mirror_y ? 2 * h : h);
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS) return out;
    cairo_t* cr = cairo_create(out);
    // SOURCE makes each copy replace the new surface's pixels, alpha included, instead of blending
    // over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    for (int my = 0; my < (mirror_y ? 2 : 1); ++my)
        for (int mx = 0; mx < (mirror_x ? 2 : 1); ++mx) {
            // save/restore gives each quarter a fresh matrix, so the transforms of earlier
            // quarters do not accumulate.
            cairo_save(cr);
            // Each copy maps the source rectangle onto its quarter, mirrored on odd quarters.
            Matrix m;
            // With mx=1, user x maps to 2w - x, so the copy covers device columns w..2w flipped.
            // Placing the source at -x0 puts source pixel x0 at user 0.
            cairo_matrix_init(&m, mx ? -1 : 1, 0, 0, my ? -1 : 1, mx ? 2.0 * w : 0, my ? 2.0 * h : 0);
            cairo_transform(cr, &m);
            cairo_set_source_surface(cr, source, -x0, -y0);
            cairo_rectangle(cr, 0, 0, w, h);
            cairo_fill(cr);
            cairo_restore(cr);
        }
    cairo_destroy(cr);
    return out;
}

}  // namespace

void set_pen_colour(Context& context, Colour colour) { set_colour(context, false, colour); }
void set_fill_colour(Context& context, Colour colour) { set_colour(context, true, colour); }

void pen_off(Context& context) {
    // The saved kind is cleared too, so a later non-zero width does not bring the pen back.
    context.state.pen.kind = Kind::none;
    context.state.saved_pen_kind = Kind::none;
}

void fill_off(Context& context) { context.state.fill.kind = Kind::none; }

void set_line_width(Context& context, double width) {
    State& s = context.state;
    // Only a change across zero swaps kinds. Width 2 then 0 saves the kind and hides the pen; 0
    // then 3 restores it; 0 then 0 leaves the saved kind alone. Negative widths count as non-zero
    // here, and apply_stroke uses their magnitude.
    if (width == 0 && s.pen_width != 0) {
        s.saved_pen_kind = s.pen.kind;
        s.pen.kind = Kind::none;
    } else if (width != 0 && s.pen_width == 0) {
        s.pen.kind = s.saved_pen_kind;
    }
    s.pen_width = width;
}

void set_line_join(Context& context, Join join) { context.state.join = join; }
void set_line_cap(Context& context, Cap cap) { context.state.cap = cap; }
void set_dashes(Context& context, std::vector<double> dashes) { context.state.dashes = std::move(dashes); }

void set_anti_alias(Context& context, bool on) {
    context.state.anti_alias = on;
    // Unlike the rest of the stroke style, anti-aliasing goes to cr immediately as well as into
    // the state.
    cairo_set_antialias(context.cr, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void set_gradient(Context& context, bool fill, const Gradient& g) {
    Brush brush;
    brush.shade = g.shade;
    brush.spread = g.spread;
    // A fitted brush keeps only its stops and spread; apply_brush builds its pattern for each
    // shape's box. A geometric gradient gets its pattern now, in drawing coordinates.
    if (!g.geometry) {
        brush.kind = Kind::fitted;
        brush.stops = g.stops;
    } else {
        brush.kind = Kind::gradient;
        if (g.shade == Shade::linear) {
            brush.pattern = cairo_pattern_create_linear(g.x1, g.y1, g.x2, g.y2);
        } else {
            // The radial runs from a zero-radius circle at the focal point (the centre when there
            // is none) out to |radius| around the centre, so a negative radius draws like a
            // positive one.
            const double fx = g.focal ? g.fx : g.x1, fy = g.focal ? g.fy : g.y1;
            brush.pattern = cairo_pattern_create_radial(fx, fy, 0, g.x1, g.y1, std::fabs(g.radius));
        }
        add_stops(brush.pattern, g.stops);
        cairo_pattern_set_extend(brush.pattern, g.spread);
    }
    install(context, fill, std::move(brush));
}

void set_range_gradient(Context& context, bool fill, Shade shade, double ox, double oy, double start, double stop,
                        double angle, double sx, double sy, const std::vector<Stop>& stops) {
    Brush brush;
    brush.shade = shade;
    brush.kind = Kind::gradient;
    // A linear pattern runs along x at height oy: ox=10, start=0, stop=100 spans 10..110. A radial
    // one uses |stop - start| as its outer radius around (ox, oy).
    if (shade == Shade::linear) brush.pattern = cairo_pattern_create_linear(ox + start, oy, ox + stop, oy);
    else brush.pattern = cairo_pattern_create_radial(ox, oy, 0, ox, oy, std::fabs(stop - start));
    add_stops(brush.pattern, stops);
    cairo_pattern_set_extend(brush.pattern, CAIRO_EXTEND_PAD);
    // Rotation and scaling work around the gradient's offset point.
    if (angle != 0) brush.transform = then(rotation(angle, ox, oy), brush.transform);
    if (sx != 1 || sy != 1) brush.transform = then(scaling(sx, sy, ox, oy), brush.transform);
    install(context, fill, std::move(brush));
}

void set_image_brush(Context& context, bool fill, cairo_surface_t* source, double sx, double sy, double ex, double ey,
                     Tile tile) {
    const int w = cairo_image_surface_get_width(source), h = cairo_image_surface_get_height(source);
    // Coordinates are floored and then clamped into 0..limit: sx=-3.5 becomes 0, and ex=120.7 with
    // w=100 becomes 100.
    const auto clamp_to = [](double v, int limit) {
        return static_cast<int>(std::clamp(std::floor(v), 0.0, 1.0 * limit));
    };
    const int x0 = clamp_to(sx, w), y0 = clamp_to(sy, h), x1 = clamp_to(ex, w), y1 = clamp_to(ey, h);
    // An empty or inverted rectangle turns the brush off instead of keeping the previous one.
    if (x1 <= x0 || y1 <= y0) {
        if (fill) fill_off(context);
        else pen_off(context);
        return;
    }
    // Only flip_x and flip_y are mirrored inside the tile. flip_xy relies on REFLECT, which
    // mirrors both axes, clamp on PAD, and tile on plain REPEAT.
    const bool mirror_x = tile == Tile::flip_x, mirror_y = tile == Tile::flip_y;
    cairo_surface_t* pixels = tile_source(source, x0, y0, x1 - x0, y1 - y0, mirror_x, mirror_y);
    if (cairo_surface_status(pixels) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(pixels);
        if (fill) fill_off(context);
        else pen_off(context);
        return;
    }
    Brush brush;
    brush.kind = Kind::image;
    brush.pattern = cairo_pattern_create_for_surface(pixels);
    // The pattern holds its own reference to the surface, so this drops only the local one.
    cairo_surface_destroy(pixels);
    cairo_pattern_set_filter(brush.pattern, CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(brush.pattern, tile == Tile::clamp     ? CAIRO_EXTEND_PAD
                                            : tile == Tile::flip_xy ? CAIRO_EXTEND_REFLECT
                                                                    : CAIRO_EXTEND_REPEAT);
    install(context, fill, std::move(brush));
}

// ---- Transformations -------------------------------------------------------------------------

void transform(Context& context, Target target, const Matrix& m) {
    // The drawing matrix reaches cr immediately through apply_matrix. Brush transforms are only
    // read when apply_brush sets a source at paint time.
    if (target == Target::drawing) {
        context.state.matrix = then(m, context.state.matrix);
        apply_matrix(context);
        return;
    }
    Brush& brush = brush_of(context, target == Target::fill);
    // Fitted brushes keep their transform here and apply it inside each shape's box.
    if (brush.kind == Kind::none || brush.kind == Kind::solid) return;
    brush.transform = then(m, brush.transform);
}

void reset_matrix(Context& context, Target target) {
    if (target == Target::drawing) {
        context.state.matrix = identity();
        apply_matrix(context);
        return;
    }
    Brush& brush = brush_of(context, target == Target::fill);
    if (brush.kind == Kind::none || brush.kind == Kind::solid) return;
    brush.transform = identity();
}

void invert_matrix(Context& context, Target target) {
    // m points at whichever matrix the target selects, so a single inversion serves all three
    // targets.
    Matrix* m = &context.state.matrix;
    if (target != Target::drawing) {
        Brush& brush = brush_of(context, target == Target::fill);
        if (brush.kind == Kind::none || brush.kind == Kind::solid) return;
        m = &brush.transform;
    }
    // A matrix with no inverse stays as it is.
    if (invertible(*m)) cairo_matrix_invert(m);
    // Only the drawing matrix lives in cr and has to be pushed again.
    if (target == Target::drawing) apply_matrix(context);
}

// ---- Painting --------------------------------------------------------------------------------

bool apply_brush(cairo_t* cr, const Brush& brush, const Bounds& box) {
    // Callers skip the shape's fill or stroke when this answers false, and cr's source stays as it
    // was.
    switch (brush.kind) {
        case Kind::none: return false;
        case Kind::solid:
            cairo_set_source_rgba(cr, brush.colour.r, brush.colour.g, brush.colour.b, brush.colour.a);
            return true;
        case Kind::gradient:
        case Kind::image: {
            // A singular brush transform paints nothing rather than raising an error.
            if (!invertible(brush.transform)) return false;
            Matrix inverse = brush.transform;
            cairo_matrix_invert(&inverse);
            // Cairo's pattern matrix maps user space to pattern space, hence the inverse of the
            // brush transform.
            cairo_pattern_set_matrix(brush.pattern, &inverse);
            cairo_set_source(cr, brush.pattern);
            return true;
        }
        case Kind::fitted: {
            // The pattern is built in a box at the origin. A linear one spans the width; a radial
            // one is centred with half the smaller side as radius, so box 0,0..200,100 gives
            // centre (100,50) and r=50.
            const double w = box.x1 - box.x0, h = box.y1 - box.y0;
            cairo_pattern_t* pattern;
            if (brush.shade == Shade::linear) {
                pattern = cairo_pattern_create_linear(0, 0, w, 0);
            } else {
                const double r = std::min(w, h) / 2;
                pattern = cairo_pattern_create_radial(w / 2, h / 2, 0, w / 2, h / 2, r);
            }
            add_stops(pattern, brush.stops);
            cairo_pattern_set_extend(pattern, brush.spread);
            // The box-local pattern goes through the brush transform and then moves to the box
            // corner.
            const Matrix placed = then(brush.transform, translation(box.x0, box.y0));
            bool ok = invertible(placed);
            if (ok) {
                Matrix inverse = placed;
                cairo_matrix_invert(&inverse);
                cairo_pattern_set_matrix(pattern, &inverse);
                cairo_set_source(cr, pattern);
            }
            // cairo_set_source keeps its own reference, so the per-shape pattern can go at once.
            cairo_pattern_destroy(pattern);
            return ok;
        }
    }
    return false;
}

void apply_stroke(cairo_t* cr, const State& state) {
    // A stroke wider than Cairo's coordinates reach is drawn as wide as they do: it covers any
    // target anyway.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // stretch is the longest column of the matrix, the farthest one user unit can reach in device
    // space. With stretch 2 the width is capped at 1048576, and 1e-300 avoids dividing by zero for
    // a degenerate matrix.
    const double stretch = std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
    const double width = std::min(std::fabs(state.pen_width), kDeviceLimit / 2 / std::max(stretch, 1e-300));
    cairo_set_line_width(cr, width);
    // Both tables are indexed by the enum's value; the join table has four entries, and its last
    // also maps to miter.
    static constexpr cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_BEVEL, CAIRO_LINE_JOIN_ROUND,
                                                  CAIRO_LINE_JOIN_MITER};
    static constexpr cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_CAP_ROUND};
    cairo_set_line_join(cr, joins[static_cast<int>(state.join)]);
    cairo_set_line_cap(cr, caps[static_cast<int>(state.cap)]);
    cairo_set_miter_limit(cr, 10.0);
    // Dash lengths count in stroke widths. A pattern Cairo would refuse (a negative length, all
    // zero) or one so fine that it would cut a stroke into millions of pieces draws solid.
    double period = 0;
    bool valid = !state.dashes.empty();
    for (double d : state.dashes) {
        if (d < 0 || !std::isfinite(d)) valid = false;
        period += d;
    }
    double ux = 1, uy = 0;
    cairo_user_to_device_distance(cr, &ux, &uy);
    // This is the period's device length along x. Dashes {2,1} at width 3 and scale 1 give 9 and
    // draw dashed; {1,1} at width 0.1 gives 0.2 and draws solid.
    const double device_period = period * width * std::hypot(ux, uy);
    if (valid && period > 0 && device_period >= 0.5) {
        double dashes[256];
        // At most 256 lengths reach Cairo, and any beyond that are dropped.
        const size_t n = std::min<size_t>(state.dashes.size(), 256);
        for (size_t i = 0; i < n; ++i) dashes[i] = state.dashes[i] * width;
        cairo_set_dash(cr, dashes, static_cast<int>(n), 0);
    } else {
        cairo_set_dash(cr, nullptr, 0, 0);
    }
}

void paint(Context& context, const Figure& figure, const Bounds& box) {
    cairo_t* cr = context.cr;
    const State& s = context.state;
    // The fill comes first, so the stroke lies on top of it. When emit reports the figure went as
    // it is, the stroke reuses the same path; otherwise it emits again without closing subpaths.
    bool ready = false;  // the path is in cr, good for the stroke too
    if (s.fill.kind != Kind::none && apply_brush(cr, s.fill, box)) {
        ready = figure.emit(cr, true);
        cairo_fill_preserve(cr);
    }
    if (s.pen.kind != Kind::none && apply_brush(cr, s.pen, box)) {
        apply_stroke(cr, s);
        if (!ready) figure.emit(cr, false);
        cairo_stroke_preserve(cr);
    }
    // The preserve calls kept the path, so it is cleared here before the next shape.
    cairo_new_path(cr);
}

// The box includes control points, so fitted brushes on curves fit the control polygon.
void paint(Context& context, const Figure& figure) { paint(context, figure, figure.bounds()); }

}  // namespace zub::draw
