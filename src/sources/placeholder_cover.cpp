/*
 * Draws a fixed placeholder book cover in memory and encodes it as PNG bytes. Canvas holds an RGB
 * buffer painted in the paper colour and blends each stroke into it by how much of a pixel the
 * stroke covers. drawCover lays down ruled lines, an open book built from quadratic curves, and a
 * balloon. encodePng hands the buffer's rows to libpng, which writes into a string through a
 * callback. placeholderCover keeps the result in a function-local static, so drawing and encoding
 * run once, and a failed encoding stays empty.
 */
#include "sources/placeholder_cover.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <numbers>
#include <vector>

#include <png.h>

namespace kestrune::sources {

namespace {

struct Point {
    double x, y;
};

struct Colour {
    std::uint8_t r, g, b;
};

constexpr Colour kPaper{251, 247, 236};
constexpr Colour kRule{190, 212, 232};
constexpr Colour kMargin{228, 150, 150};
constexpr Colour kInk{52, 64, 92};
constexpr Colour kBalloon{214, 84, 74};

class Canvas {
public:
    // The byte count is worked out in size_t, three bytes per pixel, before every pixel is painted
    // paper at full strength.
    Canvas(int width, int height) : width_(width), height_(height), rgb_(static_cast<std::size_t>(width) * height * 3) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) put(x, y, kPaper, 1.0);
    }

    // A straight stroke with soft edges, halfWidth pixels either side.
    void line(Point a, Point b, double halfWidth, Colour colour) {
        // Only the segment's box, widened by halfWidth plus one pixel and clipped to the canvas,
        // is visited. Example: (110,219) to (180,225) with halfWidth 0.9 visits x 108 to 182 and y
        // 217 to 227.
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - halfWidth - 1)));
        const int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(std::max(a.x, b.x) + halfWidth + 1)));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - halfWidth - 1)));
        const int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + halfWidth + 1)));
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length2 = dx * dx + dy * dy;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double px = x + 0.5 - a.x, py = y + 0.5 - a.y;
                // t projects the pixel centre onto the segment and is clamped to its ends, so
                // strokes end in round caps; a zero-length segment draws a dot.
                const double t = length2 > 0 ? std::clamp((px * dx + py * dy) / length2, 0.0, 1.0) : 0.0;
                const double distance = std::hypot(px - t * dx, py - t * dy);
                // Coverage is full within halfWidth - 0.5 of the segment and fades to nothing at
                // halfWidth + 0.5. Example with 1.6: distance 1.0 gives 1, 1.8 gives 0.3, and 2.1
                // or more skips the pixel.
                const double coverage = std::clamp(halfWidth + 0.5 - distance, 0.0, 1.0);
                if (coverage > 0) put(x, y, colour, coverage);
            }
        }
    }

    void polyline(const std::vector<Point>& points, double halfWidth, Colour colour) {
        for (std::size_t i = 1; i < points.size(); ++i) line(points[i - 1], points[i], halfWidth, colour);
    }

    // Fills the inside of an ellipse (hard edge; its outline is drawn over it).
    void fillEllipse(Point centre, double rx, double ry, Colour colour) {
        // Visits the ellipse's box and paints each pixel whose centre lies inside it; put drops
        // pixels off the canvas.
        for (int y = static_cast<int>(centre.y - ry); y <= static_cast<int>(centre.y + ry); ++y)
            for (int x = static_cast<int>(centre.x - rx); x <= static_cast<int>(centre.x + rx); ++x) {
                const double u = (x + 0.5 - centre.x) / rx, v = (y + 0.5 - centre.y) / ry;
                if (u * u + v * v <= 1.0) put(x, y, colour, 1.0);
            }
    }

    const std::vector<std::uint8_t>& rgb() const { return rgb_; }

private:
    void put(int x, int y, Colour c, double alpha) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
        // Rows are stored one after another, three bytes per pixel.
        std::uint8_t* p = &rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3];
        // The uint8_t operands promote to int, so to - from may go negative. Example: 251 towards
        // 52 at alpha 0.3 gives 251 - 59.7, rounded to 191.
        const auto mix = [alpha](std::uint8_t from, std::uint8_t to) {
            return static_cast<std::uint8_t>(std::lround(from + (to - from) * alpha));
        };
        p[0] = mix(p[0], c.r);
        p[1] = mix(p[1], c.g);
        p[2] = mix(p[2], c.b);
    }

    int width_, height_;
    std::vector<std::uint8_t> rgb_;
};

// 97 points, the last at angle 2π, equal to the first, so the polyline closes.
std::vector<Point> ellipse(Point centre, double rx, double ry) {
    std::vector<Point> points;
    for (int i = 0; i <= 96; ++i) {
        const double a = 2 * std::numbers::pi * i / 96;
        points.push_back({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)});
    }
    return points;
}

// A page's edge bowing from the spine to the outer corner.
std::vector<Point> curve(Point from, Point control, Point to) {
    // A quadratic Bézier sampled at 33 points from from to to, pulled towards control.
    std::vector<Point> points;
    for (int i = 0; i <= 32; ++i) {
        const double t = i / 32.0, s = 1 - t;
        points.push_back({s * s * from.x + 2 * s * t * control.x + t * t * to.x,
                          s * s * from.y + 2 * s * t * control.y + t * t * to.y});
    }
    return points;
}

Canvas drawCover() {
    Canvas canvas(kPlaceholderCoverWidth, kPlaceholderCoverHeight);
    // Ruled paper with a margin.
    for (int y = 48; y < kPlaceholderCoverHeight; y += 22)
        canvas.line({0, y + 0.5}, {kPlaceholderCoverWidth, y + 0.5}, 0.5, kRule);
    canvas.line({40.5, 0}, {40.5, kPlaceholderCoverHeight}, 0.6, kMargin);

    // An open book.
    const Point spineTop{197, 214}, spineBottom{197, 312};
    const Point leftTop{92, 196}, leftBottom{92, 292}, rightTop{302, 196}, rightBottom{302, 292};
    canvas.polyline(curve(spineTop, {150, 190}, leftTop), 1.6, kInk);
    canvas.polyline(curve(spineBottom, {150, 288}, leftBottom), 1.6, kInk);
    canvas.polyline(curve(spineTop, {244, 190}, rightTop), 1.6, kInk);
    canvas.polyline(curve(spineBottom, {244, 288}, rightBottom), 1.6, kInk);
    canvas.line(leftTop, leftBottom, 1.6, kInk);
    canvas.line(rightTop, rightBottom, 1.6, kInk);
    canvas.line(spineTop, spineBottom, 1.6, kInk);
    // Lines of text on both pages.
    for (int i = 0; i < 5; ++i) {
        const double y = 222 + i * 15;
        canvas.line({110, y - 3}, {180, y + 3}, 0.9, kInk);
        // The right page's last line is shorter and level.
        canvas.line({214, y + 3}, {i == 4 ? 250.0 : 284.0, y - (i == 4 ? 0.0 : 3.0)}, 0.9, kInk);
    }

    // A balloon tied to the book's corner.
    const Point balloon{292, 96};
    canvas.fillEllipse(balloon, 30, 37, kBalloon);
    canvas.polyline(ellipse(balloon, 30, 37), 1.6, kInk);
    // The shine is drawn in the paper colour over the balloon's fill.
    canvas.polyline(curve({282, 74}, {284, 66}, {292, 64}), 1.2, kPaper);  // the shine
    // The knot is a triangle closed by repeating its first point; the string then runs from its
    // tip to near the right page's top corner.
    canvas.polyline({{288, 133}, {296, 133}, {292, 140}, {288, 133}}, 1.2, kInk);
    canvas.polyline(curve({292, 140}, {270, 170}, {300, 198}), 1.0, kInk);
    return canvas;
}

void appendToString(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void flushNothing(png_structp) {}
// libpng errors jump back to the setjmp in writePng; this handler must not return.
[[noreturn]] void encodeFailed(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool writePng(png_structp png, png_infop info, std::vector<png_bytep>& rows) {
    // setjmp answers nonzero when encodeFailed jumps back here, and that reports failure.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, kPlaceholderCoverWidth, kPlaceholderCoverHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

std::string encodePng(const Canvas& canvas) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, encodeFailed, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // An empty string stands for a failed encoding.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return out;
    }
    png_set_write_fn(png, &out, appendToString, flushNothing);
    // The row pointers point into the canvas's own buffer, each row width times three bytes after
    // the last.
    std::vector<png_bytep> rows(kPlaceholderCoverHeight);
    for (int y = 0; y < kPlaceholderCoverHeight; ++y)
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(canvas.rgb().data()) + static_cast<std::size_t>(y) * kPlaceholderCoverWidth * 3;
    // A failed write leaves no partial bytes behind.
    if (!writePng(png, info, rows)) out.clear();
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

const std::string& placeholderCover() {
    // A function-local static is initialised once, even with concurrent first calls.
    static const std::string bytes = encodePng(drawCover());
    return bytes;
}

}  // namespace kestrune::sources
