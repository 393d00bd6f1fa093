// The Offset dialog: the counter from which new DocSrvID values are drawn.
#pragma once

#include "tillserver/ui/SrvDialog.h"

#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

class TfmOffset : public TSrvDialog {
    Q_OBJECT
public:
    explicit TfmOffset(std::int32_t counter, QWidget* parent = nullptr);

    // Shown modally; on OK the counter takes the number typed (above 0).
    static bool Execute(std::int32_t& counter, QWidget* parent = nullptr);

    std::int32_t Counter() const { return counter_; }

    QLabel* lblOffset;
    QLineEdit* eOffset;
    QPushButton* BitBtnOK;
    QPushButton* BitBtnCancel;

private:
    void BitBtnOKClick();

    std::int32_t counter_;
};
