#include "importer/ui/Stats.h"

#include "common/QtText.h"
#include "importer/Importer.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfmStats::TfmStats(const std::vector<std::string>& lines, QWidget* parent) : TDialog(parent) {
    setObjectName("fmStats");
    setWindowTitle("Statistics");
    mStats = new QPlainTextEdit(this);
    mStats->setObjectName("mStats");
    mStats->setReadOnly(true);
    mStats->setLineWrapMode(QPlainTextEdit::NoWrap);
    mStats->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mStats->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QStringList text;
    for (const std::string& line : lines)
        text << ToQString(line);
    mStats->setPlainText(text.join('\n'));
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mStats, 1);
    layout->addLayout(buttons);
    resize(420, 360);
}

void TfmStats::Execute(const TImportExport& run, QWidget* parent) {
    TfmStats form(StatisticsLines(run), parent);
    form.exec();
}
