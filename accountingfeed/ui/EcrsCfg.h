// The ECR dialog of the sales export (TfmEcrsCfg): ECRs 1..16 in two sorted
// lists, those not exported and those "Selected", moved between them with
// the four buttons; OK turns the selected list into the 16-bit mask. Its
// password field is hidden where the caller does not use it.
#pragma once

#include "common/ui/Dialog.h"

#include <cstdint>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

class TfmEcrsCfg : public TDialog {
    Q_OBJECT
public:
    TfmEcrsCfg(const std::string& title, std::uint16_t mask, const std::string& password,
               bool showPassword, QWidget* parent = nullptr);

    // Shows the dialog modally; OK stores the mask and the password typed.
    static bool Execute(const std::string& title, std::uint16_t& mask, std::string& password,
                        bool showPassword, QWidget* parent = nullptr);

    // The mask of the "Selected" list.
    std::uint16_t Mask() const;
    std::string Password() const;

    QLabel* lblTitle;
    QListWidget* SrcList;
    QListWidget* DstList;
    QToolButton* IncludeBtn;
    QToolButton* IncAllBtn;
    QToolButton* ExcludeBtn;
    QToolButton* ExAllBtn;
    QLabel* lblPassword;
    QLineEdit* mePW;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Fill();
    void MoveSelected(QListWidget* from, QListWidget* to);
    void MoveAll(QListWidget* from, QListWidget* to);
    void SetButtons();

    std::uint16_t mask_;
};
