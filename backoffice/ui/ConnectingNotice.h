// The window that shows the program is connecting to the database while a
// connection is being made (up to the connection's time limit): the login
// at the start, a connection made again, the configuration's test. It
// names the database, keeps the hourglass and, being application-modal,
// leaves nothing else to click meanwhile. Made for the wait, freed after it.
#pragma once

#include <QLabel>
#include <QWidget>

#include <string>

class TConnectingNotice : public QWidget {
    Q_OBJECT
public:
    // connect: the connection string, as the messages name the database.
    explicit TConnectingNotice(const std::string& connect, QWidget* parent = nullptr);
    ~TConnectingNotice() override;

    QString Text() const { return label_->text(); }

private:
    QLabel* label_;
};
