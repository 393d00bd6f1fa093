// The status window (TfmStatus): whether the export runs, the database, the
// export file, the format and the ECRs, each in green when it is as it
// should be and in red when not; "i" opens the database information window.
#pragma once

#include <QColor>
#include <QWidget>
#include <memory>

class QLineEdit;
class QPushButton;
class TAccountingFeed;
class TfmIBDBInfo;

class TfmStatus : public QWidget {
    Q_OBJECT
public:
    static inline const QColor kGreen{0, 128, 0};
    static inline const QColor kRed{255, 0, 0};

    explicit TfmStatus(TAccountingFeed& feed, QWidget* parent = nullptr);
    ~TfmStatus() override;

    void RefreshStatus();
    void RefreshStatusIfVisible();
    // The database information window while it is open.
    TfmIBDBInfo* DBInfo() const { return dbInfo_.get(); }

    QLineEdit* eState;
    QLineEdit* eDB;
    QPushButton* btnDBInfo;
    QLineEdit* eExportFile;
    QLineEdit* eExportType;
    QLineEdit* eECRs;

    static QColor TextColour(const QLineEdit* edit);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void btnDBInfoClick();

    TAccountingFeed& feed_;
    std::unique_ptr<TfmIBDBInfo> dbInfo_;
};
