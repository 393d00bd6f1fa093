#include "receiptrelay/ui/DBSearcher.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/VirtualKey.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kListTimerMs = 300;

bool StartsWith(const std::string& value, const std::string& prefix) {
    return value.compare(0, prefix.size(), prefix) == 0;
}

std::string Trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

} // namespace

QRect PlaceDropDown(QPoint p, int editHeight, QSize window, const QRect& monitor) {
    const int width = std::min(window.width(), monitor.width());
    int height = window.height();
    int left = std::min(p.x(), monitor.right() + 1 - width);
    left = std::max(left, monitor.left());
    const int y = p.y() - monitor.top(); // above the edit
    const int below = monitor.height() - y - editHeight;
    int top = p.y() + editHeight;
    if (below < height) {
        if (below < y) {
            top = std::max(p.y() - height, monitor.top());
            if (top == monitor.top()) height = y;
        } else {
            height = below;
        }
    }
    return {left, top, width, height};
}

TSearchKey ClassifySearchKey(int vk) {
    if (vk == 8 || vk == 9 || vk == 32 || vk == 46 || (vk >= 48 && vk <= 57) || (vk >= 65 && vk <= 90) ||
        (vk >= 96 && vk <= 122) || (vk >= 186 && vk <= 255))
        return TSearchKey::Search;
    if (vk == 13) return TSearchKey::Enter;
    if ((vk >= 16 && vk <= 20) || (vk >= 33 && vk <= 39) || vk == 45 || (vk >= 91 && vk <= 93) || vk == 123 ||
        vk == 144 || vk == 145)
        return TSearchKey::Ignored;
    if (vk == 27) return TSearchKey::Escape;
    if (vk == 40) return TSearchKey::Down;
    return TSearchKey::Other;
}

// --- The grid --------------------------------------------------------------------

TDBSearchGrid::TDBSearchGrid(TDBSearcher& owner, QWidget* parent) : QTableWidget(parent), owner_(owner) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    // The selection stays visible, aqua, while the grid has no focus.
    QPalette pal = palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, Qt::cyan);
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::WindowText));
    setPalette(pal);
    SetOptions(rdgColLines | rdgRowLines);
}

void TDBSearchGrid::SetOptions(TRestrictDBGridOptions options) {
    horizontalHeader()->setVisible(options & rdgTitles);
    verticalHeader()->setVisible(options & rdgIndicator);
    horizontalHeader()->setSectionResizeMode((options & rdgColumnResize) ? QHeaderView::Interactive
                                                                         : QHeaderView::Fixed);
    setShowGrid(options & (rdgColLines | rdgRowLines));
}

void TDBSearchGrid::focusOutEvent(QFocusEvent* e) {
    QTableWidget::focusOutEvent(e);
    QTimer::singleShot(0, this, [this] { owner_.GridFocusLost(QApplication::focusWidget()); });
}

void TDBSearchGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    QTableWidget::mouseDoubleClickEvent(e);
    owner_.FocusEdit();
    owner_.SelectCurrent();
}

// --- The field -------------------------------------------------------------------

TDBSearcher::TDBSearcher(QWidget* parent) : QLineEdit(parent) {
    // The drop-down: a borderless window on top that previews its keys.
    dropDown_ = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    dropDown_->setAttribute(Qt::WA_ShowWithoutActivating);
    dropDown_->resize(312, 150);
    grid_ = new TDBSearchGrid(*this, dropDown_);
    auto* layout = new QVBoxLayout(dropDown_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid_);
    dropDown_->installEventFilter(this);
    grid_->installEventFilter(this);
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (DataSource) DataSource->SetCurrent(row);
    });
    // Upper case, on the info background.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
        const QString upper = t.toUpper();
        if (upper == t) return;
        const int pos = cursorPosition();
        setText(upper);
        setModified(true);
        setCursorPosition(pos);
    });
    QPalette pal = palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::ToolTipBase));
    setPalette(pal);
    lastKey_.start();
    TSearcherList::Instance().Add(this);
}

TDBSearcher::~TDBSearcher() {
    TSearcherList::Instance().Remove(this);
    delete dropDown_;
}

void TDBSearcher::SetDropDownSize(int width, int height) {
    dropDown_->resize(width, height);
}

QSize TDBSearcher::DropDownSize() const {
    return dropDown_->size();
}

void TDBSearcher::SetColumns(const std::vector<TSearchColumn>& columns) {
    columns_ = columns;
}

void TDBSearcher::SetGridOptions(TRestrictDBGridOptions options) {
    grid_->SetOptions(options);
}

std::string TDBSearcher::AnsiText() const {
    return FromQString(text());
}

void TDBSearcher::SetAnsiText(const std::string& text) {
    setText(ToQString(text));
}

std::optional<std::string> TDBSearcher::RowValue(int row, const std::string& field) const {
    if (!DataSource || row < 0) return std::nullopt;
    return DataSource->Value(static_cast<std::size_t>(row), field);
}

void TDBSearcher::keyPressEvent(QKeyEvent* e) {
    const int vk = VirtualKeyOf(*e);
    completeAllowed_ = vk != 8 && vk != 46;
    switch (ClassifySearchKey(vk)) {
    case TSearchKey::Search:
        searchPending_ = true;
        QLineEdit::keyPressEvent(e);
        break;
    case TSearchKey::Enter:
        if (isModified() && !Validate()) QApplication::beep();
        QLineEdit::keyPressEvent(e);
        break;
    case TSearchKey::Ignored:
        QLineEdit::keyPressEvent(e);
        break;
    case TSearchKey::Escape:
        if (DropDownVisible()) {
            HideDropDown();
        } else {
            e->ignore(); // for the dialog
        }
        break;
    case TSearchKey::Down:
        completeAllowed_ = false;
        searchPending_ = false;
        if (AutoComplete && hasSelectedText() && selectedText() != text()) {
            // The completion goes; what was typed stays.
            const bool modified = isModified();
            setText(text().left(selectionStart()));
            setModified(modified);
            end(false);
        }
        ShowDropDown(false);
        lastKey_.restart();
        e->accept();
        return;
    case TSearchKey::Other:
        searchPending_ = false;
        ShowMsg(window(), "Other key:" + std::to_string(vk != 0 ? vk : e->key()), mkInformation, MB_OK);
        break;
    }
    lastKey_.restart();
    if (OnKeyDown) OnKeyDown(e);
}

void TDBSearcher::TimerTick() {
    if (!searchPending_ || !hasFocus() || lastKey_.elapsed() < TimeOut || inSearch_) return;
    inSearch_ = true;
    if (!DataField.empty() && !SearchParams.empty()) {
        if (!text().isEmpty()) {
            ShowDropDown(true);
        } else {
            HideDropDown();
            FocusEdit();
        }
    }
    inSearch_ = false;
    searchPending_ = false;
}

void TDBSearcher::ApplySearchParams() {
    if (!DataSource || SearchParams.empty()) return;
    for (const std::string& name : SearchParams) {
        // A text too long for the parameter is shortened until it fits.
        std::string t = AnsiText();
        while (!DataSource->SetParam(name, t)) {
            if (t.empty()) throw EIBError("Parameter " + name + " takes no text");
            t.pop_back();
        }
    }
    if (!OverwriteSearchParams) return;
    for (const std::string& p : DataSource->ParamNames()) {
        const bool own = std::any_of(SearchParams.begin(), SearchParams.end(), [&](const std::string& s) {
            return AnsiSameText(Trimmed(s), Trimmed(p));
        });
        if (!own) DataSource->SetParam(p, std::nullopt);
    }
}

void TDBSearcher::Requery() {
    DataSource->Close();
    if (!OverwriteSearchParams)
        for (TDBSearcher* other : TSearcherList::Instance().Fields())
            if (other != this && other->DataSource == DataSource) other->ApplySearchParams();
    ApplySearchParams();
    DataSource->Requery();
    FillGrid();
}

void TDBSearcher::FillGrid() {
    std::vector<TSearchColumn> columns = columns_;
    if (columns.empty())
        for (const std::string& f : DataSource->Fields())
            columns.push_back({f, f});
    grid_->blockSignals(true);
    grid_->clear();
    grid_->setColumnCount(static_cast<int>(columns.size()));
    grid_->setRowCount(static_cast<int>(DataSource->RowCount()));
    QStringList titles;
    for (const TSearchColumn& c : columns)
        titles << ToQString(c.Title);
    grid_->setHorizontalHeaderLabels(titles);
    for (std::size_t r = 0; r < DataSource->RowCount(); ++r)
        for (std::size_t c = 0; c < columns.size(); ++c)
            grid_->setItem(static_cast<int>(r), static_cast<int>(c),
                           new QTableWidgetItem(ToQString(DataSource->Value(r, columns[c].FieldName).value_or(""))));
    if (DataSource->Current() >= 0) grid_->setCurrentCell(DataSource->Current(), 0);
    grid_->blockSignals(false);
}

void TDBSearcher::ShowDropDown(bool takeFocus) {
    if (!DataSource) {
        if (DropDownVisible()) HideDropDown();
        return;
    }
    try {
        Requery();
    } catch (const std::exception&) {
        HideDropDown();
        return;
    }
    if (DataSource->RowCount() == 0 && !ShowEmpty) {
        HideDropDown();
        return;
    }
    PositionDropDown();
    if (takeFocus) {
        FocusEdit();
        if (completeAllowed_ && AutoComplete) CompleteText();
    } else if (DropDownVisible()) {
        // The arrow keys go on in the list.
        dropDown_->activateWindow();
        grid_->setFocus();
    }
}

void TDBSearcher::PositionDropDown() {
    if (!AllowDropDown) return;
    const QScreen* s = screen() ? screen() : QApplication::primaryScreen();
    const QRect place = PlaceDropDown(mapToGlobal(QPoint(0, 0)), height(), dropDown_->size(), s->geometry());
    dropDown_->setGeometry(place); // a height cut to fit stays for later
    dropDown_->show();
    dropDown_->raise();
    dropDown_->update();
}

void TDBSearcher::HideDropDown() {
    dropDown_->hide();
    searchPending_ = false;
}

bool TDBSearcher::DropDownVisible() const {
    return dropDown_->isVisible();
}

void TDBSearcher::CompleteText() {
    const std::string typed = AnsiText();
    const int n = text().size();
    std::optional<std::string> completion;
    if (auto v = RowValue(DataSource->Current(), DataField); v && StartsWith(*v, typed)) {
        completion = v;
    } else {
        for (const std::string& f : SearchFields) {
            if (auto w = RowValue(DataSource->Current(), f); w && StartsWith(*w, typed)) {
                completion = w;
                break;
            }
        }
    }
    if (!completion) return;
    const bool modified = isModified();
    SetAnsiText(*completion);
    setModified(modified);
    setSelection(n, text().size() - n);
}

bool TDBSearcher::FindMatch() {
    const std::string t = AnsiText();
    if (t.empty() || !DataSource) return false;
    for (int row = std::max(0, DataSource->Current()); row < static_cast<int>(DataSource->RowCount()); ++row) {
        if (RowValue(row, DataField) == t) {
            DataSource->SetCurrent(row);
            return true;
        }
        for (const std::string& f : SearchFields) {
            if (RowValue(row, f) == t) {
                DataSource->SetCurrent(row);
                const bool modified = isModified();
                SetAnsiText(RowValue(row, DataField).value_or(""));
                setModified(modified);
                return true;
            }
        }
    }
    DataSource->SetCurrent(0);
    return false;
}

bool TDBSearcher::Validate() {
    if (!DataSource) return false;
    try {
        Requery();
    } catch (const std::exception&) {
        return false;
    }
    if (!FindMatch()) return false;
    HideDropDown();
    end(false);
    UpdateOtherFields();
    if (OnSetText) OnSetText();
    return true;
}

bool TDBSearcher::SelectCurrent() {
    if (!DataSource) return false;
    const auto value = DataSource->CurrentValue(DataField);
    if (!value) return false;
    SetAnsiText(*value);
    setModified(false);
    end(false);
    HideDropDown();
    UpdateOtherFields();
    if (OnSetText) OnSetText();
    return true;
}

void TDBSearcher::UpdateOtherFields() {
    for (TDBSearcher* other : TSearcherList::Instance().Fields()) {
        if (other == this || other->DataSource != DataSource || !other->AutoUpDate) continue;
        if (auto v = DataSource->CurrentValue(other->DataField)) other->SetAnsiText(*v);
    }
}

bool TDBSearcher::DropDownKey(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        FocusEdit();
        SelectCurrent();
        return true;
    case Qt::Key_Escape:
        HideDropDown();
        FocusEdit();
        return true;
    case Qt::Key_Up:
        if (grid_->currentRow() <= 0) {
            FocusEdit();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void TDBSearcher::FocusEdit() {
    window()->activateWindow();
    setFocus();
}

bool TDBSearcher::eventFilter(QObject* watched, QEvent* e) {
    if ((watched == dropDown_ || watched == grid_) && e->type() == QEvent::KeyPress)
        return DropDownKey(static_cast<QKeyEvent*>(e));
    return QLineEdit::eventFilter(watched, e);
}

void TDBSearcher::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // Where the focus went is known once the change is over.
    QTimer::singleShot(0, this, [this] {
        QWidget* to = QApplication::focusWidget();
        if (to == this || to == grid_ || to == dropDown_) return;
        HideDropDown();
        if (OnlyValidData && isModified()) {
            bool found = false;
            try {
                Requery();
                found = FindMatch();
            } catch (const std::exception&) {
            }
            if (!found) clear();
            if (OnSetText) OnSetText();
        }
        setCursorPosition(0);
        setModified(false);
    });
}

void TDBSearcher::GridFocusLost(QWidget* to) {
    if (to != this) HideDropDown();
}

// --- The list ----------------------------------------------------------------------

TSearcherList& TSearcherList::Instance() {
    static TSearcherList* list = new TSearcherList; // lives as long as the program
    return *list;
}

TSearcherList::TSearcherList() {
    timer_.setInterval(kListTimerMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        const std::vector<TDBSearcher*> fields = fields_; // a tick may add or remove one
        for (TDBSearcher* f : fields)
            if (std::find(fields_.begin(), fields_.end(), f) != fields_.end()) f->TimerTick();
    });
}

void TSearcherList::Add(TDBSearcher* field) {
    fields_.push_back(field);
    if (!timer_.isActive()) timer_.start();
}

void TSearcherList::Remove(TDBSearcher* field) {
    fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
    if (fields_.empty()) timer_.stop();
}
