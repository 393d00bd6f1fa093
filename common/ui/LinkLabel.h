// A contact line of an About page that opens its address when clicked (a
// web address, or a "mailto:" one) and turns blue while the mouse is over it;
// and the supplier's contact lines that the About pages show.
#pragma once

#include <QLabel>
#include <vector>

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    TLinkLabel(const QString& text, const QString& url, QWidget* parent = nullptr);
    const QString& Url() const { return url_; }
    // A click turns the line black again before the address opens.
    bool BlackWhenClicked = false;

signals:
    void Opened(const QString& url);

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void SetColour(const QColor& colour);
    QString url_;
};

struct TSupplierContact {
    std::vector<const char*> Lines; // name, address, telephone, fax (UTF-8)
    const char* EMail;
    const char* Web;
};

const TSupplierContact& SupplierContact();

class QVBoxLayout;

// What an About page shows, added to its layout: the icon and the program's
// title in bold, then the supplier's contact lines and its two addresses.
struct TAboutLines {
    QLabel* ProductName;
    TLinkLabel* EMail;
    TLinkLabel* Web;
};
TAboutLines AddAboutLines(QVBoxLayout* layout, QWidget* parent, const QPixmap& icon);
