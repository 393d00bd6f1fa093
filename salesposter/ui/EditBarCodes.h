// The editors of the coded-barcode templates: the table editor over
// FormatedBARs (grid, navigator, Close) and the record editor it opens for a
// new or a changed template, which checks the template's grammar before it
// posts.
#pragma once

#include "common/ui/Dialog.h"
#include "salesposter/BarFormats.h"

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TIBDatabase;

class TfmEditBar : public TDialog {
    Q_OBJECT
public:
    // Writes the row (a new one when inserting): true when it was posted;
    // false when it was refused, the reason shown; the ID edit takes the
    // focus when focusId is set.
    using TPost = std::function<bool(const TBarFormatRow& row, bool inserting, bool& focusId)>;
    enum class TField { ID, BARFMT, KOMENTAR };

    TfmEditBar(TBarFormatRow row, bool inserting, TField field, TPost post, QWidget* parent = nullptr);

    // Shows the editor modally; true when it closed after a post.
    static bool Execute(TBarFormatRow row, bool inserting, TField field, TPost post, QWidget* parent = nullptr);

    // "Запис": the template checked, then posted; the editor closes.
    void Save();
    // "Нов": the current record posted, then a new one begun.
    void New();
    bool Inserting() const { return inserting_; }
    TBarFormatRow Row() const;

    QLabel* lblID;
    QLabel* lblBARFMT;
    QLabel* lblKOMENTAR;
    QLineEdit* deID;
    QLineEdit* deBARFMT;
    QLineEdit* deKOMENTAR;
    QPushButton* btnSave;
    QPushButton* btnCancel;
    QPushButton* btnNew;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    // Checks and posts; false when the template is wrong or the post refused.
    bool Post();
    void SetCaption();

    bool inserting_;
    TField field_;
    TPost post_;
    int oldId_;
};

class TfmFMTBARs : public TDialog {
    Q_OBJECT
public:
    explicit TfmFMTBARs(TFormatedBarsTable& table, QWidget* parent = nullptr);

    // The editor over the database's templates; a message when the database
    // is not connected. The changes are committed as they are made.
    static void Execute(TIBDatabase& db, QWidget* parent = nullptr);

    void InsertRecord();
    void EditRecord();
    void DeleteRecord();
    void RefreshRecords();
    // The record editor, for tests to drive: opened by InsertRecord and EditRecord.
    std::function<bool(TBarFormatRow, bool, TfmEditBar::TField, TfmEditBar::TPost)> OpenEditor;

    QTableWidget* dbgFmtBARs;
    QPushButton* btnFirst;
    QPushButton* btnPrior;
    QPushButton* btnNext;
    QPushButton* btnLast;
    QPushButton* btnInsert;
    QPushButton* btnDelete;
    QPushButton* btnEdit;
    QPushButton* btnRefresh;
    QPushButton* btnClose;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill(int selectId);
    int CurrentId() const;
    bool PostRow(const TBarFormatRow& row, bool inserting, int oldId, bool& focusId);

    TFormatedBarsTable& table_;
};
