/*
 * Reads and writes the default display's clipboard, or its primary selection, through GDK, and
 * always answers reads from the main loop rather than within the call. Each read allocates a
 * PasteRead that carries the caller's completion and the content gathered so far. Every path of a
 * read ends in one call to finish: the text callback, an idle callback when there is nothing to
 * fetch, or the image chain of image_offered and then image_copied. Images are fetched as PNG when
 * offered and otherwise as TIFF, copied whole into a memory stream, and placed in the matching
 * field of the content. make_pasteboard creates the object, and watch_clipboard only logs what the
 * clipboard offers.
 */
#include "platform/gtk/pasteboard.hpp"

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "platform/gtk/gtk_app.hpp"

namespace kestrum::platform::gtk {

namespace {

// One pending read: the caller's completion and what has arrived so far.
struct PasteRead {
    // Called once, from finish, which moves the content into it.
    std::function<void(PasteboardContent)> done;
    PasteboardContent content;
    // Owned reference, created in image_offered and released in finish; null for text reads and
    // for reads with nothing to fetch.
    GOutputStream* sink = nullptr;  // image bytes as they are copied

    // Runs the completion before releasing anything, then deletes the record, so nothing may touch
    // the read after this call.
    void finish() {
        done(std::move(content));
        if (sink) g_object_unref(sink);
        delete this;
    }
};

// A failed read still calls finish, so the caller is always answered; the string is then left as
// it was.
void read_text(GdkClipboard* clipboard, PasteRead* read) {
    gdk_clipboard_read_text_async(
        clipboard, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* r = static_cast<PasteRead*>(data);
            GError* error = nullptr;
            char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, &error);
            if (text) {
                r->content.string = text;
            } else {
                KLOG_DEBUG(kTarget, "clipboard text could not be read: {}",
                           error ? error->message : "unknown error");
            }
            g_clear_error(&error);
            g_free(text);
            r->finish();
        },
        read);
}

// The image's bytes have all been copied into the read's sink, or failed to.
void image_copied(GObject* sink, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<PasteRead*>(data);
    GError* error = nullptr;
    // Only one of png and tiff was emplaced by image_offered, so this picks the slot that is being
    // filled.
    auto& bytes = r->content.png ? r->content.png : r->content.tiff;
    if (g_output_stream_splice_finish(G_OUTPUT_STREAM(sink), result, &error) < 0) {
        KLOG_DEBUG(kTarget, "clipboard image could not be read: {}",
                   error ? error->message : "unknown error");
        g_clear_error(&error);
        // On failure the slot is emptied, so the caller sees no image at all rather than partial
        // bytes.
        bytes.reset();
    } else {
        auto* memory = G_MEMORY_OUTPUT_STREAM(sink);
        const auto* start =
            static_cast<const std::uint8_t*>(g_memory_output_stream_get_data(memory));
        // The bytes are copied out of the stream's buffer, which goes away when finish releases
        // the sink.
        bytes->assign(start, start + g_memory_output_stream_get_data_size(memory));
    }
    r->finish();
}

// The clipboard's owner has answered with a stream of the image: copy it all.
void image_offered(GObject* source, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<PasteRead*>(data);
    const char* chosen = nullptr;
    GError* error = nullptr;
    GInputStream* stream =
        gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, &chosen, &error);
    if (!stream) {
        KLOG_DEBUG(kTarget, "clipboard image could not be read: {}",
                   error ? error->message : "unknown error");
        g_clear_error(&error);
        r->finish();
        return;
    }
    // Only PNG and TIFF are requested, so any answer other than PNG is stored as TIFF.
    const bool png = chosen && std::string_view(chosen) == "image/png";
    if (png) {
        r->content.png.emplace();
    } else {
        r->content.tiff.emplace();
    }
    // The splice closes both streams when it is done, and its completion is the only place that
    // finishes the read from here on.
    r->sink = g_memory_output_stream_new_resizable();
    g_output_stream_splice_async(r->sink, stream,
                                 GOutputStreamSpliceFlags(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                                          G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
                                 G_PRIORITY_DEFAULT, nullptr, image_copied, r);
    g_object_unref(stream);
}

class GtkPasteboard final : public Pasteboard {
  public:
    explicit GtkPasteboard(bool primary) : primary_(primary) {}

    bool has_string() override {
        GdkClipboard* clipboard = this->clipboard();
        return clipboard && gdk_content_formats_contain_gtype(gdk_clipboard_get_formats(clipboard),
                                                              G_TYPE_STRING);
    }
    bool has_image() override { return image_mime() != nullptr; }
    void set_string(const std::string& text) override {
        if (GdkClipboard* clipboard = this->clipboard())
            gdk_clipboard_set_text(clipboard, text.c_str());
    }
    // Clears the clipboard only while this process owns it, so content set by another program is
    // left alone.
    void clear_own() override {
        GdkClipboard* clipboard = this->clipboard();
        if (clipboard && gdk_clipboard_is_local(clipboard))
            gdk_clipboard_set_content(clipboard, nullptr);
    }

    void read(bool images, std::function<void(PasteboardContent)> done) override {
        // Raw allocation, deleted by PasteRead::finish on whichever path ends the read.
        auto* read = new PasteRead{std::move(done), {}, nullptr};
        GdkClipboard* clipboard = this->clipboard();
        const char* mime = image_mime();
        // This is set even when text is read instead of the image, so the caller still learns that
        // an image was on offer.
        read->content.image_offered = images && mime != nullptr;
        // Text only when text is offered: some owners answer any request with what
        // they hold, and a picture read as text would be typed into the shell.
        if (clipboard && has_string()) {
            read_text(clipboard, read);
            return;
        }
        if (!clipboard || !images || !mime) {
            // Nothing to wait for; still answered from the main loop, as a read is.
            g_idle_add_once([](gpointer data) { static_cast<PasteRead*>(data)->finish(); }, read);
            return;
        }
        // GDK takes a null-terminated list of types; only the preferred one is asked for.
        const char* mimes[] = {mime, nullptr};
        gdk_clipboard_read_async(clipboard, mimes, G_PRIORITY_DEFAULT, nullptr, image_offered,
                                 read);
    }

    // Decodes any format a GdkTexture can load and encodes it again as PNG, for example the TIFF
    // bytes of a paste; returns nullopt when either decoding or encoding fails.
    std::optional<std::vector<std::uint8_t>> image_as_png(
        const std::vector<std::uint8_t>& image) override {
        GBytes* bytes = g_bytes_new(image.data(), image.size());
        GdkTexture* texture = gdk_texture_new_from_bytes(bytes, nullptr);
        g_bytes_unref(bytes);
        if (!texture) return std::nullopt;
        GBytes* png = gdk_texture_save_to_png_bytes(texture);
        g_object_unref(texture);
        if (!png) return std::nullopt;
        gsize size = 0;
        const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(png, &size));
        std::vector<std::uint8_t> out(data, data + size);
        g_bytes_unref(png);
        return out;
    }

  private:
    // Null when there is no default display, so every caller checks it before use.
    GdkClipboard* clipboard() {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return nullptr;
        return primary_ ? gdk_display_get_primary_clipboard(display)
                        : gdk_display_get_clipboard(display);
    }

    // The image type a paste reads: PNG first, then TIFF; null when neither is offered.
    const char* image_mime() {
        GdkClipboard* clipboard = this->clipboard();
        if (!clipboard) return nullptr;
        GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
        for (const char* mime : {"image/png", "image/tiff"})
            if (gdk_content_formats_contain_mime_type(formats, mime)) return mime;
        return nullptr;
    }

    bool primary_;
};

void on_clipboard_changed(GdkClipboard* clipboard, gpointer) {
    char* formats = gdk_content_formats_to_string(gdk_clipboard_get_formats(clipboard));
    KLOG_DEBUG(kTarget, "clipboard offers {}", formats);
    g_free(formats);
}

}  // namespace

// The object looks up its clipboard on each use, so it can be created before the display opens.
std::unique_ptr<Pasteboard> make_pasteboard(bool primary) {
    return std::make_unique<GtkPasteboard>(primary);
}

// Watches only the regular clipboard, not the primary selection, and does nothing without a
// display.
void watch_clipboard() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
    g_signal_connect(gdk_display_get_clipboard(display), "changed",
                     G_CALLBACK(on_clipboard_changed), nullptr);
}

}  // namespace kestrum::platform::gtk
