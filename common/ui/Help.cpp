#include "common/ui/Help.h"

#include <QDialog>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <memory>

namespace {

std::unique_ptr<QDialog> g_help;
QTextBrowser* g_browser = nullptr;

} // namespace

void ShowProgramHelp(const QString& title, const QString& html, int context) {
    if (!g_help) {
        g_help = std::make_unique<QDialog>();
        g_help->setWindowTitle(title);
        g_help->resize(520, 480);
        g_browser = new QTextBrowser(g_help.get());
        g_browser->setHtml(html);
        auto* layout = new QVBoxLayout(g_help.get());
        layout->addWidget(g_browser);
    }
    g_browser->scrollToAnchor(QString("ctx%1").arg(context));
    g_help->show();
    g_help->raise();
    g_help->activateWindow();
}

QWidget* ProgramHelpWindow() {
    return g_help.get();
}

void FreeProgramHelp() {
    g_help.reset();
    g_browser = nullptr;
}
