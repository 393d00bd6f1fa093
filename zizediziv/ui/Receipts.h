// The receipt lines editor (fmReceipts, "Конфигуриране на Текст"): one
// template of table Labels at a time, with a check box, a caption and a
// double-width button per item, the radio button that makes it the
// template in use, a navigator and a preview. Changes are stored by Post
// (at most five printed items) and kept only when the editor is left with
// Close; any other way out rolls them back. The templates and their rules
// are TLabelTemplates (zizediziv/ReceiptLines.h); this form shows them.
#pragma once

#include "common/ui/Dialog.h"
#include "zizediziv/ReceiptLines.h"

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TIBDatabase;

class TfmReceipts : public TDialog {
    Q_OBJECT
public:
    enum class TState { Browse, Edit, Insert };

    explicit TfmReceipts(TIBDatabase& db, QWidget* parent = nullptr);
    ~TfmReceipts() override;

    // Not connected: the no-database message. Connected: the editor, modally.
    static void Execute(TIBDatabase& db, QWidget* parent = nullptr);

    TState State() const { return state_; }
    int Row() const { return row_; }
    const TLabelTemplates& Templates() const { return templates_; }

    QLabel* lblRecNo;
    QRadioButton* rbnSelText;
    std::array<QCheckBox*, kLabelItems> chb;
    std::array<QLineEdit*, kLabelItems> edt;
    std::array<QToolButton*, kLabelItems> sb;
    QPlainTextEdit* memPreview;
    QPushButton *btnNew, *btnDelete, *btnPreview, *btnClose;
    // The navigator: first, prior, next, last, insert, delete, edit, post, cancel.
    QToolButton *navFirst, *navPrior, *navNext, *navLast, *navInsert, *navDelete, *navEdit, *navPost, *navCancel;

    // The navigator's actions.
    void Scroll(int row);
    void Insert();
    void Delete();
    bool Post();
    void Cancel();
    void Preview();
    void CloseClick();

    // Leaving other than by Close rolls back what was not committed.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Load(const TLabelTemplate& t);
    TLabelTemplate FromControls() const;
    void Changed();
    void UpdateButtons();
    bool Loading() const { return loading_; }

    TLabelTemplates templates_;
    TLabelTemplate current_;
    TState state_ = TState::Browse;
    int row_ = -1;
    bool loading_ = false;
    bool opened_ = false;
};
