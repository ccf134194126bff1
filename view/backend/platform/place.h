// The exact-placement container: a GTK container that gives each child exactly the rectangle it
// was placed at, never its natural or minimum size (a fixed container would grow a button to fit
// its label). Every window of the platform layer holds one, with its own GDK window, so it can be
// drawn on and receives input.
#pragma once

#include "view/backend/gtk_library.h"

namespace zub::platform::place {

// A new, empty container widget (floating reference, as GTK widgets are made).
GtkWidget* create();

// Puts a child at a rectangle in the container's coordinates (pixels), or moves it there when it
// is already a child. The child's size is exactly width x height (negative sizes become 0).
void put(GtkWidget* container, GtkWidget* child, int x, int y, int width, int height);

// Puts a scroll bar along the container's right edge (vertical) or bottom edge, as long as that
// edge (less the other bar's thickness while both show) and as thick as it asks to be; it
// follows the container's size from then on.
void put_edge(GtkWidget* container, GtkWidget* bar, bool vertical);
// Lays the edge bars out for a container of the given size (pixels) now, without waiting for GTK
// to allocate the container: a bar drawn or made before then is where it will show.
void allocate_edges(GtkWidget* container, int width, int height);

// Puts a child above the others (last in the stacking order).
void raise(GtkWidget* container, GtkWidget* child);

// The rectangle a child was placed at; false when the widget is not a child.
bool rect_of(GtkWidget* container, GtkWidget* child, GdkRectangle* rect);

}  // namespace zub::platform::place
