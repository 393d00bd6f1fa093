#include "backoffice/ui/ConnectingNotice.h"

#include "common/QtText.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

TConnectingNotice::TConnectingNotice(const std::string& connect, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("fmConnecting");
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QString::fromUtf8("Свързване"));
    label_ = new QLabel(QString::fromUtf8("Свързване с базата данни\n") + ToQString(connect) +
                            QString::fromUtf8("\nМоля, изчакайте..."),
                        this);
    label_->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    layout->addWidget(label_);
    adjustSize();
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) move(screen->availableGeometry().center() - rect().center());
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    show();
    // Drawn before the wait begins, running nothing else of the program;
    // the wait draws it again as the window system asks.
    repaint();
}

TConnectingNotice::~TConnectingNotice() { QGuiApplication::restoreOverrideCursor(); }
