// The supplier's contact lines of the programs' About boxes, and the label
// of an address that opens it when clicked: blue while the mouse is over
// it, black again when the mouse leaves or it is clicked.
#pragma once

#include <QLabel>
#include <vector>

struct TSupplierContact {
    std::vector<const char*> Lines; // name, address, telephone, fax (UTF-8)
    const char* EMail;
    const char* Web;
};

const TSupplierContact& SupplierContact();

class QVBoxLayout;
class TLinkLabel;

// What an About box shows, added to its layout: the icon and the program's
// title in bold, then the supplier's contact lines and its two addresses.
struct TAboutLines {
    QLabel* ProductName;
    TLinkLabel* EMail;
    TLinkLabel* Web;
};
TAboutLines AddAboutLines(QVBoxLayout* layout, QWidget* parent, const QPixmap& icon);

class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    TLinkLabel(const QString& text, const QString& url, QWidget* parent = nullptr);
    const QString& Url() const { return url_; }
    QColor Colour() const;

protected:
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void SetColour(const QColor& colour);
    QString url_;
};
