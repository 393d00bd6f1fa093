// Pieces the registers' forms share: captions from UTF-8, the search box of
// locators, the print box, text-only tool buttons and the framed photo.
#pragma once

#include "backoffice/ui/DBJpgImg.h"
#include "backoffice/ui/DBLocator.h"

#include <QString>
#include <initializer_list>
#include <utility>
#include <vector>

class QGroupBox;
class QPushButton;
class QToolButton;
class QWidget;

namespace backoffice {

inline QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The " Търсене " box: one locator per (field, label), in a row, each under
// its label, searching 100 ms after the last key.
QGroupBox* SearchBox(QWidget* parent, TDataSet* dataSet,
                     std::initializer_list<std::pair<const char*, const char*>> fieldsAndLabels,
                     std::vector<TDBLocator*>& locators);
// The " Печат " box with its "Преглед" button.
QGroupBox* PrintBox(QWidget* parent, QPushButton*& preview);
QToolButton* TextToolButton(QWidget* parent, const char* utf8Text);
// The photo in a thin frame, so that its place shows while it is empty.
QWidget* FramedPhoto(QWidget* parent, TDBJPGImage* photo);

} // namespace backoffice
