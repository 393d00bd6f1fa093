#include "common/ui/MessageBoxQt.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace {

struct TButton {
    QMessageBox::StandardButton qt;
    int answer;
};

std::vector<TButton> ButtonsOf(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
    }
}

QMessageBox::Icon IconOf(unsigned flags) {
    switch (flags & MB_ICONMASK) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

} // namespace

int TQtMessageBoxSink::Show(const TMessageBoxRequest& request) {
    QMessageBox box(IconOf(request.Flags), QString::fromUtf8(request.Caption),
                    QString::fromUtf8(request.Text), QMessageBox::NoButton,
                    static_cast<QWidget*>(request.Owner));
    box.setWindowModality(Qt::ApplicationModal);
    std::vector<TButton> buttons = ButtonsOf(request.Flags);
    for (const TButton& b : buttons) box.addButton(b.qt);
    std::size_t def = (request.Flags & MB_DEFBUTTON3) ? 2 : (request.Flags & MB_DEFBUTTON2) ? 1 : 0;
    if (def < buttons.size()) box.setDefaultButton(buttons[def].qt);
    int pressed = box.exec();
    for (const TButton& b : buttons)
        if (pressed == b.qt) return b.answer;
    // Closed without a button: Cancel where there is one, else the first answer.
    for (const TButton& b : buttons)
        if (b.answer == IDCANCEL) return IDCANCEL;
    return buttons.front().answer;
}

void InstallQtMessageBoxes() {
    static TQtMessageBoxSink sink;
    SetMessageBoxSink(&sink);
}
