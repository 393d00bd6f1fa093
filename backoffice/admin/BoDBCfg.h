// The database configuration form, for SYSDBA: where the database is
// (protocol, server, file), the login, and two settings of the database on
// the server: forced writes and the sweep interval, set through the
// server's properties service only when they differ. A connection can be
// tested before it is kept; OK keeps it only when it opens.
#pragma once

#include "backoffice/ui/FormEntries.h"
#include "common/ui/Dialog.h"
#include "platform/IBClient.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TfmIBDBCfg : public TDialog {
    Q_OBJECT
public:
    TfmIBDBCfg(TIBDatabase& db, TDbConfigEdit& settings, QWidget* parent = nullptr);
    ~TfmIBDBCfg() override;

    // Not SYSDBA: "Only user SYSDBA can perform this operation!" and false;
    // else the form; true for OK, with the settings written back and the
    // main database prepared with them.
    static bool Execute(TIBDatabase& db, TDbConfigEdit& settings, QWidget* parent);

    void btnTestClick();
    void btnOKClick();

    QComboBox* cbProt;
    QLabel* lSrv;
    QLineEdit *eSrv, *eUsr, *ePW, *feDB, *eRole, *eSQLD, *eSI;
    QToolButton* feDBButton;
    QComboBox* cbFW;
    QPushButton *btnOK, *btnCancel, *btnTest;
    TIBDatabase DBTest;
    // Properties actions the form ran on the server.
    int ServiceRuns = 0;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    int Protocol() const;
    int Dialect() const;      // eSQLD, or the main database's when it is no number
    int SweepInterval() const; // eSI, or 20000 when it is no number
    void ProtocolChanged();
    // DBTest prepared from the edits and opened; false (nothing shown) when it fails.
    bool ConnectTest(std::string& error);
    void ShowDatabaseSettings();

    TIBDatabase& db_;
    TDbConfigEdit& settings_;
};
