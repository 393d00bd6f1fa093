// The About box: the program's title and icon, who makes it and where, and
// a link to the maker's web site that opens in the browser.
#pragma once

#include <QDialog>
#include <QLabel>

class QPushButton;

// A label that turns blue under the mouse and opens its address when clicked.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    TLinkLabel(const QString& url, QWidget* parent = nullptr);
    const QString Url;

signals:
    void Opened(const QString& url);

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void SetColour(const QColor& c);
};

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QLabel* ProdName;
    QLabel* Img;
    TLinkLabel* lblLINK;
    QPushButton* OKButton;
};
