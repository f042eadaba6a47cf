#include "platform/gl/blit.hpp"

#include <cstring>

#include "core/log.hpp"
#include "platform/gl/gl_state.hpp"

namespace kestrum::platform::gl {

namespace {

// A software rasteriser runs a flipping blit as a textured draw: tens of milliseconds
// for a large window, every frame, blink frames included. Row by row, each copy keeps
// its row order and is a plain memory copy there, as long as both buffers have one
// layout (drawables are stored as the window's buffer is). A GPU flips for free, and
// one call is cheaper for it.
bool copies_rows_faster() {
    static const bool software = [] {
        const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe"));
    }();
    return software;
}

}  // namespace

void blit_to_framebuffer(const Texture& texture, unsigned framebuffer, int width, int height) {
    if (width <= 0 || height <= 0) return;
    GLuint source = 0;
    glGenFramebuffers(1, &source);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           texture.native_handle(), 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glDisable(GL_SCISSOR_TEST);
    // Texture row 0 is the top; the window's row 0 is its bottom.
    const auto w = static_cast<GLint>(texture.width());
    const auto h = static_cast<GLint>(texture.height());
    if (w == width && h == height && copies_rows_faster()) {
        for (GLint y = 0; y < h; ++y)
            glBlitFramebuffer(0, y, w, y + 1, 0, h - 1 - y, w, h - y, GL_COLOR_BUFFER_BIT,
                              GL_NEAREST);
    } else {
        glBlitFramebuffer(0, 0, w, h, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &source);
    detail::gl_ok("blit_to_framebuffer");
}

}  // namespace kestrum::platform::gl
