/*
 * Defines the lazily opened GTK library record and the gtk_library calls that load it, report its
 * failure, or require it.
 */
#include "view/backend/gtk_library.h"

namespace zub {

ZUB_LAZY_LIBRARY(g_gtk, ZUB_SONAME_GTK, "the GUI (GTK 3)", ZUB_GTK_FUNCTIONS);

namespace gtk_library {

bool load() { return lazy_library::load(g_gtk); }
const std::string& failure() { return g_gtk.failure; }
void require() { lazy_library::require(g_gtk); }

}  // namespace gtk_library
}  // namespace zub
