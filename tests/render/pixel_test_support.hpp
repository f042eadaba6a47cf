// Pixel tests on the headless GL device: a fixture with the bundled fonts, frames
// of text drawn and read back, and comparison with reference images kept as PNG
// files under tests/render/references. KESTRUM_UPDATE_REFERENCES=1 rewrites the
// references from what is drawn (look at them before committing); a mismatch
// leaves the drawn image beside the test's temporary files for inspection.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include "headless_device.hpp"
#include "render/renderer.hpp"

namespace kestrum_render::testing {

using kestrum::core::Rgb;

inline const std::string kReferences =
    std::string(KESTRUM_SOURCE_DIR) + "/tests/render/references/";

// A cols x rows frame of blanks in `fg` on `bg`. The default background is another
// colour, so that every cell paints its own and no wallpaper shows.
inline kestrum_term::Frame text_frame(std::uint16_t cols, std::uint16_t rows, Rgb fg, Rgb bg) {
    kestrum_term::Frame f;
    f.cols = cols;
    f.rows = rows;
    f.background = {bg.r, bg.g, static_cast<std::uint8_t>(bg.b ^ 1)};
    for (std::uint16_t r = 0; r < rows; ++r) {
        for (std::uint16_t c = 0; c < cols; ++c) {
            kestrum_term::FrameCell cell;
            cell.col = c;
            cell.row = r;
            cell.fg = fg;
            cell.bg = bg;
            f.cells.push_back(cell);
        }
    }
    return f;
}

inline kestrum_term::FrameCell& cell_at(kestrum_term::Frame& f, std::uint16_t col,
                                        std::uint16_t row) {
    return f.cells[std::size_t{row} * f.cols + col];
}

// Writes one character per cell from (col, row) on.
inline void put(kestrum_term::Frame& f, std::uint16_t col, std::uint16_t row,
                std::u32string_view text) {
    for (char32_t c : text)
        cell_at(f, col++, row).c = c;
}

class HeadlessRendering : public HeadlessDevice {
  protected:
    static Renderer renderer(std::string_view family, float size) {
        auto r =
            Renderer::create(device_, kestrum::platform::PixelFormat::BGRA8Unorm, family, size);
        if (!r) throw std::runtime_error(r.error().display());
        return std::move(*r);
    }

    // Draws the frame's grid alone (no padding) into a target just its size.
    static Image draw(Renderer& r, const kestrum_term::Frame& frame) {
        const auto w = static_cast<std::uint32_t>(frame.cols * r.cell_width());
        const auto h = static_cast<std::uint32_t>(frame.rows * r.cell_height());
        auto t = device_->new_texture({kestrum::platform::PixelFormat::BGRA8Unorm, w, h});
        r.render(frame, {}, t, nullptr, {float(w), float(h)}, {});
        return read(*t);
    }

    static bool save_png(const Image& img, const std::string& path) {
        std::vector<std::uint8_t> bytes;
        bytes.reserve(img.px.size() * 4);
        for (const Px& p : img.px)
            for (int c : p)
                bytes.push_back(static_cast<std::uint8_t>(c));
        return stbi_write_png(path.c_str(), int(img.width), int(img.height), 4, bytes.data(),
                              int(img.width) * 4) != 0;
    }

    static std::optional<Image> load_png(const std::string& path) {
        int w = 0, h = 0, channels = 0;
        std::uint8_t* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
        if (!data) return std::nullopt;
        Image img{std::uint32_t(w), std::uint32_t(h), {}};
        img.px.resize(std::size_t(w) * std::size_t(h));
        for (std::size_t i = 0; i < img.px.size(); ++i)
            img.px[i] = {data[i * 4], data[i * 4 + 1], data[i * 4 + 2], data[i * 4 + 3]};
        stbi_image_free(data);
        return img;
    }

    // Expects `img` to equal the reference `name`.png, each channel within
    // `tolerance`.
    static void expect_matches_reference(const Image& img, const std::string& name,
                                         int tolerance = 0) {
        const std::string path = kReferences + name + ".png";
        if (const char* update = std::getenv("KESTRUM_UPDATE_REFERENCES");
            update && std::string(update) == "1") {
            ASSERT_TRUE(save_png(img, path)) << path;
            return;
        }
        const auto want = load_png(path);
        ASSERT_TRUE(want) << "no reference " << path
                          << "; draw it with KESTRUM_UPDATE_REFERENCES=1 and check it by eye";
        const std::string actual = ::testing::TempDir() + name + ".actual.png";
        if (want->width != img.width || want->height != img.height) {
            save_png(img, actual);
            FAIL() << name << ": drawn " << img.width << "x" << img.height << ", reference "
                   << want->width << "x" << want->height << "; drawn image in " << actual;
        }
        int wrong = 0;
        std::string first;
        for (std::uint32_t y = 0; y < img.height; ++y) {
            for (std::uint32_t x = 0; x < img.width; ++x) {
                const Px a = img.at(x, y), b = want->at(x, y);
                bool same = true;
                for (int c = 0; c < 4; ++c)
                    same = same && std::abs(a[c] - b[c]) <= tolerance;
                if (!same && wrong++ == 0) {
                    first = fmt::format("({}, {}) drawn {} reference {}", x, y, show(a), show(b));
                }
            }
        }
        if (wrong > 0) save_png(img, actual);
        EXPECT_EQ(wrong, 0) << name << ": " << wrong << " pixels differ, first at " << first
                            << "; drawn image in " << actual;
    }
};

}  // namespace kestrum_render::testing
