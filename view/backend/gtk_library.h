// GTK 3, GDK, Cairo, Pango and GLib, opened when first used (system/lazy_library.h): `zub --cli`
// that never draws loads none of them; `zub` loads them to open the display. The functions the
// backend and the console window call are pointers of the same names in namespace zub, filled from
// libgtk-3 and the libraries it needs; a GUI routine loads them before it runs (`needs_gui`), and
// so does opening the display.
#pragma once

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include "system/lazy_library.h"

// clang-format off
#define ZUB_GTK_FUNCTIONS(X)                                                                                     \
    X(cairo_append_path) X(cairo_clip) X(cairo_close_path) X(cairo_copy_path) X(cairo_create) X(cairo_curve_to)  \
    X(cairo_destroy) X(cairo_fill) X(cairo_fill_preserve) X(cairo_get_matrix) X(cairo_get_source)                \
    X(cairo_identity_matrix) X(cairo_image_surface_create) X(cairo_image_surface_create_for_data)                \
    X(cairo_image_surface_get_data) X(cairo_image_surface_get_height) X(cairo_image_surface_get_stride)          \
    X(cairo_image_surface_get_width) X(cairo_line_to) X(cairo_mask_surface) X(cairo_matrix_init)                 \
    X(cairo_matrix_init_identity) X(cairo_matrix_init_scale) X(cairo_matrix_init_translate)                      \
    X(cairo_matrix_invert) X(cairo_matrix_multiply) X(cairo_matrix_transform_point) X(cairo_move_to)             \
    X(cairo_new_path) X(cairo_paint) X(cairo_path_destroy) X(cairo_pattern_add_color_stop_rgba)                  \
    X(cairo_pattern_create_for_surface) X(cairo_pattern_create_linear) X(cairo_pattern_create_radial)            \
    X(cairo_pattern_destroy) X(cairo_pattern_reference) X(cairo_pattern_set_extend) X(cairo_pattern_set_filter)  \
    X(cairo_pattern_set_matrix) X(cairo_rectangle) X(cairo_restore) X(cairo_rotate) X(cairo_save) X(cairo_scale) \
    X(cairo_set_antialias) X(cairo_set_dash) X(cairo_set_fill_rule) X(cairo_set_line_cap) X(cairo_set_line_join) \
    X(cairo_set_line_width) X(cairo_set_matrix) X(cairo_set_miter_limit) X(cairo_set_operator)                   \
    X(cairo_set_source) X(cairo_set_source_rgb) X(cairo_set_source_rgba) X(cairo_set_source_surface)             \
    X(cairo_status) X(cairo_stroke) X(cairo_stroke_preserve) X(cairo_surface_create_similar_image)               \
    X(cairo_surface_destroy) X(cairo_surface_flush) X(cairo_surface_mark_dirty) X(cairo_surface_reference)       \
    X(cairo_surface_set_device_scale) X(cairo_surface_status) X(cairo_transform) X(cairo_translate)              \
    X(cairo_user_to_device_distance) X(g_canonicalize_filename) X(g_file_get_path) X(g_file_get_type)            \
    X(g_filename_from_uri) X(g_filename_to_uri) X(g_free) X(g_idle_add) X(g_idle_add_full)                       \
    X(g_intern_static_string) X(g_list_append) X(g_list_free) X(g_list_remove) X(g_log_default_handler)          \
    X(g_log_set_handler) X(g_main_context_get_poll_func) X(g_main_context_iteration)                             \
    X(g_main_context_set_poll_func) X(g_main_context_wakeup) X(g_malloc) X(g_object_get) X(g_object_get_data)    \
    X(g_object_new) X(g_object_ref) X(g_object_ref_sink) X(g_object_set_data) X(g_object_unref)                  \
    X(g_once_init_enter) X(g_once_init_leave) X(g_signal_connect_data) X(g_signal_handlers_disconnect_matched)   \
    X(g_signal_stop_emission_by_name) X(g_slist_free) X(g_source_remove) X(g_strfreev) X(g_strv_length)          \
    X(g_thread_self) X(g_timeout_add) X(g_type_check_class_cast) X(g_type_check_instance_cast)                   \
    X(g_type_check_instance_is_a) X(g_type_class_adjust_private_offset) X(g_type_class_peek_parent)              \
    X(g_type_is_a) X(g_type_register_static_simple) X(g_unichar_to_utf8) X(g_uri_list_extract_uris)              \
    X(g_utf8_find_next_char) X(g_utf8_get_char) X(g_utf8_offset_to_pointer) X(g_utf8_pointer_to_offset) X(g_utf8_strlen)                  \
    X(g_utf8_validate) X(gdk_atom_intern_static_string) X(gdk_cursor_new_from_name) X(gdk_device_get_position)   \
    X(gdk_display_get_default) X(gdk_display_get_default_seat) X(gdk_display_get_monitor)                        \
    X(gdk_display_get_monitor_at_point) X(gdk_display_get_n_monitors) X(gdk_display_get_primary_monitor)         \
    X(gdk_event_copy) X(gdk_event_free) X(gdk_event_get) X(gdk_event_handler_set) X(gdk_event_put)               \
    X(gdk_keymap_get_for_display) X(gdk_keymap_translate_keyboard_state) X(gdk_keyval_to_unicode)                \
    X(gdk_keyval_to_upper) X(gdk_monitor_get_geometry) X(gdk_monitor_get_scale_factor) X(gdk_pixbuf_get_height)  \
    X(gdk_pixbuf_get_n_channels) X(gdk_pixbuf_get_rowstride) X(gdk_pixbuf_get_width) X(gdk_pixbuf_read_pixels)   \
    X(gdk_screen_get_default) X(gdk_screen_get_resolution) X(gdk_seat_get_pointer)                               \
    X(gdk_selection_owner_set_for_display) X(gdk_window_coords_to_parent) X(gdk_window_get_device_position)      \
    X(gdk_window_get_device_position_double) X(gdk_window_get_display) X(gdk_window_get_height)                  \
    X(gdk_window_get_parent) X(gdk_window_get_position) X(gdk_window_get_root_origin)                            \
    X(gdk_window_get_scale_factor) X(gdk_window_get_user_data) X(gdk_window_get_width)                           \
    X(gdk_window_get_window_type) X(gdk_window_lower) X(gdk_window_move_resize) X(gdk_window_new)                \
    X(gdk_window_raise) X(gdk_window_set_cursor) X(gtk_adjustment_configure) X(gtk_adjustment_get_lower)         \
    X(gtk_adjustment_get_page_size) X(gtk_adjustment_get_upper) X(gtk_adjustment_get_value)                      \
    X(gtk_adjustment_new) X(gtk_adjustment_set_page_increment) X(gtk_adjustment_set_page_size)                   \
    X(gtk_adjustment_set_step_increment) X(gtk_adjustment_set_value) X(gtk_bin_get_child) X(gtk_bin_get_type)    \
    X(gtk_box_get_type) X(gtk_box_new) X(gtk_box_pack_end) X(gtk_box_pack_start) X(gtk_button_get_type)          \
    X(gtk_button_new_with_label) X(gtk_button_set_always_show_image) X(gtk_button_set_image)                     \
    X(gtk_button_set_label) X(gtk_calendar_get_date) X(gtk_calendar_get_type) X(gtk_calendar_new)                \
    X(gtk_calendar_select_day) X(gtk_calendar_select_month) X(gtk_cell_renderer_text_new)                        \
    X(gtk_check_button_new_with_label) X(gtk_clipboard_clear) X(gtk_clipboard_get) X(gtk_clipboard_set_text)     \
    X(gtk_clipboard_set_with_data) X(gtk_clipboard_wait_for_contents) X(gtk_clipboard_wait_for_image)            \
    X(gtk_clipboard_wait_for_text) X(gtk_combo_box_get_active) X(gtk_combo_box_get_has_entry)                    \
    X(gtk_combo_box_get_type) X(gtk_combo_box_popup) X(gtk_combo_box_set_active)                                 \
    X(gtk_combo_box_text_append_text) X(gtk_combo_box_text_get_type) X(gtk_combo_box_text_new)                   \
    X(gtk_combo_box_text_new_with_entry) X(gtk_combo_box_text_remove_all) X(gtk_container_add)                   \
    X(gtk_container_forall) X(gtk_container_get_children) X(gtk_container_get_type) X(gtk_container_remove)      \
    X(gtk_css_provider_load_from_data) X(gtk_css_provider_new) X(gtk_dialog_get_type) X(gtk_dialog_response)     \
    X(gtk_dialog_run) X(gtk_editable_get_type) X(gtk_editable_select_region) X(gtk_entry_get_text)               \
    X(gtk_entry_get_type) X(gtk_entry_new) X(gtk_entry_set_alignment) X(gtk_entry_set_placeholder_text)          \
    X(gtk_entry_set_text) X(gtk_entry_set_visibility) X(gtk_event_box_new) X(gtk_events_pending)                 \
    X(gtk_file_chooser_add_filter) X(gtk_file_chooser_dialog_new) X(gtk_file_chooser_get_action)                 \
    X(gtk_file_chooser_get_filename) X(gtk_file_chooser_get_filenames) X(gtk_file_chooser_get_type)              \
    X(gtk_file_chooser_select_filename) X(gtk_file_chooser_set_current_folder)                                   \
    X(gtk_file_chooser_set_current_name) X(gtk_file_chooser_set_do_overwrite_confirmation)                       \
    X(gtk_file_chooser_set_select_multiple) X(gtk_file_filter_add_pattern) X(gtk_file_filter_new)                \
    X(gtk_file_filter_set_name) X(gtk_font_chooser_dialog_new) X(gtk_font_chooser_get_font_desc)                 \
    X(gtk_font_chooser_get_type) X(gtk_font_chooser_set_filter_func) X(gtk_font_chooser_set_font)                \
    X(gtk_frame_get_type) X(gtk_frame_new) X(gtk_frame_set_label) X(gtk_get_current_event_state)                 \
    X(gtk_im_context_filter_keypress) X(gtk_im_context_focus_in) X(gtk_im_context_focus_out)                     \
    X(gtk_im_context_get_preedit_string) X(gtk_im_context_set_client_window)                                     \
    X(gtk_im_context_set_cursor_location) X(gtk_im_context_set_use_preedit) X(gtk_im_multicontext_new)           \
    X(gtk_image_new_from_surface) X(gtk_init_check) X(gtk_label_get_type) X(gtk_label_new)                       \
    X(gtk_label_set_ellipsize) X(gtk_label_set_line_wrap) X(gtk_label_set_text) X(gtk_label_set_xalign)          \
    X(gtk_label_set_yalign) X(gtk_list_store_clear) X(gtk_list_store_get_type)                                   \
    X(gtk_list_store_insert_with_values) X(gtk_list_store_new) X(gtk_main_do_event) X(gtk_main_iteration_do)     \
    X(gtk_menu_bar_new) X(gtk_menu_get_type) X(gtk_menu_item_get_type) X(gtk_menu_item_new_with_label)           \
    X(gtk_menu_item_set_submenu) X(gtk_menu_new) X(gtk_menu_popup_at_pointer) X(gtk_menu_shell_append)           \
    X(gtk_menu_shell_get_type) X(gtk_message_dialog_new) X(gtk_notebook_append_page)                             \
    X(gtk_notebook_get_current_page) X(gtk_notebook_get_n_pages) X(gtk_notebook_get_nth_page)                    \
    X(gtk_notebook_get_type) X(gtk_notebook_new) X(gtk_notebook_remove_page) X(gtk_notebook_set_current_page)    \
    X(gtk_notebook_set_scrollable) X(gtk_orientable_get_orientation) X(gtk_orientable_get_type)                  \
    X(gtk_orientable_set_orientation) X(gtk_progress_bar_get_type) X(gtk_progress_bar_new)                       \
    X(gtk_progress_bar_set_fraction) X(gtk_progress_bar_set_inverted) X(gtk_radio_button_get_type)               \
    X(gtk_radio_button_new_from_widget) X(gtk_radio_button_new_with_label) X(gtk_range_get_adjustment)           \
    X(gtk_range_get_type) X(gtk_range_get_value) X(gtk_range_set_inverted) X(gtk_range_set_value)                \
    X(gtk_scale_get_type) X(gtk_scale_new_with_range) X(gtk_scale_set_draw_value) X(gtk_scrollbar_new)           \
    X(gtk_scrolled_window_get_type) X(gtk_scrolled_window_new) X(gtk_scrolled_window_set_policy)                 \
    X(gtk_scrolled_window_set_shadow_type) X(gtk_selection_data_free) X(gtk_selection_data_get_data_with_length) \
    X(gtk_selection_data_get_target) X(gtk_selection_data_get_targets) X(gtk_selection_data_set)                 \
    X(gtk_separator_menu_item_new) X(gtk_settings_get_default) X(gtk_style_context_add_class)                    \
    X(gtk_style_context_add_provider) X(gtk_style_context_add_provider_for_screen)                               \
    X(gtk_style_context_get_color) X(gtk_style_context_lookup_color) X(gtk_style_provider_get_type)              \
    X(gtk_targets_include_image) X(gtk_targets_include_text) X(gtk_text_buffer_get_bounds)                       \
    X(gtk_text_buffer_get_text) X(gtk_text_buffer_set_text) X(gtk_text_view_get_buffer)                          \
    X(gtk_text_view_get_type) X(gtk_text_view_new) X(gtk_text_view_set_justification)                            \
    X(gtk_text_view_set_wrap_mode) X(gtk_toggle_button_get_active) X(gtk_toggle_button_get_type)                 \
    X(gtk_toggle_button_new_with_label) X(gtk_toggle_button_set_active) X(gtk_toggle_button_set_inconsistent)    \
    X(gtk_tree_model_get) X(gtk_tree_model_get_column_type) X(gtk_tree_model_get_iter_first)                     \
    X(gtk_tree_model_get_n_columns) X(gtk_tree_model_get_path) X(gtk_tree_model_get_type)                        \
    X(gtk_tree_model_iter_n_children) X(gtk_tree_model_iter_next) X(gtk_tree_path_free)                          \
    X(gtk_tree_path_get_indices) X(gtk_tree_path_new_from_indices) X(gtk_tree_selection_get_selected)            \
    X(gtk_tree_selection_select_iter) X(gtk_tree_selection_select_path) X(gtk_tree_selection_unselect_all)       \
    X(gtk_tree_view_get_model) X(gtk_tree_view_get_selection) X(gtk_tree_view_get_type)                          \
    X(gtk_tree_view_insert_column_with_attributes) X(gtk_tree_view_new_with_model)                               \
    X(gtk_tree_view_scroll_to_cell) X(gtk_tree_view_set_headers_visible) X(gtk_widget_activate)                  \
    X(gtk_widget_destroy) X(gtk_widget_draw) X(gtk_widget_get_allocation) X(gtk_widget_get_can_focus)            \
    X(gtk_widget_get_events) X(gtk_widget_get_has_window) X(gtk_widget_get_parent_window)                        \
    X(gtk_widget_get_preferred_height) X(gtk_widget_get_preferred_height_for_width)                              \
    X(gtk_widget_get_preferred_size) X(gtk_widget_get_preferred_width) X(gtk_widget_get_realized)                \
    X(gtk_widget_get_scale_factor) X(gtk_widget_get_state_flags) X(gtk_widget_get_style_context)                 \
    X(gtk_widget_get_type) X(gtk_widget_get_visible) X(gtk_widget_get_visual) X(gtk_widget_get_window)           \
    X(gtk_widget_grab_focus) X(gtk_widget_has_default) X(gtk_widget_hide) X(gtk_widget_in_destruction)           \
    X(gtk_widget_is_focus) X(gtk_widget_is_sensitive) X(gtk_widget_queue_draw) X(gtk_widget_queue_resize)        \
    X(gtk_widget_register_window) X(gtk_widget_set_allocation) X(gtk_widget_set_can_focus)                       \
    X(gtk_widget_set_has_window) X(gtk_widget_set_parent) X(gtk_widget_set_realized) X(gtk_widget_set_sensitive) \
    X(gtk_widget_set_size_request) X(gtk_widget_set_visible) X(gtk_widget_set_window) X(gtk_widget_show)         \
    X(gtk_widget_show_all) X(gtk_widget_size_allocate) X(gtk_widget_unparent) X(gtk_window_deiconify)            \
    X(gtk_window_fullscreen) X(gtk_window_get_focus) X(gtk_window_get_type) X(gtk_window_iconify)                \
    X(gtk_window_is_active) X(gtk_window_list_toplevels) X(gtk_window_maximize) X(gtk_window_move)               \
    X(gtk_window_new) X(gtk_window_present) X(gtk_window_resize) X(gtk_window_set_decorated)                     \
    X(gtk_window_set_default_size) X(gtk_window_set_focus_on_map) X(gtk_window_set_modal)                        \
    X(gtk_window_set_resizable) X(gtk_window_set_title) X(gtk_window_set_transient_for)                          \
    X(gtk_window_set_type_hint) X(gtk_window_unfullscreen) X(gtk_window_unmaximize) X(pango_attr_background_new) \
    X(pango_attr_family_new) X(pango_attr_foreground_new) X(pango_attr_line_height_new_absolute)                 \
    X(pango_attr_list_copy) X(pango_attr_list_insert) X(pango_attr_list_new) X(pango_attr_list_unref)            \
    X(pango_attr_size_new_absolute) X(pango_attr_strikethrough_new) X(pango_attr_style_new)                      \
    X(pango_attr_underline_new) X(pango_attr_weight_new) X(pango_cairo_create_layout)                            \
    X(pango_cairo_font_map_get_default) X(pango_cairo_layout_path) X(pango_cairo_show_layout)                    \
    X(pango_font_describe) X(pango_font_description_copy) X(pango_font_description_free)                         \
    X(pango_font_description_from_string) X(pango_font_description_get_family)                                   \
    X(pango_font_description_get_size) X(pango_font_description_get_style) X(pango_font_description_get_weight)  \
    X(pango_font_description_new) X(pango_font_description_set_absolute_size)                                    \
    X(pango_font_description_set_family) X(pango_font_description_set_style)                                     \
    X(pango_font_description_set_weight) X(pango_font_description_to_string) X(pango_font_family_is_monospace)   \
    X(pango_font_map_create_context) X(pango_font_map_load_font) X(pango_layout_get_attributes)                  \
    X(pango_layout_get_extents) X(pango_layout_get_iter) X(pango_layout_get_line_count)                          \
    X(pango_layout_index_to_line_x) X(pango_layout_index_to_pos) X(pango_layout_iter_free)                       \
    X(pango_layout_iter_get_line_yrange) X(pango_layout_iter_next_line) X(pango_layout_set_alignment)            \
    X(pango_layout_set_attributes) X(pango_layout_set_font_description) X(pango_layout_set_tabs)                 \
    X(pango_layout_set_text) X(pango_layout_set_width) X(pango_layout_set_wrap) X(pango_layout_xy_to_index)      \
    X(pango_tab_array_free) X(pango_tab_array_new_with_positions)
// clang-format on

namespace zub {

// Each listed name becomes a pointer declared in namespace zub with the exact type of the global C
// function's address, `decltype(&::name)`, so its arguments and result type-check as a direct call
// would. Inside zub, an unqualified call such as cairo_create(...) finds this pointer before the
// global function, because the namespace member hides the global one. The calls therefore go
// through pointers that load or require must bind before any of them is used. The type is taken
// from a declaration, so every listed name must be declared by gtk/gtk.h or pango/pangocairo.h, or
// this line does not compile.
#define ZUB_LAZY_EXTERN(name) extern decltype(&::name) name;
// Expands the list once, so that X(cairo_create) becomes `extern decltype(&::cairo_create)
// cairo_create;`. Every entry gets a declaration here, and the .cpp passes the same
// ZUB_GTK_FUNCTIONS list to ZUB_LAZY_LIBRARY, so declarations and bindings cannot drift apart. A
// function is added by naming it in the list once, and nothing else needs editing. The helper
// macro is undefined right after the expansion so that its short name does not leak into files
// that include this header.
ZUB_GTK_FUNCTIONS(ZUB_LAZY_EXTERN)
#undef ZUB_LAZY_EXTERN

namespace gtk_library {

// Opens GTK and its libraries and binds the functions; false (with the reason in `failure`) when
// they cannot be. Raises nothing.
bool load();
// Returns a reference to the failure field of g_gtk, which is a namespace-scope object in the
// .cpp. The string therefore lives for the whole run, and the reference stays valid after the call
// returns. After load has returned false, it gives the reason for the failure to the caller, which
// can then report it without raising.
const std::string& failure();
// As load, raising internal/not-here naming GTK when it cannot.
void require();

// A routine that loads GTK before it runs, for function::add_routine.
template <auto Entry>
auto needs_gui(const int32_t* r) {
    // Runs before Entry, so every GTK, GDK, Cairo, Pango or GLib pointer that Entry calls is bound
    // by the time it is used. When the libraries cannot be opened, require raises, and Entry never
    // runs. Because each routine does this for itself, a program that calls only non-GUI routines
    // never opens the libraries. Every call to a wrapped routine goes through require, not only
    // the first one.
    require();
    // Passes the routine's argument pointer on unchanged and returns whatever Entry returns,
    // because the `auto` return type is deduced from Entry. As a result, needs_gui<camera_open>
    // has the same signature as camera_open and can be stored in a function::RoutineEntry table.
    // Each Entry instantiates a separate plain function that holds no state, so taking its address
    // inside a constexpr table, as the camera routines do, needs no object.
    return Entry(r);
}

}  // namespace gtk_library
}  // namespace zub
