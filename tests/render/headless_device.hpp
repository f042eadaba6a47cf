// The tests that draw share one headless GL device, made once a suite with the
// bundled fonts registered, and read its textures back as RGBA pixels.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "core/rgb.hpp"
#include "platform/gl/headless.hpp"
#include "platform/gpu.hpp"
#include "platform/text.hpp"

namespace kestrum_render::testing {

using Px = std::array<int, 4>;  // r, g, b, a

inline const std::string kBundledFonts =
    std::string(KESTRUM_SOURCE_DIR) + "/assets/fonts/CommitMonoV143/";

// Read-back pixels, RGBA, rows from the top.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<Px> px;
    Px at(std::uint32_t x, std::uint32_t y) const { return px[std::size_t{y} * width + x]; }
};

inline std::string show(Px p) {
    return fmt::format("({}, {}, {}, {})", p[0], p[1], p[2], p[3]);
}

inline Px opaque(kestrum::core::Rgb c) {
    return {c.r, c.g, c.b, 255};
}

class HeadlessDevice : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static std::once_flag once;
        std::call_once(once, [] {
            kestrum::core::init_logging(kestrum::core::LogFilter::parse("info"),
                                        kestrum::core::ColorMode::never);
        });
        for (const char* file : {"CommitMono-400-Regular.otf", "CommitMono-400-Italic.otf",
                                 "CommitMono-700-Regular.otf", "CommitMono-700-Italic.otf"}) {
            ASSERT_TRUE(kestrum::platform::register_font_file(kBundledFonts + file)) << file;
        }
        auto d = kestrum::platform::gl::create_headless_device();
        ASSERT_TRUE(d.has_value()) << fmt::format("{:#}", d.error());
        device_ = *d;
    }
    static void TearDownTestSuite() { device_.reset(); }
    void SetUp() override { ASSERT_TRUE(device_); }

    // A BGRA8 texture's pixels.
    static Image read(const kestrum::platform::Texture& t) {
        Image img{t.width(), t.height(), {}};
        std::vector<std::uint8_t> bytes(std::size_t{img.width} * img.height * 4);
        t.get_bytes(bytes.data(), img.width * 4, {0, 0, img.width, img.height});
        img.px.resize(std::size_t{img.width} * img.height);
        for (std::size_t i = 0; i < img.px.size(); ++i) {
            // BGRA in memory.
            img.px[i] = {bytes[i * 4 + 2], bytes[i * 4 + 1], bytes[i * 4], bytes[i * 4 + 3]};
        }
        return img;
    }

    // What `body` wrote to the log.
    template <typename F>
    static std::string logged(F&& body) {
        ::testing::internal::CaptureStderr();
        body();
        return ::testing::internal::GetCapturedStderr();
    }

    static inline std::shared_ptr<kestrum::platform::Device> device_;
};

}  // namespace kestrum_render::testing
