#include "platform/core/log.h"
#include "platform/render/detail/render_impl.h"
#include "platform/render/window.h"

#include <stb_image_write.h>

#include <cstring>

namespace plat {

void read_framebuffer(int width, int height, std::vector<unsigned char>& rgba) {
    const size_t row = static_cast<size_t>(width) * 4;
    rgba.assign(row * static_cast<size_t>(height), 0);
    // Rows then carry no padding, so each takes exactly `row` bytes whatever alignment was set
    // before.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // This has to run before the buffers are swapped; after a swap the back buffer's contents are
    // undefined.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL's rows run from the bottom; pictures' from the top.
    std::vector<unsigned char> tmp(row);
    // With 5 rows, 0 and 4 trade places, then 1 and 3; row 2 stays.
    for (int y = 0; y < height / 2; ++y) {
        unsigned char* a = rgba.data() + static_cast<size_t>(y) * row;
        unsigned char* b = rgba.data() + static_cast<size_t>(height - 1 - y) * row;
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255; // a picture, not a blend layer
}

std::array<uint8_t, 4> Pixels::at_ui(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {0, 0, 0, 0};
    // UI y runs up while rows run down: at height 600, y = 0 is row 599.
    const size_t i =
        (static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

bool Window::save_png(const std::string& path) const {
    const Pixels& p = pixels();
    if (p.rgba.empty()) {
        impl_log().write("screenshot: no frame was kept; nothing written to " + path);
        return false;
    }
    if (!stbi_write_png(path.c_str(), p.width, p.height, 4, p.rgba.data(), p.width * 4)) {
        impl_log().write("screenshot: could not write " + path);
        return false;
    }
    impl_log().write("screenshot: " + path);
    return true;
}

} // namespace plat
