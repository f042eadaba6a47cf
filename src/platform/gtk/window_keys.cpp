// Keys and the input method: a press is a menu command, text for the input method,
// or a key for the view, in that order.
#include <cmath>
#include <cstdint>
#include <optional>

#include "platform/gtk/window_impl.hpp"

namespace kestrum::platform::gtk {

namespace {

using Impl = GtkWindowImpl::Impl;

gboolean on_key_pressed(GtkEventControllerKey* controller, guint keyval, guint keycode,
                        GdkModifierType state, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->view()) return FALSE;
    if (is_super_key(keyval)) {
        self->super_down = true;
        self->handler->flags_changed(pointer_modifier_flags(state, true));
    }
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
    std::optional<KeyEvent> key = translate_key(event, keyval, keycode, state);
    if (key) {
        if (auto action = self->app().menu_action_for(*key)) {
            self->app().dispatch(*action);
            return TRUE;
        }
    }
    // Text the input method takes arrives as its commit instead. GTK's own method
    // would type the letter of a Super shortcut.
    const bool command = key && (key->modifier_flags & kCommandKeyMask);
    self->place_input_method();
    if (event && !command && gtk_im_context_filter_keypress(self->im, event)) return TRUE;
    if (!key || !self->view()) return FALSE;
    self->handler->key_down(*key);
    return TRUE;
}

void on_key_released(GtkEventControllerKey* controller, guint keyval, guint, GdkModifierType state,
                     gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (is_super_key(keyval)) {
        self->super_down = false;
        // The state is the one before the release: Super leaves it here.
        if (auto* view = self->view())
            view->flags_changed(modifier_flags(state) &
                                ~static_cast<std::uint64_t>(kCommandKeyMask));
    }
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(controller));
    if (event && !self->destroyed) gtk_im_context_filter_keypress(self->im, event);
}

void on_commit(GtkIMContext*, const char* text, gpointer data) {
    auto* view = static_cast<Impl*>(data)->view();
    if (view && text) view->insert_text(text);
}

void on_preedit_changed(GtkIMContext* im, gpointer data) {
    auto* view = static_cast<Impl*>(data)->view();
    if (!view) return;
    char* text = nullptr;
    gtk_im_context_get_preedit_string(im, &text, nullptr, nullptr);
    view->set_marked_text(text ? text : "");
    g_free(text);
}

void on_preedit_end(GtkIMContext*, gpointer data) {
    if (auto* view = static_cast<Impl*>(data)->view()) view->set_marked_text("");
}

}  // namespace

void GtkWindowImpl::Impl::connect_keys(GtkWidget* window) {
    // Captured before the focus machinery sees Tab or arrows.
    GtkEventController* keys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key_pressed), this);
    g_signal_connect(keys, "key-released", G_CALLBACK(on_key_released), this);
    gtk_widget_add_controller(window, keys);

    // The input method: GTK's own (dead keys, compose) or the desktop's.
    im = gtk_im_multicontext_new();
    gtk_im_context_set_client_widget(im, area);
    gtk_im_context_set_use_preedit(im, TRUE);
    g_signal_connect(im, "commit", G_CALLBACK(on_commit), this);
    g_signal_connect(im, "preedit-changed", G_CALLBACK(on_preedit_changed), this);
    g_signal_connect(im, "preedit-end", G_CALLBACK(on_preedit_end), this);
}

void GtkWindowImpl::Impl::place_input_method() {
    auto rect = handler ? handler->text_input_rect() : std::nullopt;
    if (!rect) return;
    GdkRectangle at{static_cast<int>(rect->origin.x), static_cast<int>(rect->origin.y),
                    static_cast<int>(std::ceil(rect->size.width)),
                    static_cast<int>(std::ceil(rect->size.height))};
    gtk_im_context_set_cursor_location(im, &at);
}

}  // namespace kestrum::platform::gtk
