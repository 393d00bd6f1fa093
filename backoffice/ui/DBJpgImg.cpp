#include "backoffice/ui/DBJpgImg.h"

#include "backoffice/JpegPhoto.h"

#include <QFileDialog>
#include <QImageReader>
#include <QPainter>
#include <QStringList>

TDBJPGImage::TDBJPGImage(QWidget* parent, int width, int height)
    : QWidget(parent), BaseWidth(width), BaseHeight(height), color_(palette().color(QPalette::Window)) {
    resize(width, height);
    link_.OnActiveChange = [this] { Reload(); };
    link_.OnScroll = [this] { Reload(); };
    link_.OnDataChange = [this](TField* f) {
        if (!f || f == Field()) Reload();
    };
}

void TDBJPGImage::SetDataSet(TDataSet* dataSet) {
    link_.SetDataSet(dataSet);
    Reload();
}

void TDBJPGImage::SetDataField(const std::string& name) {
    fieldName_ = name;
    Reload();
}

TField* TDBJPGImage::Field() const {
    TDataSet* ds = link_.DataSet();
    return ds && ds->Active() && !fieldName_.empty() ? ds->FindField(fieldName_) : nullptr;
}

void TDBJPGImage::SetStretch(bool on) {
    stretch_ = on;
    update();
}

void TDBJPGImage::SetCenter(bool on) {
    center_ = on;
    update();
}

void TDBJPGImage::SetColor(const QColor& color) {
    color_ = color;
    update();
}

void TDBJPGImage::Reload() {
    TField* f = Field();
    if (!f) {
        if (!fieldName_.empty() || link_.DataSet()) {
            present_ = false;
            image_ = QImage();
        }
        update();
        return;
    }
    jpeg_ = f->AsString();
    image_ = IsJfif(jpeg_) ? DecodeJpeg(jpeg_) : QImage();
    present_ = !image_.isNull();
    update();
}

void TDBJPGImage::LoadPicture(const std::string& fileName) {
    TPhotoPicture photo = LoadPhotoFile(fileName, BaseWidth, BaseHeight, color_);
    jpeg_ = std::move(photo.Jpeg);
    image_ = std::move(photo.Image);
    present_ = !image_.isNull();
    update();
    TField* f = Field();
    if (f && f->DataSet().Editing()) f->SetAsString(jpeg_);
}

void TDBJPGImage::ShowJpeg(const std::string& jpeg) {
    jpeg_ = jpeg;
    image_ = jpeg.empty() ? QImage() : QImage::fromData(reinterpret_cast<const uchar*>(jpeg.data()),
                                                         static_cast<int>(jpeg.size()), "JPG");
    present_ = !image_.isNull();
    update();
}

void TDBJPGImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect client = rect();
    if (!present_ || image_.isNull()) {
        p.fillRect(client, color_);
        return;
    }
    if (stretch_) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(client, image_);
        return;
    }
    p.fillRect(client, color_);
    QPoint at(0, 0);
    if (center_) at = QPoint((client.width() - image_.width()) / 2, (client.height() - image_.height()) / 2);
    p.drawImage(at, image_);
}

bool ChoosePictureFile(QWidget* parent, const QString& title, std::string& fileName) {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    QFileDialog dialog(parent, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("jpg"));
    dialog.setNameFilters({QObject::tr("All pictures (%1)").arg(patterns.join(' ')), QObject::tr("All files (*)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    fileName = dialog.selectedFiles().front().toStdString();
    return true;
}
