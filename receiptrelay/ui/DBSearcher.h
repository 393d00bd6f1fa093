// A search field over a data set: the operator types the beginning of a
// code or a name; after a pause the field runs the data set's statement
// again with the typed text in its parameters, shows the matching rows in a
// grid that drops down under the edit, completes the text from the first
// match and takes over the row chosen. All search fields of the program are
// in one list that times the searches (every 300 ms) and keeps fields on the
// same data set in step. The unit knows nothing else of the program.
//
// Key codes are those of the Windows virtual keys the rules name (8
// Backspace, 40 Down arrow...; common/ui/VirtualKey.h).
#pragma once

#include "receiptrelay/SearchSource.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTableWidget>
#include <QTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QKeyEvent;
class TDBSearcher;

enum TRestrictDBGridOption : unsigned {
    rdgTitles = 1,
    rdgIndicator = 2,
    rdgColumnResize = 4,
    rdgColLines = 8,
    rdgRowLines = 16,
};
using TRestrictDBGridOptions = unsigned;

// A column of the drop-down grid: the field it shows and its title.
struct TSearchColumn {
    std::string FieldName;
    std::string Title;
};

// Where the drop-down window goes: under the edit when it fits, else above
// it when there is more room there (its height cut to what is above), else
// under it with the height that is left; never past the monitor's sides.
// editTopLeft in screen coordinates.
QRect PlaceDropDown(QPoint editTopLeft, int editHeight, QSize window, const QRect& monitor);

enum class TSearchKey {
    Search,   // changes the text: a search follows the pause
    Enter,    // checks a changed text
    Ignored,  // moves or shifts only
    Escape,   // hides the drop-down
    Down,     // opens the drop-down without a new search
    Other,    // unexpected: "Other key:" and its code
};
TSearchKey ClassifySearchKey(int virtualKey);

// The drop-down grid.
class TDBSearchGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit TDBSearchGrid(TDBSearcher& owner, QWidget* parent);
    void SetOptions(TRestrictDBGridOptions options);

protected:
    void focusOutEvent(QFocusEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    TDBSearcher& owner_;
};

class TDBSearcher : public QLineEdit {
    Q_OBJECT
public:
    explicit TDBSearcher(QWidget* parent = nullptr);
    ~TDBSearcher() override;

    // --- Properties ---------------------------------------------------------
    TIBSearchSource* DataSource = nullptr;
    std::string DataField;                 // the field whose value is the result text
    std::vector<std::string> SearchParams; // parameters that take the typed text
    std::vector<std::string> SearchFields; // further fields the text is matched against
    int TimeOut = 500;                     // ms after the last key
    bool AutoUpDate = true;  // follows searches of other fields on the same data set
    bool ShowEmpty = false;  // drops down also without rows
    bool OnlyValidData = false;
    bool AutoComplete = true;
    bool AllowDropDown = true;
    bool OverwriteSearchParams = false;
    std::function<void()> OnSetText;
    std::function<void(QKeyEvent*)> OnKeyDown; // after the field's own handling

    void SetDropDownSize(int width, int height);
    QSize DropDownSize() const;
    void SetColumns(const std::vector<TSearchColumn>& columns);
    void SetGridOptions(TRestrictDBGridOptions options);

    // The text as program text (Windows-1251).
    std::string AnsiText() const;
    void SetAnsiText(const std::string& text);

    // --- Operations ------------------------------------------------------------
    void ShowDropDown(bool takeFocus);
    void HideDropDown();
    bool DropDownVisible() const;
    // Enter after a change: finds the typed text among the rows.
    bool Validate();
    // The current row of the drop-down becomes the result.
    bool SelectCurrent();
    TDBSearchGrid* Grid() const { return grid_; }
    QWidget* DropDown() const { return dropDown_; }

    // The list's timer, every 300 ms.
    void TimerTick();
    // Keys of the drop-down window.
    bool DropDownKey(QKeyEvent* e);
    // The grid lost the focus to `to`.
    void GridFocusLost(QWidget* to);
    // The edit's window comes to the front and the edit takes the focus.
    void FocusEdit();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Requery();
    void ApplySearchParams();
    bool FindMatch();
    void CompleteText();
    void PositionDropDown();
    void FillGrid();
    void UpdateOtherFields();
    // A text of the data field, when the row has it.
    std::optional<std::string> RowValue(int row, const std::string& field) const;

    QWidget* dropDown_;
    TDBSearchGrid* grid_;
    std::vector<TSearchColumn> columns_;
    bool searchPending_ = false;
    bool inSearch_ = false;
    bool completeAllowed_ = true;
    QElapsedTimer lastKey_;
};

// Every search field of the program; its timer runs while it holds one.
class TSearcherList : public QObject {
    Q_OBJECT
public:
    static TSearcherList& Instance();
    void Add(TDBSearcher* field);
    void Remove(TDBSearcher* field);
    const std::vector<TDBSearcher*>& Fields() const { return fields_; }
    bool TimerActive() const { return timer_.isActive(); }

private:
    TSearcherList();
    std::vector<TDBSearcher*> fields_;
    QTimer timer_;
};
