// The GL implementation of the GPU layer on a headless device: textures, libraries,
// pipelines, encoders and the layer, checked by reading pixels back.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "platform/gl/headless.hpp"
#include "platform/gpu.hpp"

namespace kestrum::platform {
namespace {

// Fills rects: each instance is two float4s, rect (x, y, w, h in pixels from the
// top-left) and colour.
constexpr const char* kFillSource = R"(
#pragma entry vertex fill_vertex
#pragma entry fragment fill_fragment
#pragma entry fragment texture_fragment
layout(std140) uniform VertexBytes0 { vec2 viewport; vec2 origin; };
#ifdef KESTRUM_VERTEX
uniform samplerBuffer vertex_buffer1;
uniform int vertex_buffer1_base;
flat out vec4 color;
out vec2 uv;
const vec2 corners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(0, 1), vec2(1, 0), vec2(1, 1));
void fill_vertex(int vertex_id, int instance_id) {
    int i = vertex_buffer1_base + instance_id * 2;
    vec4 rect = texelFetch(vertex_buffer1, i);
    color = texelFetch(vertex_buffer1, i + 1);
    uv = corners[vertex_id];
    vec2 n = (rect.xy + corners[vertex_id] * rect.zw + origin) / viewport;
    gl_Position = vec4(n.x * 2.0 - 1.0, 1.0 - n.y * 2.0, 0.0, 1.0);
}
#endif
#ifdef KESTRUM_FRAGMENT
uniform sampler2D fragment_texture0;
flat in vec4 color;
in vec2 uv;
out vec4 fragment_color;
void fill_fragment() { fragment_color = color; }
void texture_fragment() { fragment_color = texture(fragment_texture0, uv); }
#endif
)";

// One instance record as the fill shader reads it: two float4 texels fetched at
// vertex_buffer1_base + instance_id * 2. Eight floats make 32 bytes, so a buffer offset of 32
// skips exactly one Fill. The rect is in pixels from the top-left, and the colour channels range
// from 0 to 1.
struct Fill {
    std::array<float, 4> rect;
    std::array<float, 4> color;
};

// The device and the library compiled from kFillSource are built once and shared by every test.
// Teardown drops the library before the device, the reverse of the order they were created in.
class GpuTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        auto d = gl::create_headless_device();
        // Streaming the formatted error makes a device or compile failure explain itself in the
        // test output.
        ASSERT_TRUE(d.has_value()) << fmt::format("{:#}", d.error());
        device_ = *d;
        auto lib = device_->new_library_with_source(kFillSource);
        ASSERT_TRUE(lib.has_value()) << fmt::format("{:#}", lib.error());
        library_ = *lib;
    }
    static void TearDownTestSuite() {
        library_.reset();
        device_.reset();
    }

    // If suite setup failed, each test stops here instead of dereferencing a null device or
    // library.
    void SetUp() override { ASSERT_TRUE(device_ && library_); }

    // Pairs fill_vertex with the named fragment function for the given format. On failure it
    // records a non-fatal failure and returns nullptr, so the test goes on and later draws with it
    // are refused.
    std::shared_ptr<RenderPipelineState> pipeline(const char* fragment, PixelFormat format) {
        RenderPipelineDescriptor d;
        d.vertex_function = library_->new_function_with_name("fill_vertex");
        d.fragment_function = library_->new_function_with_name(fragment);
        d.color_attachment.pixel_format = format;
        auto p = device_->new_render_pipeline_state(d);
        EXPECT_TRUE(p.has_value()) << fmt::format("{:#}", p.error());
        return p ? *p : nullptr;
    }

    std::shared_ptr<Texture> target(std::uint32_t w, std::uint32_t h,
                                    PixelFormat format = PixelFormat::RGBA8Unorm) {
        auto t = device_->new_texture({format, w, h});
        EXPECT_TRUE(t);
        return t;
    }

    // Clears `t` to `clear`, then draws `fills` with `pipe` (after `setup`, if any).
    void draw(const std::shared_ptr<Texture>& t, const std::shared_ptr<RenderPipelineState>& pipe,
              const std::vector<Fill>& fills, ClearColor clear = {0, 0, 0, 0},
              const std::function<void(RenderCommandEncoder&)>& setup = {},
              std::array<float, 2> origin = {0, 0}) {
        // Each call gets a fresh queue and command buffer, and waits for completion, so the result
        // can be read back right after. Bytes slot 0 feeds VertexBytes0, with viewport set to the
        // texture size and origin added to every rect. Buffer slot 1 feeds vertex_buffer1.
        auto queue = device_->new_command_queue();
        auto cb = queue->new_command_buffer();
        RenderPassDescriptor pass;
        pass.color_attachment.texture = t;
        pass.color_attachment.load_action = LoadAction::Clear;
        pass.color_attachment.clear_color = clear;
        auto enc = cb->new_render_command_encoder(pass);
        ASSERT_TRUE(enc);
        const std::array<float, 4> uniforms = {float(t->width()), float(t->height()), origin[0],
                                               origin[1]};
        enc->set_render_pipeline_state(pipe);
        enc->set_vertex_bytes(uniforms.data(), sizeof uniforms, 0);
        // With no fills no buffer is bound, because a zero-length buffer is refused (see
        // BadTextureRequestsAreRefused). The draw then asks for zero instances.
        if (!fills.empty()) {
            auto buffer = device_->new_buffer_with_bytes(fills.data(), fills.size() * sizeof(Fill));
            ASSERT_TRUE(buffer);
            enc->set_vertex_buffer(buffer, 0, 1);
        }
        if (setup) setup(*enc);
        // Six vertices per instance index the shader's corners array, making two triangles per
        // rect.
        enc->draw_primitives(PrimitiveType::Triangle, 0, 6, std::uint32_t(fills.size()));
        enc->end_encoding();
        cb->commit();
        cb->wait_until_completed();
    }

    // Reads the whole texture into rows packed at width × bytes per pixel, top row first.
    static std::vector<std::uint8_t> read(const Texture& t) {
        const std::size_t bpp = bytes_per_pixel(t.pixel_format());
        std::vector<std::uint8_t> out(t.width() * t.height() * bpp);
        t.get_bytes(out.data(), t.width() * bpp, {0, 0, t.width(), t.height()});
        return out;
    }

    // Assumes 4 bytes per pixel. Example: (3, 1) in an 8-wide texture starts at (8 + 3) × 4 = 44.
    static std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& px, const Texture& t,
                                             std::uint32_t x, std::uint32_t y) {
        const std::size_t i = (std::size_t{y} * t.width() + x) * 4;
        return {px[i], px[i + 1], px[i + 2], px[i + 3]};
    }

    // These are static inline members, so the suite-level setup and every test share one device
    // and one library.
    static inline std::shared_ptr<Device> device_;
    static inline std::shared_ptr<Library> library_;
};

using Px = std::array<std::uint8_t, 4>;

TEST_F(GpuTest, DeviceDescribesItself) {
    EXPECT_FALSE(device_->name().empty());
    EXPECT_GE(device_->max_texture_side(), 4096u);
}

// For each format, the texture is zeroed, then a 2 × 3 region at (2, 1) is written from rows
// padded to 16 bytes. The 0xEE padding must not arrive, and the first source row must land on
// texture row 1. The expected byte is (y - 1) · 40 + (x - 2) · bpp + b + 1. Example: RGBA at (3,
// 2), byte 0, is 40 + 4 + 1 = 45.
TEST_F(GpuTest, TextureRegionsRoundTripTopRowFirst) {
    for (auto format : {PixelFormat::R8Unorm, PixelFormat::RGBA8Unorm, PixelFormat::BGRA8Unorm}) {
        SCOPED_TRACE(static_cast<int>(format));
        const std::uint32_t bpp = bytes_per_pixel(format);
        auto t = device_->new_texture({format, 5, 4});
        ASSERT_TRUE(t);
        std::vector<std::uint8_t> zero(5 * 4 * bpp, 0);
        t->replace_region({0, 0, 5, 4}, zero.data(), 5 * bpp);
        // A 2 x 3 region at (2, 1), rows padded to 16 bytes.
        std::vector<std::uint8_t> src(16 * 3, 0xEE);
        for (std::uint32_t y = 0; y < 3; ++y) {
            for (std::uint32_t b = 0; b < 2 * bpp; ++b)
                src[y * 16 + b] = std::uint8_t(y * 40 + b + 1);
        }
        t->replace_region({2, 1, 2, 3}, src.data(), 16);
        auto px = read(*t);
        for (std::uint32_t y = 0; y < 4; ++y) {
            for (std::uint32_t x = 0; x < 5; ++x) {
                for (std::uint32_t b = 0; b < bpp; ++b) {
                    const bool inside = x >= 2 && x < 4 && y >= 1;
                    const std::uint8_t want =
                        inside ? std::uint8_t((y - 1) * 40 + (x - 2) * bpp + b + 1) : 0;
                    ASSERT_EQ(px[(y * 5 + x) * bpp + b], want) << x << "," << y << " byte " << b;
                }
            }
        }
    }
}

// An invalid format, a zero side, a side above the maximum, and a zero-byte buffer are all
// refused. The writes below, which run past the right edge, use a pitch shorter than a row, or use
// a pitch that is not a whole pixel (18 bytes), must each be dropped entirely, so the texture
// still reads as all 7s.
TEST_F(GpuTest, BadTextureRequestsAreRefused) {
    EXPECT_FALSE(device_->new_texture({PixelFormat::Invalid, 4, 4}));
    EXPECT_FALSE(device_->new_texture({PixelFormat::RGBA8Unorm, 0, 4}));
    EXPECT_FALSE(
        device_->new_texture({PixelFormat::RGBA8Unorm, 4, device_->max_texture_side() + 1}));
    EXPECT_FALSE(device_->new_buffer_with_bytes("x", 0));

    auto t = target(4, 4);
    std::vector<std::uint8_t> bytes(4 * 4 * 4, 7);
    t->replace_region({0, 0, 4, 4}, bytes.data(), 16);
    std::vector<std::uint8_t> other(64, 9);
    t->replace_region({2, 2, 3, 1}, other.data(), 64);  // past the right edge
    t->replace_region({0, 0, 4, 1}, other.data(), 8);   // pitch shorter than a row
    t->replace_region({0, 0, 4, 1}, other.data(), 18);  // pitch not a whole pixel
    std::vector<std::uint8_t> out(64, 1);
    // A read region past the bottom leaves the destination untouched rather than partly filled.
    t->get_bytes(out.data(), 16, {0, 3, 4, 2});  // past the bottom: out untouched
    EXPECT_EQ(out, std::vector<std::uint8_t>(64, 1));
    EXPECT_EQ(read(*t), bytes);
}

TEST_F(GpuTest, LibraryFindsDeclaredEntryPoints) {
    EXPECT_EQ(library_->function_names(),
              (std::vector<std::string>{"fill_vertex", "fill_fragment", "texture_fragment"}));
    auto f = library_->new_function_with_name("fill_fragment");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->function_type(), FunctionType::Fragment);
    EXPECT_FALSE(library_->new_function_with_name("fill"));
    EXPECT_FALSE(library_->new_function_with_name("main"));
}

TEST_F(GpuTest, LibraryErrorsCarryTheReason) {
    struct Case {
        const char* source;
        const char* needle;
    };
    const Case cases[] = {
        {"#pragma entry vertex v\nvoid v() { gl_Position = vec4(undefined_thing); }\n",
         "vertex stage"},
        {"#pragma entry geometry g\n", "#pragma entry vertex|fragment NAME"},
        {"#pragma entry vertex 1v\n", "line 1"},
        {"\n#pragma entry vertex v\n#pragma entry fragment v\n",
         "line 3: entry point 'v' declared twice"},
    };
    for (const auto& c : cases) {
        auto lib = device_->new_library_with_source(c.source);
        ASSERT_FALSE(lib.has_value()) << c.source;
        EXPECT_NE(fmt::format("{:#}", lib.error()).find(c.needle), std::string::npos)
            << fmt::format("{:#}", lib.error());
    }
}

// Three separate refusals: a fragment function in the vertex slot, an Invalid pixel format, and,
// with blending on, a blend factor outside the enum.
TEST_F(GpuTest, PipelineNeedsMatchingStagesAndAKnownFormat) {
    RenderPipelineDescriptor d;
    d.vertex_function = library_->new_function_with_name("fill_fragment");
    d.fragment_function = library_->new_function_with_name("fill_fragment");
    d.color_attachment.pixel_format = PixelFormat::RGBA8Unorm;
    EXPECT_FALSE(device_->new_render_pipeline_state(d).has_value());
    d.vertex_function = library_->new_function_with_name("fill_vertex");
    d.color_attachment.pixel_format = PixelFormat::Invalid;
    EXPECT_FALSE(device_->new_render_pipeline_state(d).has_value());
    d.color_attachment.pixel_format = PixelFormat::BGRA8Unorm;
    d.color_attachment.blending_enabled = true;
    d.color_attachment.source_rgb_blend_factor = static_cast<BlendFactor>(99);
    EXPECT_FALSE(device_->new_render_pipeline_state(d).has_value());
}

// The shader divides by the viewport and flips y, so y grows downward. The rect (1, 0, 2, 1) plus
// origin (2, 1) spans x 3 to 5 and y 1 to 2, which fills pixels 3 and 4 of row 1 over the blue
// clear.
TEST_F(GpuTest, PixelSpaceIsTopDownWithTheOriginAdded) {
    auto t = target(8, 6);
    auto pipe = pipeline("fill_fragment", PixelFormat::RGBA8Unorm);
    // A 2 x 1 rect at (1, 0) shifted by the origin (2, 1) covers pixels (3..4, 1).
    draw(t, pipe, {{{1, 0, 2, 1}, {1, 0, 0, 1}}}, {0, 0, 1, 1}, {}, {2, 1});
    auto px = read(*t);
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const bool hit = y == 1 && (x == 3 || x == 4);
            EXPECT_EQ(pixel(px, *t, x, y), (hit ? Px{255, 0, 0, 255} : Px{0, 0, 255, 255}))
                << x << "," << y;
        }
    }
}

TEST_F(GpuTest, BgraTargetsStoreBlueFirst) {
    auto t = target(2, 2, PixelFormat::BGRA8Unorm);
    auto pipe = pipeline("fill_fragment", PixelFormat::BGRA8Unorm);
    // Green 0.5 becomes 128 after rounding 127.5. A BGRA target stores it as bytes B 0, G 128, R
    // 255.
    draw(t, pipe, {{{0, 0, 1, 1}, {1, 0.5f, 0, 1}}}, {0, 0, 0, 1});
    auto px = read(*t);
    EXPECT_EQ(pixel(px, *t, 0, 0), (Px{0, 128, 255, 255}));
    EXPECT_EQ(pixel(px, *t, 1, 1), (Px{0, 0, 0, 255}));
}

// The scissor is given from the top-left. Its 100-pixel width is clipped to the 6-pixel target,
// leaving columns 4 and 5 of rows 1 and 2. A scissor lying wholly outside the target draws nothing
// rather than failing.
TEST_F(GpuTest, ScissorIsTopLeftAndClippedToTheTarget) {
    auto t = target(6, 6);
    auto pipe = pipeline("fill_fragment", PixelFormat::RGBA8Unorm);
    draw(t, pipe, {{{0, 0, 6, 6}, {1, 1, 1, 1}}}, {0, 0, 0, 0}, [](RenderCommandEncoder& e) {
        e.set_scissor_rect({4, 1, 100, 2});
    });
    auto px = read(*t);
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 6; ++x) {
            const bool in = x >= 4 && y >= 1 && y < 3;
            EXPECT_EQ(pixel(px, *t, x, y)[0], in ? 255 : 0) << x << "," << y;
        }
    }
    // A scissor with no area inside the target draws nothing.
    draw(t, pipe, {{{0, 0, 6, 6}, {1, 1, 1, 1}}}, {0, 0, 0, 0}, [](RenderCommandEncoder& e) {
        e.set_scissor_rect({10, 10, 5, 5});
    });
    EXPECT_EQ(read(*t), std::vector<std::uint8_t>(6 * 6 * 4, 0));
}

TEST_F(GpuTest, InstancesComeFromTheBufferAtItsOffset) {
    auto t = target(4, 1);
    auto pipe = pipeline("fill_fragment", PixelFormat::RGBA8Unorm);
    const std::vector<Fill> fills = {
        {{0, 0, 1, 1}, {1, 0, 0, 1}}, {{1, 0, 1, 1}, {0, 1, 0, 1}}, {{2, 0, 1, 1}, {0, 0, 1, 1}}};
    // The offset of 32 bytes skips the red record, so instance 0 draws green at x 1 and instance 1
    // draws blue at x 2, while pixel 0 keeps the clear. This buffer is read without
    // wait_until_completed, so commit alone must make the pixels readable.
    auto buffer = device_->new_buffer_with_bytes(fills.data(), fills.size() * sizeof(Fill));
    ASSERT_TRUE(buffer);
    // Skip the first instance: two instances drawn from offset 32.
    auto queue = device_->new_command_queue();
    auto cb = queue->new_command_buffer();
    RenderPassDescriptor pass;
    pass.color_attachment = {t, LoadAction::Clear, StoreAction::Store, {0, 0, 0, 0}};
    auto enc = cb->new_render_command_encoder(pass);
    const std::array<float, 4> uniforms = {4, 1, 0, 0};
    enc->set_render_pipeline_state(pipe);
    enc->set_vertex_bytes(uniforms.data(), 16, 0);
    enc->set_vertex_buffer(buffer, 32, 1);
    enc->draw_primitives(PrimitiveType::Triangle, 0, 6, 2);
    enc->end_encoding();
    cb->commit();
    auto px = read(*t);
    EXPECT_EQ(pixel(px, *t, 0, 0), (Px{0, 0, 0, 0}));
    EXPECT_EQ(pixel(px, *t, 1, 0), (Px{0, 255, 0, 255}));
    EXPECT_EQ(pixel(px, *t, 2, 0), (Px{0, 0, 255, 255}));
}

// Draws of many instances run in batches and passes of vertices: every instance
// must still get its own record, across batch and pass edges.
TEST_F(GpuTest, EveryInstanceOfALargeDrawGetsItsOwnRecord) {
    struct Case {
        std::uint32_t instances;
        std::uint32_t width;  // instance i fills pixel (i % width, i / width)
    };
    const Case cases[] = {
        {1, 4},    {170, 16},     {171, 16},
        {341, 20}, {174081, 418},  // one instance into the second pass
    };
    auto pipe = pipeline("fill_fragment", PixelFormat::RGBA8Unorm);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instances);
        // Rows are rounded up. Example: 171 instances at width 16 need 11 rows, and the last 176 -
        // 171 = 5 pixels must stay clear.
        const std::uint32_t height = (c.instances + c.width - 1) / c.width;
        // Puts the low 24 bits of i into RGB, so every instance up to 174081 has its own colour.
        // Dividing by 255 round-trips exactly to the byte. Example: i = 300 gives {44, 1, 0, 255}.
        auto code = [](std::uint32_t i) {
            return Px{std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(i >> 16), 255};
        };
        std::vector<Fill> fills(c.instances);
        for (std::uint32_t i = 0; i < c.instances; ++i) {
            const Px p = code(i);
            fills[i] = {{float(i % c.width), float(i / c.width), 1, 1},
                        {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1}};
        }
        auto t = target(c.width, height);
        draw(t, pipe, fills);
        const auto px = read(*t);
        std::uint32_t wrong = 0;
        std::string first;
        for (std::uint32_t i = 0; i < c.width * height; ++i) {
            const Px want = i < c.instances ? code(i) : Px{0, 0, 0, 0};
            const Px got = pixel(px, *t, i % c.width, i / c.width);
            // All mismatches are counted, but only the first is described, which keeps a broken
            // large draw from flooding the output.
            if (got != want && wrong++ == 0) {
                first = fmt::format("pixel {} is {},{},{},{}", i, got[0], got[1], got[2], got[3]);
            }
        }
        EXPECT_EQ(wrong, 0u) << first;
    }
}

// Vertex ids count from the draw's start within each instance; with a vertex count
// that leaves spare vertices, those never join the next instance's.
TEST_F(GpuTest, VertexIdsStayWithinTheirInstance) {
    // In {0, 4}, the fourth vertex is left over and must not form a triangle with the next
    // instance's vertices. In {1, 5}, vertices 1 to 3 form a triangle with no area and vertices 4
    // and 5 are too few for another, so nothing is drawn.
    struct Case {
        std::uint32_t vertex_start;
        std::uint32_t vertex_count;
        bool upper_left;   // the triangle (0, 0), (1, 0), (0, 1) of each quad
        bool lower_right;  // the triangle (0, 1), (1, 0), (1, 1)
    };
    const Case cases[] = {
        {0, 6, true, true},  {0, 3, true, false},  {3, 3, false, true},
        {0, 4, true, false}, {1, 5, false, false},  // (1, 0), (0, 1), (0, 1): no area
    };
    auto pipe = pipeline("fill_fragment", PixelFormat::RGBA8Unorm);
    // Two 4 x 4 quads four rows apart: a triangle joining them would cross the gap.
    const std::vector<Fill> fills = {{{0, 0, 4, 4}, {1, 1, 1, 1}}, {{0, 8, 4, 4}, {1, 1, 1, 1}}};
    auto buffer = device_->new_buffer_with_bytes(fills.data(), fills.size() * sizeof(Fill));
    ASSERT_TRUE(buffer);
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} vertices from {}", c.vertex_count, c.vertex_start));
        auto t = target(4, 12);
        auto cb = device_->new_command_queue()->new_command_buffer();
        RenderPassDescriptor pass;
        pass.color_attachment = {t, LoadAction::Clear, StoreAction::Store, {0, 0, 0, 0}};
        auto enc = cb->new_render_command_encoder(pass);
        const std::array<float, 4> uniforms = {4, 12, 0, 0};
        enc->set_render_pipeline_state(pipe);
        enc->set_vertex_bytes(uniforms.data(), 16, 0);
        enc->set_vertex_buffer(buffer, 0, 1);
        enc->draw_primitives(PrimitiveType::Triangle, c.vertex_start, c.vertex_count, 2);
        enc->end_encoding();
        cb->commit();
        const auto px = read(*t);
        auto filled = [&](std::uint32_t x, std::uint32_t y) {
            return pixel(px, *t, x, y)[0] == 255;
        };
        // Pixel (0, top) has its centre only in the upper-left triangle, and pixel (3, top + 3)
        // only in the lower-right one.
        for (std::uint32_t top : {0u, 8u}) {
            EXPECT_EQ(filled(0, top), c.upper_left) << "quad at row " << top;
            EXPECT_EQ(filled(3, top + 3), c.lower_right) << "quad at row " << top;
        }
        for (std::uint32_t y = 4; y < 8; ++y)
            for (std::uint32_t x = 0; x < 4; ++x)
                EXPECT_FALSE(filled(x, y)) << "gap pixel " << x << "," << y;
    }
}

// The atlas has a red texel in row 0 above a green one. uv (0, 0) is the rect's top-left corner,
// so row 0 must show in the top half of the target, with the default sampler state.
TEST_F(GpuTest, SampledTexturesAreTopDown) {
    auto atlas = device_->new_texture({PixelFormat::RGBA8Unorm, 1, 2});
    const std::uint8_t texels[] = {255, 0, 0, 255, 0, 255, 0, 255};  // red row above green
    atlas->replace_region({0, 0, 1, 2}, texels, 4);
    auto sampler = device_->new_sampler_state({});
    ASSERT_TRUE(sampler);
    auto t = target(2, 4);
    auto pipe = pipeline("texture_fragment", PixelFormat::RGBA8Unorm);
    draw(t, pipe, {{{0, 0, 2, 4}, {0, 0, 0, 0}}}, {}, [&](RenderCommandEncoder& e) {
        e.set_fragment_texture(atlas, 0);
        e.set_fragment_sampler_state(sampler, 0);
    });
    auto px = read(*t);
    EXPECT_EQ(pixel(px, *t, 0, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixel(px, *t, 1, 1), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixel(px, *t, 0, 2), (Px{0, 255, 0, 255}));
    EXPECT_EQ(pixel(px, *t, 1, 3), (Px{0, 255, 0, 255}));
}

// The second pass loads and draws nothing, so the first pass's red and the blue clear must survive
// unchanged.
TEST_F(GpuTest, LoadActionLoadKeepsEarlierPasses) {
    auto t = target(2, 1);
    auto pipe = pipeline("fill_fragment", PixelFormat::RGBA8Unorm);
    draw(t, pipe, {{{0, 0, 1, 1}, {1, 0, 0, 1}}}, {0, 0, 1, 1});
    auto queue = device_->new_command_queue();
    auto cb = queue->new_command_buffer();
    RenderPassDescriptor pass;
    pass.color_attachment = {t, LoadAction::Load, StoreAction::Store, {}};
    auto enc = cb->new_render_command_encoder(pass);
    enc->end_encoding();
    cb->commit();
    auto px = read(*t);
    EXPECT_EQ(pixel(px, *t, 0, 0), (Px{255, 0, 0, 255}));
    EXPECT_EQ(pixel(px, *t, 1, 0), (Px{0, 0, 255, 255}));
}

// A copy between textures of the same size and format, followed in the same buffer by a loading
// pass, must leave the destination byte for byte equal to the source. A size or format mismatch
// returns false and leaves the target's zeros in place. After commit, the buffer takes no more
// copies.
TEST_F(GpuTest, TextureCopiesKeepEveryPixelInPlace) {
    auto source = target(3, 2);
    std::vector<std::uint8_t> bytes(3 * 2 * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    source->replace_region({0, 0, 3, 2}, bytes.data(), 3 * 4);
    auto queue = device_->new_command_queue();

    auto copy = target(3, 2);
    auto cb = queue->new_command_buffer();
    EXPECT_TRUE(cb->copy_texture(*source, *copy));
    // A pass that loads sees the copy beneath its draws.
    RenderPassDescriptor pass;
    pass.color_attachment = {copy, LoadAction::Load, StoreAction::Store, {}};
    cb->new_render_command_encoder(pass)->end_encoding();
    cb->commit();
    EXPECT_EQ(read(*copy), bytes);

    // Another size or format, or a committed buffer: nothing is copied.
    for (auto other : {target(2, 2), target(3, 2, PixelFormat::BGRA8Unorm)}) {
        std::vector<std::uint8_t> zero(other->width() * other->height() * 4, 0);
        other->replace_region({0, 0, other->width(), other->height()}, zero.data(),
                              other->width() * 4);
        auto refused = queue->new_command_buffer();
        EXPECT_FALSE(refused->copy_texture(*source, *other));
        refused->commit();
        EXPECT_EQ(read(*other), zero);
    }
    EXPECT_FALSE(cb->copy_texture(*source, *copy));
}

// Each misuse must be ignored: an encoder with no texture, a draw with no pipeline, a pipeline
// whose format differs from the target's, a bytes slot of 2, a null buffer, a second end_encoding,
// a draw after ending, and a second commit. After commit, no new encoder is given. The clear is 0,
// so all zeros shows that nothing drew.
TEST_F(GpuTest, MisuseIsRefusedWithoutDrawing) {
    auto t = target(2, 2);
    auto queue = device_->new_command_queue();
    auto cb = queue->new_command_buffer();
    EXPECT_FALSE(cb->new_render_command_encoder({}));  // no texture
    RenderPassDescriptor pass;
    pass.color_attachment = {t, LoadAction::Clear, StoreAction::Store, {0, 0, 0, 0}};
    auto enc = cb->new_render_command_encoder(pass);
    // No pipeline, then a pipeline of another format.
    enc->draw_primitives(PrimitiveType::Triangle, 0, 6, 1);
    enc->set_render_pipeline_state(pipeline("fill_fragment", PixelFormat::BGRA8Unorm));
    enc->draw_primitives(PrimitiveType::Triangle, 0, 6, 1);
    enc->set_vertex_bytes("0123456789abcdef", 16, 2);
    enc->set_vertex_buffer(nullptr, 8, 1);
    enc->end_encoding();
    enc->end_encoding();
    enc->draw_primitives(PrimitiveType::Triangle, 0, 6, 1);
    cb->commit();
    cb->commit();
    EXPECT_FALSE(cb->new_render_command_encoder(pass));
    EXPECT_EQ(read(*t), std::vector<std::uint8_t>(16, 0));
}

// The layer hands out three drawables, and none before a size is set or while all three are held.
// Presents go through a command buffer and fire the callback on commit, not when recorded. The
// presented texture is held back, so after releasing all three only two are available.
// Drawable::present presents at once.
TEST_F(GpuTest, LayerCyclesThreeDrawablesAndShowsTheNewestPresent) {
    Layer layer(device_, PixelFormat::BGRA8Unorm);
    EXPECT_FALSE(layer.next_drawable());  // no size yet
    layer.set_drawable_size({4, 3});
    int presents = 0;
    layer.set_present_callback([&] { ++presents; });

    auto a = layer.next_drawable();
    auto b = layer.next_drawable();
    auto c = layer.next_drawable();
    ASSERT_TRUE(a && b && c);
    EXPECT_FALSE(layer.next_drawable());  // all three held
    EXPECT_EQ(a->texture()->width(), 4u);
    EXPECT_EQ(a->texture()->pixel_format(), PixelFormat::BGRA8Unorm);

    auto cb = device_->new_command_queue()->new_command_buffer();
    cb->present_drawable(b);
    EXPECT_EQ(presents, 0);  // presents wait for the commit
    cb->commit();
    EXPECT_EQ(presents, 1);
    EXPECT_EQ(layer.presented_texture(), b->texture());
    auto shown = b->texture();
    a.reset();
    b.reset();
    c.reset();
    // The presented texture is not handed out again until another one replaces it.
    auto d = layer.next_drawable();
    auto e = layer.next_drawable();
    ASSERT_TRUE(d && e);
    EXPECT_NE(d->texture(), shown);
    EXPECT_NE(e->texture(), shown);
    EXPECT_FALSE(layer.next_drawable());
    d->present();
    EXPECT_EQ(presents, 2);
    EXPECT_EQ(layer.presented_texture(), d->texture());

    // After the resize, a new drawable comes back 8 pixels wide even though d and e are still
    // held.
    layer.set_drawable_size({8, 8});
    auto f = layer.next_drawable();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->texture()->width(), 8u);
}

// The drawable outlives its layer; presenting it then must do nothing, and the test checks only
// that the call returns.
TEST_F(GpuTest, PresentingAfterTheLayerIsGoneDoesNothing) {
    std::shared_ptr<Drawable> d;
    {
        Layer layer(device_, PixelFormat::BGRA8Unorm);
        layer.set_drawable_size({2, 2});
        d = layer.next_drawable();
    }
    ASSERT_TRUE(d);
    d->present();
}

}  // namespace
}  // namespace kestrum::platform
