// The language dialog: lists the language modules beside the program, shows
// the active and the selected language with their flags and activates the
// choice, at once (mode 1) or for the next start (mode 0).
#pragma once

#include "common/ui/Dialog.h"

#include <QPixmap>
#include <string>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class TLanguageModules;

class TfmLanguageSelection : public TDialog {
    Q_OBJECT
public:
    TfmLanguageSelection(TLanguageModules& modules, int mode, QWidget* mainForm, QWidget* parent = nullptr);

    std::string SelectedExt() const;
    void SelectExt(const std::string& ext);

    QGroupBox* gbActive;
    QLabel* lblActiveLng;
    QLabel* imgActiveLng;
    QGroupBox* gbSelected;
    QComboBox* cbLanguages;
    QLabel* imgSelectedLng;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    void changeEvent(QEvent* e) override;

private:
    void OKClick();
    void UpdateActive();
    void UpdateSelected();
    void RetranslateUi();

    TLanguageModules& modules_;
    int mode_;
    QWidget* mainForm_;
};

// Shows the dialog for the program's modules; 0 after OK or Cancel, 4 when
// it failed. mainForm is closed when the user agrees to restart (mode 0).
int SelectLanguage(int mode, QWidget* mainForm = nullptr);
int SelectLanguage(TLanguageModules& modules, int mode, QWidget* mainForm = nullptr);

// The flag of a language, 16 x 11 pixels (an empty picture for none).
QPixmap LanguageFlag(const std::string& ext);
// The flag of the program's active language.
QPixmap GetActiveLanguageFlag();
