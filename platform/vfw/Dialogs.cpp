/*
 * Builds two modal dialogs on the stack from what a Driver reports and runs each in its own event
 * loop until the user closes it. In the source dialog, the controls are read once, each becomes a
 * form row, and signal handlers write changes straight back to the driver. The format dialog
 * writes nothing to the driver: it hands the picked entry back, and applying it is left to the
 * caller. The driver is held by reference throughout, so it must outlive the call.
 */
#include "platform/vfw/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

namespace vfw {

void ShowSourceDialog(QWidget* parent, Driver& driver) {
    QDialog dialog(parent);
    dialog.setObjectName("VideoSourceDialog");
    dialog.setWindowTitle(QObject::tr("Video Source"));
    auto* outer = new QVBoxLayout(&dialog);
    auto* area = new QScrollArea(&dialog);
    auto* body = new QWidget(area);
    auto* form = new QFormLayout(body);
    for (const Control& c : driver.controls()) {
        const QString name = QString::fromStdString(c.name);
        const std::uint32_t id = c.id;
        switch (c.type) {
            case Control::Type::Integer: {
                auto* row = new QWidget(body);
                auto* h = new QHBoxLayout(row);
                h->setContentsMargins(0, 0, 0, 0);
                auto* slider = new QSlider(Qt::Horizontal, row);
                slider->setObjectName(name);
                // The range goes in before the value because a slider clamps to its current range:
                // with Qt's default of 0 to 99, a value of 128 would end up as 99.
                slider->setRange(c.minimum, c.maximum);
                slider->setSingleStep(c.step);
                slider->setValue(c.value);
                auto* value = new QLabel(QString::number(c.value), row);
                value->setMinimumWidth(40);
                h->addWidget(slider);
                h->addWidget(value);
                // Connected after setValue, so filling in the current value does not write it back
                // to the camera.
                QObject::connect(slider, &QSlider::valueChanged, &dialog,
                                 [&driver, id, value](int v) {
                                     driver.setControl(id, v);
                                     value->setNum(v);
                                 });
                form->addRow(name, row);
                break;
            }
            case Control::Type::Boolean: {
                auto* box = new QCheckBox(body);
                box->setObjectName(name);
                box->setChecked(c.value != 0);
                QObject::connect(box, &QCheckBox::toggled, &dialog,
                                 [&driver, id](bool on) { driver.setControl(id, on ? 1 : 0); });
                form->addRow(name, box);
                break;
            }
            case Control::Type::Menu: {
                auto* combo = new QComboBox(body);
                combo->setObjectName(name);
                for (const auto& [v, label] : c.menu) {
                    // The control's value travels as item data because menu values may have gaps:
                    // with values 1 and 3, picking the second row gives index 1 but sends 3.
                    combo->addItem(QString::fromStdString(label), v);
                    if (v == c.value) combo->setCurrentIndex(combo->count() - 1);
                }
                // Adding the first item to an empty combo box already changes its index, so
                // connecting before the loop would set the control just by opening the dialog.
                QObject::connect(combo, &QComboBox::currentIndexChanged, &dialog,
                                 [&driver, id, combo](int i) {
                                     if (i >= 0) driver.setControl(id, combo->itemData(i).toInt());
                                 });
                form->addRow(name, combo);
                break;
            }
            case Control::Type::Button: {
                auto* button = new QPushButton(name, body);
                button->setObjectName(name);
                // A button has no state to show; each click writes 1.
                QObject::connect(button, &QPushButton::clicked, &dialog,
                                 [&driver, id] { driver.setControl(id, 1); });
                form->addRow(QString(), button);
                break;
            }
        }
    }
    area->setWidget(body);
    area->setWidgetResizable(true);
    outer->addWidget(area);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    // Close has the reject role, so it arrives as rejected. Changes already made stay in force.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    outer->addWidget(buttons);
    dialog.resize(420, 320);
    dialog.exec();
}

std::optional<VideoFormat> ShowFormatDialog(QWidget* parent, Driver& driver) {
    const std::vector<VideoFormat> formats = driver.formats();
    const VideoFormat current = driver.format();
    QDialog dialog(parent);
    dialog.setObjectName("VideoFormatDialog");
    dialog.setWindowTitle(QObject::tr("Video Format"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QObject::tr("Picture format and size:"), &dialog));
    auto* list = new QListWidget(&dialog);
    list->setObjectName("formats");
    for (std::size_t i = 0; i < formats.size(); ++i) {
        list->addItem(QString::fromStdString(formats[i].description));
        // Equality ignores the description. Rows keep the order of `formats`, so a row number is
        // also an index into it.
        if (formats[i] == current) list->setCurrentRow(int(i));
    }
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const int row = list->currentRow();
    // The row is -1 when nothing is selected, as with an empty list. Accepting the current format
    // counts as no change.
    if (row < 0 || std::size_t(row) >= formats.size() || formats[std::size_t(row)] == current)
        return std::nullopt;
    return formats[std::size_t(row)];
}

}  // namespace vfw
