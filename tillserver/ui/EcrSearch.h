// The ECR search dialog: a range of logical numbers and the speeds to scan,
// the registers found (each stays listed for ten refreshes of half a second
// after its last answer) and the engine's probe lines.
#pragma once

#include "tillserver/SearchEngine.h"
#include "tillserver/SimpleComObject.h"
#include "tillserver/ui/SrvDialog.h"

#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

class TfmEcrSearch : public TSrvDialog {
    Q_OBJECT
public:
    static constexpr int kShowCount = 10;
    static constexpr int kRefreshMs = 500;
    static constexpr int kMaxMemoLines = 100;

    explicit TfmEcrSearch(const std::string& portName, QWidget* parent = nullptr);
    ~TfmEcrSearch() override;

    TSearchEngine& Engine() { return *engine_; }
    bool Scanning() const;

    QLabel* lblFrom;
    QLineEdit* eFrom;
    QLabel* lblTo;
    QLineEdit* eTo;
    QLabel* lblSpeeds;
    QListWidget* cbSpeeds;
    QLabel* lblECRs;
    QTreeWidget* lvECRs;
    QLabel* lblActions;
    QPlainTextEdit* mActions;
    QPushButton* btnStartTest;
    QPushButton* btnStopTest;
    QPushButton* btnClose;
    QTimer* Timer;

private:
    void btnStartTestClick();
    void btnStopTestClick();
    void TimerTick();
    void LogLinesReady();
    void SetScanning(bool on);
    // Shows the message, focuses the widget; false.
    bool Refuse(const char* message, QWidget* focus);

    std::string portName_;
    std::unique_ptr<TSimpleComObject> com_;
    std::unique_ptr<TSearchEngine> engine_;
};
