// Command queues, command buffers and render encoders. GL executes as commands are
// issued, so a command buffer only orders presents after its draws.
#include <algorithm>
#include <cstring>
#include <optional>

#include "core/log.hpp"
#include "platform/gl/gl_state.hpp"
#include "platform/gpu.hpp"

namespace kestrum::platform {

using detail::kLogTarget;

namespace {

// Draws of a few vertices per instance run batched: instances back to back as one
// list of vertices, the vertex main recovering the ids. A software rasteriser runs
// every instance of an instanced draw as a draw of its own, and Mesa's llvmpipe bins
// two triangles that make an axis-aligned rectangle as one rectangle only when a
// piece of a draw holds whole pairs; so a batch is whole instances of at most 1020
// vertices, a multiple of 6 and 4 that llvmpipe passes on in one piece.
constexpr std::uint32_t kBatchVertices = 1020;
// Vertices of one multi-draw, whole batches; below 2^20 the vertex main's division is exact.
constexpr std::uint32_t kPassVertices = kBatchVertices * 1024;
// 1020 × 1024 = 1,044,480, which is below 1,048,576.
static_assert(kPassVertices < (1u << 20));

// Where a batched draw's numbers go in its program.
struct BatchUniforms {
    // Uniform locations in the pipeline's program. draw_primitives takes the batched path only
    // when instance_vertices is 0 or more, that is, when the program has that uniform.
    GLint instance_vertices;
    GLint first_instance;
    GLint vertex_start;
};

// Draws `instance_count` instances of `vertex_count` vertices as batches of plain
// vertices, in passes of whole batches.
void draw_batched(detail::GlState& gl, const BatchUniforms& at, GLenum mode,
                  std::uint32_t vertex_start, std::uint32_t vertex_count,
                  std::uint32_t instance_count) {
    // The program gets the vertices per instance and the start as uniforms, since the batched draw
    // passes only plain vertex numbers.
    glUniform1i(at.instance_vertices, static_cast<GLint>(vertex_count));
    glUniform1i(at.vertex_start, static_cast<GLint>(vertex_start));
    // Whole instances per batch. With 6 vertices that is 170 (1020 vertices), with 4 it is 255,
    // and with 3 it is 340. A pass is 1024 batches, so 6 vertices gives 174,080 instances per
    // pass.
    const std::uint32_t batch_instances = kBatchVertices / vertex_count;
    const std::uint32_t pass_instances = batch_instances * (kPassVertices / kBatchVertices);
    // These vectors are held in GlState and cleared on each pass, so their storage is reused
    // across draws.
    auto& firsts = gl.batch_firsts;
    auto& counts = gl.batch_counts;
    // For example, 400 instances of 6 vertices make one pass of three batches: firsts 0, 1020 and
    // 2040 with counts 1020, 1020 and 360 (60 instances).
    for (std::uint32_t pass = 0; pass < instance_count;) {
        const std::uint32_t instances = std::min(pass_instances, instance_count - pass);
        firsts.clear();
        counts.clear();
        for (std::uint32_t done = 0; done < instances; done += batch_instances) {
            // Firsts count from zero within the pass. vertex_start and the pass's first instance
            // travel only as uniforms.
            firsts.push_back(static_cast<GLint>(done * vertex_count));
            counts.push_back(
                static_cast<GLsizei>(std::min(batch_instances, instances - done) * vertex_count));
        }
        // Set again for each pass so the program can offset the instance numbers of every pass
        // after the first.
        glUniform1i(at.first_instance, static_cast<GLint>(pass));
        glMultiDrawArrays(mode, firsts.data(), counts.data(), static_cast<GLsizei>(firsts.size()));
        pass += instances;
    }
}

// A strip has 0 vertices per primitive, so it never meets the batching condition and is always
// drawn instanced.
struct Primitive {
    GLenum mode;
    std::uint32_t vertices;  // of one primitive; 0 for a strip
};

// Every other PrimitiveType yields nullopt, and draw_primitives then refuses the draw.
std::optional<Primitive> gl_primitive(PrimitiveType type) {
    switch (type) {
        case PrimitiveType::Point:
            return Primitive{GL_POINTS, 1};
        case PrimitiveType::Line:
            return Primitive{GL_LINES, 2};
        case PrimitiveType::LineStrip:
            return Primitive{GL_LINE_STRIP, 0};
        case PrimitiveType::Triangle:
            return Primitive{GL_TRIANGLES, 3};
        default:
            return std::nullopt;
    }
}

}  // namespace

// Every command buffer shares the queue's GL state.
std::shared_ptr<CommandBuffer> CommandQueue::new_command_buffer() {
    return std::shared_ptr<CommandBuffer>(new CommandBuffer(gl_));
}

// GL runs commands at once, so the clear happens here rather than in a later pass. The framebuffer
// is unbound again before the encoder is returned.
std::shared_ptr<RenderCommandEncoder> CommandBuffer::new_render_command_encoder(
    const RenderPassDescriptor& pass) {
    const auto& attachment = pass.color_attachment;
    if (committed_) {
        KLOG_ERROR(kLogTarget, "render encoder requested from a committed command buffer");
        return nullptr;
    }
    if (!attachment.texture) {
        KLOG_ERROR(kLogTarget, "render pass without a colour texture");
        return nullptr;
    }
    if (!detail::attach_framebuffer(*gl_, *attachment.texture, GL_DRAW_FRAMEBUFFER)) {
        return nullptr;
    }
    if (attachment.load_action == LoadAction::Clear) {
        const auto& c = attachment.clear_color;
        // The scissor and colour mask a previous draw left behind would otherwise limit the clear
        // to part of the texture.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(static_cast<GLfloat>(c.red), static_cast<GLfloat>(c.green),
                     static_cast<GLfloat>(c.blue), static_cast<GLfloat>(c.alpha));
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // gl_ok drains every pending GL error, including any left by earlier calls, so such an error
    // also makes this call return null.
    if (!detail::gl_ok("new_render_command_encoder")) return nullptr;
    return std::shared_ptr<RenderCommandEncoder>(new RenderCommandEncoder(gl_, attachment.texture));
}

// The copy works only between textures of equal size and format. It returns false on a mismatch,
// an incomplete framebuffer or any GL error.
bool CommandBuffer::copy_texture(const Texture& source, const Texture& destination) {
    if (committed_) {
        KLOG_ERROR(kLogTarget, "texture copy requested from a committed command buffer");
        return false;
    }
    if (source.width() != destination.width() || source.height() != destination.height() ||
        source.pixel_format() != destination.pixel_format()) {
        KLOG_ERROR(kLogTarget, "texture copy from {}x{} to {}x{} of another size or format refused",
                   source.width(), source.height(), destination.width(), destination.height());
        return false;
    }
    // The shared framebuffer takes the destination; the source needs one of its own.
    GLuint read = 0;
    glGenFramebuffers(1, &read);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           source.native_handle(), 0);
    // Through short-circuit evaluation, the destination is attached only when the source
    // framebuffer is complete.
    bool ok = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
              detail::attach_framebuffer(*gl_, destination, GL_DRAW_FRAMEBUFFER);
    if (ok) {
        const auto w = static_cast<GLint>(source.width());
        const auto h = static_cast<GLint>(source.height());
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Unbinding and deleting the temporary framebuffer happen whether or not the blit ran.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &read);
    // gl_ok is evaluated first, so pending errors are logged and cleared even when ok is already
    // false.
    return detail::gl_ok("copy_texture") && ok;
}

// A null drawable is ignored.
void CommandBuffer::present_drawable(std::shared_ptr<Drawable> drawable) {
    if (drawable) to_present_.push_back(std::move(drawable));
}

// The flush comes before the presents so the draws are submitted first. Drawables are presented in
// the order they were queued. A second commit only logs, so no drawable is presented twice.
void CommandBuffer::commit() {
    if (committed_) {
        KLOG_ERROR(kLogTarget, "command buffer committed twice");
        return;
    }
    committed_ = true;
    glFlush();
    for (auto& d : to_present_)
        d->present();
    to_present_.clear();
}

// This only flushes and does not wait for the work to finish; wait_until_completed uses glFinish
// for that.
void CommandBuffer::wait_until_scheduled() {
    glFlush();
}

void CommandBuffer::wait_until_completed() {
    glFinish();
}

// The scissor starts as the whole target. The target must not be null, which
// new_render_command_encoder checks before constructing.
RenderCommandEncoder::RenderCommandEncoder(std::shared_ptr<detail::GlState> gl,
                                           std::shared_ptr<Texture> target)
    : gl_(std::move(gl)),
      target_(std::move(target)),
      scissor_{0, 0, target_->width(), target_->height()} {}

RenderCommandEncoder::~RenderCommandEncoder() {
    if (!ended_) KLOG_WARN(kLogTarget, "render encoder dropped without end_encoding");
}

// Each setter and draw goes through this check, so every call after end_encoding is logged and
// ignored.
bool RenderCommandEncoder::usable(const char* what) const {
    if (ended_) {
        KLOG_ERROR(kLogTarget, "{} after end_encoding", what);
        return false;
    }
    return true;
}

void RenderCommandEncoder::set_render_pipeline_state(
    std::shared_ptr<const RenderPipelineState> pipeline) {
    if (usable("set_render_pipeline_state")) pipeline_ = std::move(pipeline);
}

void RenderCommandEncoder::set_vertex_bytes(const void* bytes, std::size_t length,
                                            std::uint32_t index) {
    if (!usable("set_vertex_bytes")) return;
    // Only index 0 is accepted, with 1 to kMaxVertexBytes bytes.
    if (index != 0 || length == 0 || length > detail::kMaxVertexBytes || bytes == nullptr) {
        KLOG_ERROR(kLogTarget, "set_vertex_bytes: {} bytes at index {} refused", length, index);
        return;
    }
    // The bytes are copied, so the caller may reuse its memory once this returns. Each call
    // replaces the whole previous copy.
    vertex_bytes_.resize(length);
    std::memcpy(vertex_bytes_.data(), bytes, length);
}

void RenderCommandEncoder::set_vertex_buffer(std::shared_ptr<const Buffer> buffer,
                                             std::size_t offset, std::uint32_t index) {
    if (!usable("set_vertex_buffer")) return;
    // Only index 1 is accepted. The offset must be a multiple of 16 because the buffer is read as
    // 16-byte RGBA32F texels. A null buffer passes and clears the binding.
    if (index != 1 || offset % 16 != 0 || (buffer && offset >= buffer->length())) {
        KLOG_ERROR(kLogTarget, "set_vertex_buffer: offset {} at index {} refused", offset, index);
        return;
    }
    buffer1_ = std::move(buffer);
    buffer1_offset_ = offset;
}

void RenderCommandEncoder::set_fragment_texture(std::shared_ptr<const Texture> texture,
                                                std::uint32_t index) {
    if (!usable("set_fragment_texture")) return;
    if (index != 0) {
        KLOG_ERROR(kLogTarget, "set_fragment_texture: index {} refused", index);
        return;
    }
    texture0_ = std::move(texture);
}

void RenderCommandEncoder::set_fragment_sampler_state(std::shared_ptr<const SamplerState> sampler,
                                                      std::uint32_t index) {
    if (!usable("set_fragment_sampler_state")) return;
    if (index != 0) {
        KLOG_ERROR(kLogTarget, "set_fragment_sampler_state: index {} refused", index);
        return;
    }
    sampler0_ = std::move(sampler);
}

// The rectangle is clamped into the target. On an 800×600 target, x 700 with width 300 becomes x
// 700 with width 100, and x 900 becomes x 800 with width 0, which makes later draws skip.
void RenderCommandEncoder::set_scissor_rect(ScissorRect r) {
    if (!usable("set_scissor_rect")) return;
    const std::uint32_t x = std::min(r.x, target_->width());
    const std::uint32_t y = std::min(r.y, target_->height());
    scissor_ = {x, y, std::min(r.width, target_->width() - x),
                std::min(r.height, target_->height() - y)};
}

void RenderCommandEncoder::draw_primitives(PrimitiveType type, std::uint32_t vertex_start,
                                           std::uint32_t vertex_count,
                                           std::uint32_t instance_count) {
    if (!usable("draw_primitives")) return;
    if (!pipeline_) {
        KLOG_ERROR(kLogTarget, "draw_primitives without a pipeline");
        return;
    }
    if (pipeline_->pixel_format() != target_->pixel_format()) {
        KLOG_ERROR(kLogTarget, "pipeline format {} drawn into a texture of format {}",
                   static_cast<std::uint32_t>(pipeline_->pixel_format()),
                   static_cast<std::uint32_t>(target_->pixel_format()));
        return;
    }
    const std::optional<Primitive> primitive = gl_primitive(type);
    if (!primitive) {
        KLOG_ERROR(kLogTarget, "unsupported primitive type {}", static_cast<std::uint32_t>(type));
        return;
    }
    // Zero vertices or instances is no error, so the call simply returns.
    if (vertex_count == 0 || instance_count == 0) return;
    // The sum is taken in 64 bits so that a large start plus count cannot wrap before the
    // comparison.
    if (std::uint64_t{vertex_start} + vertex_count > INT32_MAX || instance_count > INT32_MAX) {
        KLOG_ERROR(kLogTarget, "draw_primitives: {} vertices from {} times {} instances refused",
                   vertex_count, vertex_start, instance_count);
        return;
    }
    if (scissor_.width == 0 || scissor_.height == 0) return;
    if (!detail::attach_framebuffer(*gl_, *target_, GL_DRAW_FRAMEBUFFER)) return;

    bind_fixed_state();
    bind_inputs();

    // Whole primitives per instance, or one instance's spare vertices would join the next.
    const auto& at = pipeline_->locations_;
    const GLenum mode = primitive->mode;
    // For example, 6 triangle vertices per instance are batched, while 5 are not a whole number of
    // triangles and go down the instanced path.
    if (primitive->vertices > 0 && vertex_count % primitive->vertices == 0 &&
        vertex_count <= kBatchVertices && at.instance_vertices >= 0) {
        draw_batched(*gl_, {at.instance_vertices, at.first_instance, at.vertex_start}, mode,
                     vertex_start, vertex_count, instance_count);
    } else {
        // A value of 0 tells the program that this draw is not batched.
        if (at.instance_vertices >= 0) glUniform1i(at.instance_vertices, 0);
        glDrawArraysInstanced(mode, static_cast<GLint>(vertex_start),
                              static_cast<GLsizei>(vertex_count),
                              static_cast<GLsizei>(instance_count));
    }

    // Sampler, vertex array, program and framebuffer are unbound after each draw, so every draw
    // binds its own state again.
    glBindSampler(detail::kFragmentTextureUnit, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    detail::gl_ok("draw_primitives");
}

// The target, the scissor, the fixed-function state and the pipeline's blending.
void RenderCommandEncoder::bind_fixed_state() const {
    // The viewport always covers the whole target. Only the scissor limits where pixels land.
    glViewport(0, 0, static_cast<GLsizei>(target_->width()),
               static_cast<GLsizei>(target_->height()));
    // Window row 0 is the top row here, so a top-left scissor needs no flip.
    glEnable(GL_SCISSOR_TEST);
    glScissor(static_cast<GLint>(scissor_.x), static_cast<GLint>(scissor_.y),
              static_cast<GLsizei>(scissor_.width), static_cast<GLsizei>(scissor_.height));
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);

    const auto& a = pipeline_->attachment_;
    // The factors are converted one by one. Blending is turned off explicitly when disabled,
    // because GL keeps whatever blend state the last draw set.
    if (a.blending_enabled) {
        // Every value was validated when the pipeline was made.
        GLenum src_rgb = 0, dst_rgb = 0, src_a = 0, dst_a = 0, op_rgb = 0, op_a = 0;
        detail::gl_blend_factor(a.source_rgb_blend_factor, src_rgb);
        detail::gl_blend_factor(a.destination_rgb_blend_factor, dst_rgb);
        detail::gl_blend_factor(a.source_alpha_blend_factor, src_a);
        detail::gl_blend_factor(a.destination_alpha_blend_factor, dst_a);
        detail::gl_blend_operation(a.rgb_blend_operation, op_rgb);
        detail::gl_blend_operation(a.alpha_blend_operation, op_a);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(src_rgb, dst_rgb, src_a, dst_a);
        glBlendEquationSeparate(op_rgb, op_a);
    } else {
        glDisable(GL_BLEND);
    }
}

// The pipeline's program and what it reads: the vertex bytes, the vertex buffer
// (as a buffer texture), the fragment texture and its sampler.
void RenderCommandEncoder::bind_inputs() const {
    glUseProgram(pipeline_->program_);
    glBindVertexArray(gl_->vertex_array);
    if (!vertex_bytes_.empty()) {
        // The vertex bytes are uploaded again on every draw into the shared buffer at uniform
        // binding 0.
        glBindBuffer(GL_UNIFORM_BUFFER, gl_->vertex_bytes_buffer);
        glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(vertex_bytes_.size()),
                     vertex_bytes_.data(), GL_STREAM_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, 0, gl_->vertex_bytes_buffer);
    }
    glActiveTexture(GL_TEXTURE0 + detail::kBuffer1Unit);
    glBindTexture(GL_TEXTURE_BUFFER, gl_->buffer1_texture);
    if (buffer1_) {
        // The buffer is counted in 16-byte texels. Exceeding the device limit only logs a warning,
        // and the draw goes ahead.
        const std::size_t texels = buffer1_->length() / 16;
        if (texels > static_cast<std::size_t>(gl_->max_texture_buffer_texels)) {
            KLOG_WARN(kLogTarget, "vertex buffer of {} float4s exceeds the device's {}", texels,
                      gl_->max_texture_buffer_texels);
        }
        glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffer1_->native_handle());
        // The base is given in texels, so an offset of 32 bytes becomes 2.
        if (pipeline_->locations_.buffer1_base >= 0) {
            glUniform1i(pipeline_->locations_.buffer1_base,
                        static_cast<GLint>(buffer1_offset_ / 16));
        }
    }
    glActiveTexture(GL_TEXTURE0 + detail::kFragmentTextureUnit);
    // A missing texture or sampler binds name 0, which unbinds that unit.
    glBindTexture(GL_TEXTURE_2D, texture0_ ? texture0_->native_handle() : 0);
    glBindSampler(detail::kFragmentTextureUnit, sampler0_ ? sampler0_->native_handle() : 0);
}

// Ending drops the encoder's references to pipeline, buffer, texture and sampler. A second
// end_encoding is logged and ignored.
void RenderCommandEncoder::end_encoding() {
    if (!usable("end_encoding")) return;
    ended_ = true;
    pipeline_.reset();
    buffer1_.reset();
    texture0_.reset();
    sampler0_.reset();
}

}  // namespace kestrum::platform
