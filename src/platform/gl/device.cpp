// The GL device: context bookkeeping and the factories for buffers, textures and samplers.
#include "core/log.hpp"
#include "platform/gl/gl_state.hpp"
#include "platform/gpu.hpp"

namespace kestrum::platform {

using detail::GlState;
using detail::kLogTarget;

namespace detail {

// The context is made current first so that the deletes act on the context in which these names
// were created.
GlState::~GlState() {
    if (make_current) make_current();
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &buffer1_texture);
    glDeleteBuffers(1, &vertex_bytes_buffer);
    glDeleteVertexArrays(1, &vertex_array);
}

// On Invalid or an unlisted value this returns false and leaves out untouched.
bool gl_format(PixelFormat format, GlFormat& out) {
    switch (format) {
        case PixelFormat::R8Unorm:
            out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
            return true;
        case PixelFormat::RGBA8Unorm:
            out = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
            return true;
        case PixelFormat::BGRA8Unorm:
            // Unsized, so that GL may keep the BGRA bytes it is given as they are: Mesa
            // then stores B8G8R8A8, the layout of the window's buffer, which its
            // software rasteriser fills on its fast path and draws into the window
            // without converting.
            out = {GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE};
            return true;
        case PixelFormat::Invalid:
            break;
    }
    return false;
}

// Returns false, with out untouched, for any value outside the listed factors.
bool gl_blend_factor(BlendFactor f, GLenum& out) {
    switch (f) {
        case BlendFactor::Zero:
            out = GL_ZERO;
            return true;
        case BlendFactor::One:
            out = GL_ONE;
            return true;
        case BlendFactor::SourceColor:
            out = GL_SRC_COLOR;
            return true;
        case BlendFactor::OneMinusSourceColor:
            out = GL_ONE_MINUS_SRC_COLOR;
            return true;
        case BlendFactor::SourceAlpha:
            out = GL_SRC_ALPHA;
            return true;
        case BlendFactor::OneMinusSourceAlpha:
            out = GL_ONE_MINUS_SRC_ALPHA;
            return true;
        case BlendFactor::DestinationColor:
            out = GL_DST_COLOR;
            return true;
        case BlendFactor::OneMinusDestinationColor:
            out = GL_ONE_MINUS_DST_COLOR;
            return true;
        case BlendFactor::DestinationAlpha:
            out = GL_DST_ALPHA;
            return true;
        case BlendFactor::OneMinusDestinationAlpha:
            out = GL_ONE_MINUS_DST_ALPHA;
            return true;
    }
    return false;
}

// Returns false, with out untouched, for any value outside the listed operations.
bool gl_blend_operation(BlendOperation op, GLenum& out) {
    switch (op) {
        case BlendOperation::Add:
            out = GL_FUNC_ADD;
            return true;
        case BlendOperation::Subtract:
            out = GL_FUNC_SUBTRACT;
            return true;
        case BlendOperation::ReverseSubtract:
            out = GL_FUNC_REVERSE_SUBTRACT;
            return true;
        case BlendOperation::Min:
            out = GL_MIN;
            return true;
        case BlendOperation::Max:
            out = GL_MAX;
            return true;
    }
    return false;
}

// GL can hold several error flags at once, and each glGetError returns and clears one, so this
// loops until GL_NO_ERROR. Each error is logged.
bool gl_ok(const char* what) {
    bool ok = true;
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
        KLOG_ERROR(kLogTarget, "GL error 0x{:04x} in {}", e, what);
        ok = false;
    }
    return ok;
}

// This reuses the one shared framebuffer object and replaces its colour attachment on each call.
// The framebuffer stays bound to the target even when incomplete.
bool attach_framebuffer(GlState& gl, const Texture& texture, GLenum target) {
    glBindFramebuffer(target, gl.framebuffer);
    glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.native_handle(), 0);
    const GLenum status = glCheckFramebufferStatus(target);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        KLOG_ERROR(kLogTarget, "texture {}x{} cannot be attached to a framebuffer (0x{:04x})",
                   texture.width(), texture.height(), status);
        return false;
    }
    return true;
}

}  // namespace detail

// Invalid gives 0.
std::uint32_t bytes_per_pixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::R8Unorm:
            return 1;
        case PixelFormat::RGBA8Unorm:
        case PixelFormat::BGRA8Unorm:
            return 4;
        case PixelFormat::Invalid:
            break;
    }
    return 0;
}

// make_current runs first so every query and creation below reaches the intended context.
core::Result<std::shared_ptr<Device>> Device::from_current_context(
    std::shared_ptr<void> owner, std::function<void()> make_current) {
    if (make_current) make_current();
    // epoxy encodes the version as major×10 plus minor, so 33 is 3.3 and the message splits it
    // back with /10 and %10. OpenGL ES contexts are refused whatever their version.
    const int version = epoxy_gl_version();
    if (version < 33 || epoxy_is_desktop_gl() == 0) {
        return core::fail(fmt::format("OpenGL 3.3 or later is needed, the context offers {}.{}",
                                      version / 10, version % 10));
    }
    auto gl = std::make_shared<GlState>();
    // The GL state keeps the owner alive for as long as any device object holds that state.
    gl->owner = std::move(owner);
    gl->make_current = std::move(make_current);
    if (const auto* name = glGetString(GL_RENDERER)) {
        gl->renderer = reinterpret_cast<const char*>(name);
    }
    // These limits bound texture sizes in new_texture and trigger the warning in bind_inputs.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &gl->max_texture_size);
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &gl->max_texture_buffer_texels);
    // These are created once per device and shared by every encoder and command buffer.
    glGenVertexArrays(1, &gl->vertex_array);
    glGenBuffers(1, &gl->vertex_bytes_buffer);
    glGenTextures(1, &gl->buffer1_texture);
    glGenFramebuffers(1, &gl->framebuffer);
    // On failure the GL state is dropped here, and its destructor deletes the names created so
    // far.
    if (!detail::gl_ok("device setup")) return core::fail("failed to set up the GL device");
    KLOG_DEBUG(kLogTarget, "GL device '{}', GL {}.{}, max texture {}, max buffer texels {}",
               gl->renderer, version / 10, version % 10, gl->max_texture_size,
               gl->max_texture_buffer_texels);
    return std::shared_ptr<Device>(new Device(std::move(gl)));
}

const std::string& Device::name() const {
    return gl_->renderer;
}

std::uint32_t Device::max_texture_side() const {
    return static_cast<std::uint32_t>(gl_->max_texture_size);
}

void Device::make_current() const {
    if (gl_->make_current) gl_->make_current();
}

std::shared_ptr<CommandQueue> Device::new_command_queue() {
    return std::shared_ptr<CommandQueue>(new CommandQueue(gl_));
}

// Returns null for an unsupported format or for any side that is 0 or above the device limit. For
// example, a limit of 16384 refuses a width of 16385.
std::shared_ptr<Texture> Device::new_texture(const TextureDescriptor& d) {
    detail::GlFormat f{};
    if (!detail::gl_format(d.pixel_format, f)) {
        KLOG_ERROR(kLogTarget, "texture with unsupported pixel format {}",
                   static_cast<std::uint32_t>(d.pixel_format));
        return nullptr;
    }
    const auto max = static_cast<std::uint32_t>(gl_->max_texture_size);
    if (d.width == 0 || d.height == 0 || d.width > max || d.height > max) {
        KLOG_ERROR(kLogTarget, "texture size {}x{} outside 1..{}", d.width, d.height, max);
        return nullptr;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // With a single level, the texture is complete without mipmaps. Nearest filtering and clamping
    // are its defaults.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Null data allocates storage without filling it, so contents are undefined until drawn or
    // copied into.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(f.internal_format),
                 static_cast<GLsizei>(d.width), static_cast<GLsizei>(d.height), 0, f.format, f.type,
                 nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (!detail::gl_ok("new_texture")) {
        glDeleteTextures(1, &name);
        return nullptr;
    }
    return std::shared_ptr<Texture>(new Texture(gl_, name, d.pixel_format, d.width, d.height));
}

// Empty or null input gives null. Binding to GL_TEXTURE_BUFFER matches how bind_inputs later reads
// the buffer through a buffer texture.
std::shared_ptr<Buffer> Device::new_buffer_with_bytes(const void* bytes, std::size_t length) {
    if (length == 0 || bytes == nullptr) return nullptr;
    GLuint name = 0;
    glGenBuffers(1, &name);
    // Buffers are written once and drawn from within the frame.
    glBindBuffer(GL_TEXTURE_BUFFER, name);
    glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(length), bytes, GL_STREAM_DRAW);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    if (!detail::gl_ok("new_buffer_with_bytes")) {
        glDeleteBuffers(1, &name);
        return nullptr;
    }
    return std::shared_ptr<Buffer>(new Buffer(gl_, name, length));
}

std::shared_ptr<SamplerState> Device::new_sampler_state(const SamplerDescriptor& d) {
    // Any filter value other than Linear maps to nearest.
    auto filter = [](SamplerMinMagFilter f) {
        return f == SamplerMinMagFilter::Linear ? GL_LINEAR : GL_NEAREST;
    };
    GLuint name = 0;
    glGenSamplers(1, &name);
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, filter(d.min_filter));
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, filter(d.mag_filter));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (!detail::gl_ok("new_sampler_state")) {
        glDeleteSamplers(1, &name);
        return nullptr;
    }
    return std::shared_ptr<SamplerState>(new SamplerState(gl_, name));
}

Buffer::Buffer(std::shared_ptr<GlState> gl, unsigned name, std::size_t length)
    : gl_(std::move(gl)), name_(name), length_(length) {}

// The GL state is released only after this body runs, so it is still held when the buffer is
// deleted.
Buffer::~Buffer() {
    glDeleteBuffers(1, &name_);
}

SamplerState::SamplerState(std::shared_ptr<GlState> gl, unsigned name)
    : gl_(std::move(gl)), name_(name) {}

SamplerState::~SamplerState() {
    glDeleteSamplers(1, &name_);
}

}  // namespace kestrum::platform
