// Pieces the registers' forms share: captions from UTF-8, the search box of
// locators, the print box, text-only tool buttons and the framed photo.
#pragma once

#include "backoffice/JpegPhoto.h"
#include "backoffice/ui/DBJpgImg.h"
#include "backoffice/ui/DBLocator.h"
#include "common/ui/db/DBForm.h"

#include <QString>
#include <initializer_list>
#include <utility>
#include <vector>

class QGroupBox;
class TDataSetModel;
class QHBoxLayout;
class QPushButton;
class QToolButton;
class QWidget;

namespace backoffice {

inline QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A data-aware control of the form, bound to the field of the dataset.
template <typename TControl, typename... TArgs>
TControl* Bound(QWidget* parent, TDataSet* dataSet, const char* field, TArgs... args) {
    auto* control = new TControl(parent, args...);
    control->SetDataSet(dataSet);
    control->SetDataField(field);
    return control;
}

// The " Търсене " box: one locator per (field, label), in a row, each under
// its label, searching 100 ms after the last key.
QGroupBox* SearchBox(QWidget* parent, TDataSet* dataSet,
                     std::initializer_list<std::pair<const char*, const char*>> fieldsAndLabels,
                     std::vector<TDBLocator*>& locators);
// The " Печат " box with its "Преглед" button.
QGroupBox* PrintBox(QWidget* parent, QPushButton*& preview);
QToolButton* TextToolButton(QWidget* parent, const char* utf8Text);
// The photo in a thin frame, so that its place shows while it is empty;
// it is painted stretched to the frame and centred.
QWidget* FramedPhoto(QWidget* parent, TDBJPGImage* photo);
// The fields of a grid's columns labelled with the columns' titles, so that
// a message about a field (a change another stored meanwhile) names it as
// the operator sees it. Called once the grid's dataset is open.
void LabelFieldsAsTitled(const TDataSetModel& model);
// The form's foot: `leading` (may be null) at the left, OK and Cancel at the
// right, wired to the form's OkRequested and reject; OK is the default
// button (Enter in a field).
QHBoxLayout* OkCancelRow(TDBForm* form, QWidget* leading, QPushButton*& ok, QPushButton*& cancel,
                         const char* okText = "OK", const char* cancelText = "Cancel");

// The base of the registers that edit their rows in place: OK posts the
// pending row of the form's dataset first (what an open cell editor or edit
// box holds included) and stays open when that is refused; Cancel after
// changes asks before it loses them.
class TPostingForm : public TDBForm {
    Q_OBJECT
public:
    TPostingForm(TIBDatabase& db, QWidget* parent);

    // Set by the form for every edit, insert and delete.
    bool Changed = false;

    void OkRequested() override;
    void reject() override;

protected:
    // The dataset whose pending row OK posts.
    void SetPostedDataSet(TDataSet* dataSet) { posted_ = dataSet; }

private:
    TDataSet* posted_ = nullptr;
};

} // namespace backoffice
