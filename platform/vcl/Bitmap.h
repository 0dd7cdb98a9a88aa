#pragma once
// A device-dependent image, saved as a BMP file.

#include <string>

#include "platform/gdi/Gdi.h"
#include "platform/vcl/Object.h"

namespace media {
class BmpBatch;
}

namespace vcl {

class TBitmap : public TObject {
public:
    TBitmap();
    ~TBitmap() override;
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetWidth(int width);
    void SetHeight(int height);
    HBITMAP Handle() const { return handle_; }
    // Takes ownership of the image.
    void SetHandle(HBITMAP handle);
    // Raises EFCreateError "Cannot create file <name>" when the file cannot be created, and
    // EWriteError when its bytes do not all reach the disk; both carry the errno. With a
    // batch, the file takes its name when the batch says (media::BmpBatch).
    void SaveToFile(const std::string& fileName, media::BmpBatch* batch = nullptr);

private:
    int width_ = 0, height_ = 0;
    HBITMAP handle_ = nullptr;
};

}  // namespace vcl
