#include "common/ui/MessageBoxQt.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace {

struct TButton {
    QMessageBox::StandardButton qt;
    int answer;
};

QMessageBox::StandardButton QtButton(int answer) {
    switch (answer) {
    case IDCANCEL: return QMessageBox::Cancel;
    case IDABORT: return QMessageBox::Abort;
    case IDRETRY: return QMessageBox::Retry;
    case IDIGNORE: return QMessageBox::Ignore;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    default: return QMessageBox::Ok;
    }
}

std::vector<TButton> ButtonsOf(const TMessageBoxRequest& request) {
    std::vector<TButton> buttons;
    for (int answer : ButtonAnswers(request)) buttons.push_back({QtButton(answer), answer});
    return buttons;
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
    std::vector<TButton> buttons = ButtonsOf(request);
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
