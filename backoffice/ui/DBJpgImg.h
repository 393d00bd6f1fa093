// The photo control: shows the JFIF JPEG in a blob field of a dataset's
// current record and turns a picture file chosen by the operator into a
// JPEG of BaseWidth x BaseHeight that it writes into the field. Anything in
// the field but a JFIF JPEG (another format, a JPEG with another first
// segment, NULL) shows the background colour. Writing needs the dataset in
// edit or insert state; unbound (no field), the control keeps the JPEG for
// its form to store (Jpeg()).
#pragma once

#include "platform/IBDataSet.h"

#include <QColor>
#include <QImage>
#include <QWidget>
#include <string>

class TDBJPGImage : public QWidget {
    Q_OBJECT
public:
    // Base size: the control's size at creation (150 x 200 in every form).
    explicit TDBJPGImage(QWidget* parent = nullptr, int width = 150, int height = 200);

    void SetDataSet(TDataSet* dataSet);
    void SetDataField(const std::string& name);
    TField* Field() const;

    int BaseWidth, BaseHeight;
    void SetStretch(bool on);
    void SetCenter(bool on);
    bool Stretch() const { return stretch_; }
    bool Center() const { return center_; }
    void SetColor(const QColor& color);
    QColor Color() const { return color_; }

    // Reads the picture file (EPictureError when it cannot: nothing changes),
    // shows it and, while the dataset edits or inserts, writes it into the field.
    void LoadPicture(const std::string& fileName);

    // Shows a JPEG this control gave before (Jpeg()), as a form filled in
    // again shows its photo; empty shows none.
    void ShowJpeg(const std::string& jpeg);

    bool PhotoPresent() const { return present_; }
    const QImage& Photo() const { return image_; }
    const std::string& Jpeg() const { return jpeg_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void Reload();

    TDataLink link_;
    std::string fieldName_;
    bool stretch_ = false, center_ = true;
    QColor color_;
    QImage image_;
    std::string jpeg_;
    bool present_ = false;
};

// The open-picture dialog of the forms that load photos: every picture
// format the program reads, default extension "jpg", only an existing file.
// True with the chosen file's name (UTF-8, as LoadPicture takes it).
bool ChoosePictureFile(QWidget* parent, const QString& title, std::string& fileName);
