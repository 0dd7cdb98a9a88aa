// Prints the frame number the test-pattern camera drew into each picture, one line a file
// ("-1" when the band cannot be read). Usage: e2e_barcode <image>...

#include "platform/vfw/Barcode.h"

#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const QImage image(QString::fromLocal8Bit(argv[i]));
        if (image.isNull()) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            status = 1;
            std::printf("-1\n");
            continue;
        }
        std::printf("%d\n", ReadFrameBarcode(image));
    }
    return status;
}
