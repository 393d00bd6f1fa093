// The navigator of a dataset: buttons that move, insert, delete, edit, post,
// cancel and refresh, each enabled only when it can act. BeforeAction sees
// every click first and can take it over (false: the dataset does nothing);
// a refused operation shows its message.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <initializer_list>

#include "platform/IBDataSet.h"

class QToolButton;

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
inline constexpr int kNavigateButtons = nbRefresh + 1;

class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget* parent = nullptr);

    void SetDataSet(TDataSet* dataSet);
    TDataSet* DataSet() const { return link_.DataSet(); }
    // The buttons shown, in their fixed order; all by default.
    void SetVisibleButtons(std::initializer_list<TNavigateBtn> buttons);
    QToolButton* Button(TNavigateBtn which) const { return buttons_[which]; }

    // Delete asks "Delete record?" first.
    bool ConfirmDelete = true;
    std::function<bool(TNavigateBtn button)> BeforeAction;
    // Buttons whose clicks BeforeAction always takes over (a register that
    // inserts and edits through forms of its own): enabled while the dataset
    // is open and browsing (edit and delete: and not empty), whatever
    // statements the dataset has.
    void SetTakenOver(std::initializer_list<TNavigateBtn> buttons);

    // What a click on the button does.
    void BtnClick(TNavigateBtn which);

private:
    void UpdateButtons();

    TDataLink link_;
    std::array<QToolButton*, kNavigateButtons> buttons_{};
    std::array<bool, kNavigateButtons> takenOver_{};
};
