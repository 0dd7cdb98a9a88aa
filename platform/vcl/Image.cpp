#include "platform/vcl/Image.h"

#include <QWidget>

namespace vcl {

TImage::TImage(TWinControl* parent) : TControl(parent, new QWidget) {
    widget_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TImage::SetAlign(TAlign align) {
    setAlign(align);
}

}  // namespace vcl
