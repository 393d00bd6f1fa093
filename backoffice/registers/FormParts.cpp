#include "backoffice/registers/FormParts.h"

#include "backoffice/BoMsg.h"
#include "common/QtText.h"
#include "common/ui/db/DBControls.h"
#include "common/ui/db/DataSetModel.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace backoffice {

QGroupBox* SearchBox(QWidget* parent, TDataSet* dataSet,
                     std::initializer_list<std::pair<const char*, const char*>> fieldsAndLabels,
                     std::vector<TDBLocator*>& locators) {
    auto* box = new QGroupBox(U(" Търсене "), parent);
    auto* row = new QHBoxLayout(box);
    for (const auto& [field, label] : fieldsAndLabels) {
        auto* locator = new TDBLocator(box);
        locator->DataField = field;
        locator->TimeOut = 100;
        locator->SetDataSet(dataSet);
        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(U(label), box));
        column->addWidget(locator);
        row->addLayout(column);
        locators.push_back(locator);
    }
    return box;
}

QGroupBox* PrintBox(QWidget* parent, QPushButton*& preview) {
    auto* box = new QGroupBox(U(" Печат "), parent);
    preview = new QPushButton(U("Преглед"), box);
    (new QVBoxLayout(box))->addWidget(preview);
    return box;
}

QToolButton* TextToolButton(QWidget* parent, const char* utf8Text) {
    auto* b = new QToolButton(parent);
    b->setText(U(utf8Text));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

QWidget* FramedPhoto(QWidget* parent, TDBJPGImage* photo) {
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(1, 1, 1, 1);
    photo->setParent(frame);
    photo->setFixedSize(photo->BaseWidth, photo->BaseHeight);
    // A photo of another size fills the frame all the same.
    photo->SetStretch(true);
    photo->SetCenter(true);
    layout->addWidget(photo);
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return frame;
}

void LabelFieldsAsTitled(const TDataSetModel& model) {
    for (int c = 0; c < model.columnCount(); ++c)
        if (TField* f = model.FieldOf(c); f && !model.Column(c).Title.isEmpty())
            f->DisplayLabel = FromQString(model.Column(c).Title);
}

QHBoxLayout* OkCancelRow(TDBForm* form, QWidget* leading, QPushButton*& ok, QPushButton*& cancel,
                         const char* okText, const char* cancelText) {
    ok = new QPushButton(U(okText), form);
    cancel = new QPushButton(U(cancelText), form);
    // Enter in any field of the form is OK.
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, form, &TDBForm::OkRequested);
    QObject::connect(cancel, &QPushButton::clicked, form, &TDBForm::reject);
    auto* row = new QHBoxLayout;
    if (leading) row->addWidget(leading);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

TPostingForm::TPostingForm(TIBDatabase& db, QWidget* parent)
    : TDBForm(db, kTpbReadCommitted, parent) {}

void TPostingForm::OkRequested() {
    CommitEditors();
    bool posted = !posted_;
    if (posted_ && (!RunDataAction(this, [&] { posted = posted_->CheckBrowseMode(); }) || !posted))
        return;
    accept();
}

void TPostingForm::reject() {
    if (Changed && !ConfirmLoseChanges()) return;
    TDBForm::reject();
}

} // namespace backoffice
