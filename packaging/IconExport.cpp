// Writes the program's window icon for the desktop's icon theme: the 32 x 32 picture as a PNG
// and the same pixels as an SVG, one rectangle per run of equal pixels in a row.
// Usage: vistrel_icon_export <out.png> <out.svg>

#include <QFile>
#include <QImage>
#include <QTextStream>
#include <cstdio>

#include "app/MainIcon.h"

namespace {

bool WriteSvg(const QImage& image, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) return false;
    QTextStream out(&file);
    const int w = image.width();
    const int h = image.height();
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h
        << "\" viewBox=\"0 0 " << w << ' ' << h << "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < h; ++y) {
        int x = 0;
        while (x < w) {
            const QRgb colour = image.pixel(x, y);
            int end = x + 1;
            while (end < w && image.pixel(end, y) == colour) ++end;
            if (qAlpha(colour) != 0) {
                out << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << end - x
                    << "\" height=\"1\" fill=\""
                    << QString::asprintf("#%02x%02x%02x", qRed(colour), qGreen(colour),
                                         qBlue(colour))
                    << '"';
                if (qAlpha(colour) != 255)
                    out << " fill-opacity=\"" << qAlpha(colour) / 255.0 << '"';
                out << "/>\n";
            }
            x = end;
        }
    }
    out << "</svg>\n";
    out.flush();
    return out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <out.png> <out.svg>\n", argv[0]);
        return 2;
    }
    const QImage icon = MainIconImage();
    if (icon.isNull()) {
        std::fprintf(stderr, "the program has no icon picture\n");
        return 1;
    }
    // A PNG palette image keeps the 16 colours exactly.
    if (!icon.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    if (!WriteSvg(icon.convertToFormat(QImage::Format_ARGB32), QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
