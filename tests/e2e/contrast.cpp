// Reads a caption's contrast from a screenshot: in a region of a picture, the face is the
// commonest colour and the text its darkest pixel. Prints "<contrast> <darkest grey level>".
// Usage: e2e_contrast <png> <x> <y> <width> <height>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

// Relative luminance of an sRGB colour.
double Luminance(QRgb c) {
    const auto linear = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <png> <x> <y> <width> <height>\n", argv[0]);
        return 2;
    }
    const QImage image(QString::fromLocal8Bit(argv[1]));
    const QRect region =
        QRect(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]))
            .intersected(image.rect());
    if (image.isNull() || region.isEmpty()) {
        std::fprintf(stderr, "no picture in that region of %s\n", argv[1]);
        return 1;
    }
    std::map<QRgb, int> counts;
    QRgb darkest = qRgb(255, 255, 255);
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb c = image.pixel(x, y) | 0xFF000000u;
            ++counts[c];
            if (Luminance(c) < Luminance(darkest)) darkest = c;
        }
    const QRgb face = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                          return a.second < b.second;
                      })->first;
    const double lf = Luminance(face), ld = Luminance(darkest);
    std::printf("%.2f %d\n", (std::max(lf, ld) + 0.05) / (std::min(lf, ld) + 0.05), qGray(darkest));
    return 0;
}
