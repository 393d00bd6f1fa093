#include "common/ui/HelpWindow.h"

#include <QDialog>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <memory>

namespace {

std::unique_ptr<QDialog> g_help;
QTextBrowser* g_browser = nullptr;

} // namespace

void ShowHelpWindow(const QString& title, const char* htmlUtf8, int context) {
    if (!g_help) {
        g_help = std::make_unique<QDialog>();
        g_help->setWindowTitle(title);
        g_help->resize(520, 480);
        g_browser = new QTextBrowser(g_help.get());
        g_browser->setHtml(QString::fromUtf8(htmlUtf8));
        auto* layout = new QVBoxLayout(g_help.get());
        layout->addWidget(g_browser);
    }
    g_browser->scrollToAnchor(QString("ctx%1").arg(context));
    g_help->show();
    g_help->raise();
    g_help->activateWindow();
}

QWidget* HelpWindow() {
    return g_help.get();
}

void FreeHelp() {
    g_help.reset();
    g_browser = nullptr;
}
