// The subscribers register: every subscriber of every account with number,
// name, identity card, card and account type; found by any of the first
// four, opened for editing, the start of a new account with its holder, and
// a printable list.
#pragma once

#include "backoffice/ui/DBLocator.h"
#include "common/ui/db/DBForm.h"
#include "common/ui/db/DBGrid.h"
#include "common/ui/db/DBNavigator.h"
#include "common/ui/db/DataSetModel.h"
#include "platform/IBDataSet.h"

#include <cstdint>
#include <map>
#include <string>

class QPushButton;
class QToolButton;

class TfmListAbons : public TDBForm {
    Q_OBJECT
public:
    // "Няма връзка с база данни..." when the database is not connected.
    static void Execute(TIBDatabase& db, QWidget* parent = nullptr);

    explicit TfmListAbons(TIBDatabase& db, QWidget* parent = nullptr);

    TIBDataSet qrAbons{&Transaction};
    TDataSetModel Model;
    TDBGrid* grdAbons;
    TDBLocator *dblPersonID, *dblIme, *dblPassNo, *dblCardID;
    QToolButton* btnNew;
    QToolButton* btnEdit;
    QPushButton* btnPreview;
    TDBNavigator* navAbons;
    QPushButton* btnClose;

    // The field of a column title and the expression it sorts by.
    std::map<std::string, std::string> SortMap{{"IME", "M.Name"}, {"PERSONID", "M.PersonID"}};

    void NewSubscriber();
    void EditSubscriber();
    void SortByColumn(int column);
    void Preview();
    std::int64_t CurrentPersonID() const;

protected:
    bool FormKeyDown(QKeyEvent* e) override;

private:
    // Reopens the list with its controls held still and goes to the subscriber.
    void Reopen(std::int64_t personId);
};
