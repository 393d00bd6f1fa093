// The database information window of the services: a read-only summary of
// the connection (server, protocol, database, login) and of what the server
// reports (forced writes, SQL dialect, sweep interval). It works on its own
// copy of the connection, so it can tell whether the database is reachable
// even while the service is stopped.
#pragma once

#include "common/ui/Dialog.h"

#include <memory>
#include <string>

class QLineEdit;
class QStatusBar;
class TIBDatabase;

class TfmIBDBInfo : public TDialog {
    Q_OBJECT
public:
    explicit TfmIBDBInfo(QWidget* parent = nullptr);
    ~TfmIBDBInfo() override;

    // Copies the connect string, the login and the dialect of the service's
    // database, and connects the copy when the service's database is connected.
    void SetDatabase(const TIBDatabase& db);
    // Fills the window; runs on every show.
    void ShowInfo();

    std::string Server() const;
    std::string Protocol() const;
    std::string DataBaseName() const;
    std::string UserName() const;
    std::string Password() const;
    std::string Role() const;
    int SQLDialect() const;
    int SweepInterval() const; // -1 when unknown
    bool ForcedWrites() const;
    std::string FullDBPath() const;

    QLineEdit *eSrv, *eProt, *eDB, *eUser, *ePW, *eRole, *eFW, *eSQLD, *eSI;
    QStatusBar* StatusBar;

protected:
    void showEvent(QShowEvent* e) override;
    // Server, protocol name and path of a connect string (Local or Network);
    // a program with other protocols names its own. Raises for a string of
    // no known form.
    virtual void DescribeConnection(const std::string& connect, std::string& server, std::string& protocol,
                                    std::string& path) const;

private:
    std::unique_ptr<TIBDatabase> FDB; // the window's own connection
};
