// The status window of a tray service: one read-only edit per line of the
// service's StatusFields, on green (0x8000) when good and on red (255)
// otherwise; the database line has the button "i" beside it, enabled while
// connected, which opens the database information window as a tool window
// on a copy of the service's connection. Lines a refresh no longer names
// are hidden. Escape closes the window, and closing it closes the
// information window. The fields never take the focus.
#pragma once

#include <QWidget>

#include <map>
#include <memory>
#include <string>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class TfmIBDBInfo;
class TTrayService;

class TfmServiceStatus : public QWidget {
    Q_OBJECT
public:
    explicit TfmServiceStatus(TTrayService& service, QWidget* parent = nullptr);
    ~TfmServiceStatus() override;

    // Fills the window from the service (the caption is the title).
    void Refresh();

    // The edit of a line ("eState"), null when no refresh named it.
    QLineEdit* Field(const std::string& name) const;
    QLabel* FieldLabel(const std::string& name) const;
    // The information window, once the button made it.
    TfmIBDBInfo* DbInfo() const { return dbInfo_.get(); }

    QPushButton* btnDBInfo;

protected:
    // After every refresh: a service's own part of the window follows the
    // service (the window's layout is a QFormLayout).
    virtual void Refreshed() {}
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void ShowDbInfo();

    struct TRow {
        QLabel* Label;
        QLineEdit* Edit;
        QWidget* Line;
    };
    TTrayService& service_;
    QFormLayout* form_;
    std::map<std::string, TRow> rows_;
    std::unique_ptr<TfmIBDBInfo> dbInfo_;
};
