// Every window of backoffice on a small screen, offscreen with real widgets:
// a 1366x768 screen with a task bar holds each window at the size it opens
// at, with every button on it (a large form scrolls or lays out narrower);
// and a window opens again at the size the operator left it, within the
// screen.
#include "backoffice/BackOffice.h"
#include "backoffice/admin/BoDBCfg.h"
#include "backoffice/admin/IBBackUp.h"
#include "backoffice/admin/IBRestore.h"
#include "backoffice/admin/IBUsers.h"
#include "backoffice/admin/TBEndPeriod.h"
#include "backoffice/admin/TBEndedPer.h"
#include "backoffice/admin/TBMonitor.h"
#include "backoffice/operations/AutoOper.h"
#include "backoffice/operations/IOMoneyBonus.h"
#include "backoffice/operations/MultipleIOMoney.h"
#include "backoffice/registers/Abonat.h"
#include "backoffice/registers/CardChange.h"
#include "backoffice/registers/EditSmetka.h"
#include "backoffice/registers/ListAbons.h"
#include "backoffice/registers/ListCard.h"
#include "backoffice/registers/ListSmetki.h"
#include "backoffice/registers/OneMemAcc.h"
#include "backoffice/registers/TSmetki.h"
#include "backoffice/reports/Period.h"
#include "backoffice/reports/ReportPreview.h"
#include "backoffice/ui/About.h"
#include "backoffice/ui/FormEntries.h"
#include "common/ui/WindowSettings.h"
#include "tests/support/TestDatabase.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using TMake = std::function<std::unique_ptr<QWidget>(TIBDatabase& db, TIBTransaction& trn)>;

template <typename TForm, typename... TArgs> TMake Make(TArgs... args) {
    return [=](TIBDatabase& db, TIBTransaction&) -> std::unique_ptr<QWidget> {
        return std::make_unique<TForm>(db, args...);
    };
}

reports::TReportDoc OnePageReport() {
    reports::TReportDoc doc;
    doc.Title = QStringLiteral("Report");
    reports::TBandBuilder b(reports::TBandKind::Detail, "1");
    doc.Bands.push_back(b.Text(0, 50, QStringLiteral("line")).NewLine().Take());
    return doc;
}

class FormSizes : public ::testing::Test {
protected:
    void SetUp() override {
        SharedTestDatabase().Connect(db);
        trn.StartTransaction();
    }
    TIBDatabase db;
    TIBTransaction trn{db, kTpbReadCommitted};
    TDbConfigEdit config;
};

TEST_F(FormSizes, EveryWindowFitsASmallScreenWithAllItsButtons) {
    const struct {
        const char* name;
        TMake make;
    } forms[] = {
        {"TfmTSmetki", Make<TfmTSmetki>()},
        {"TfmListSmetki", Make<TfmListSmetki>()},
        {"TfmListAbons", Make<TfmListAbons>()},
        {"TfmListCard", Make<TfmListCard>()},
        {"TfmOneMemAcc", Make<TfmOneMemAcc>()},
        {"TfmEditSmetka", Make<TfmEditSmetka>()},
        {"TfmAbonat", Make<TfmAbonat>(0, std::int64_t(1200))},
        {"TfmCardChange",
         [](TIBDatabase&, TIBTransaction& t) { return std::make_unique<TfmCardChange>(t); }},
        {"TfmIOMoneyBonus", Make<TfmIOMoneyBonus>(nullptr)},
        {"TfmAutoOper", Make<TfmAutoOper>(0, 0, std::string("T"), nullptr)},
        {"TfmMultipleIOMoney", Make<TfmMultipleIOMoney>(nullptr)},
        {"TfmPeriod AccType",
         Make<reports::TfmPeriod>(TPeriodLayout::AccType, TDateTime(), TDateTime(), nullptr)},
        {"TfmPeriod AccNo",
         Make<reports::TfmPeriod>(TPeriodLayout::AccNo, TDateTime(), TDateTime(), nullptr)},
        {"TfmTreshold",
         [](TIBDatabase&, TIBTransaction&) {
             return std::make_unique<reports::TfmTreshold>(" S ", "over\r\nunder",
                                                           TThresholdChoice{}, nullptr);
         }},
        {"TReportPreview",
         [](TIBDatabase&, TIBTransaction&) {
             return std::make_unique<reports::TReportPreview>(OnePageReport());
         }},
        {"TfmTBEndPeriod", Make<TfmTBEndPeriod>()},
        {"TfmTBEndedPer", Make<TfmTBEndedPer>(TBackOfficeForms{})},
        {"TfmTBMonitor", Make<TfmTBMonitor>()},
        {"TfmIBUsers", Make<TfmIBUsers>()},
        {"TfmUsrAddChng", Make<TfmUsrAddChng>()},
        {"TfmIBBackUp", Make<TfmIBBackUp>(false)},
        {"TfmIBRestore", Make<TfmIBRestore>(false)},
        {"TfmIBDBCfg", [this](TIBDatabase& d,
                              TIBTransaction&) { return std::make_unique<TfmIBDBCfg>(d, config); }},
        {"TAboutBox", [](TIBDatabase&, TIBTransaction&) { return std::make_unique<TAboutBox>(); }},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        std::unique_ptr<QWidget> w = f.make(db, trn);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        const QSize size = w->size();
        EXPECT_LE(size.width(), kSmallScreenWindow.width()) << size.width() << "x" << size.height();
        EXPECT_LE(size.height(), kSmallScreenWindow.height())
            << size.width() << "x" << size.height();
        const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
        EXPECT_LE(least.width(), kSmallScreenWindow.width()) << "at least " << least.width();
        EXPECT_LE(least.height(), kSmallScreenWindow.height()) << "at least " << least.height();
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
            if (!b->isVisibleTo(w.get()) || b->window() != w.get()) continue;
            const QRect at(b->mapTo(w.get(), QPoint(0, 0)), b->size());
            EXPECT_TRUE(w->rect().contains(at))
                << b->text().toStdString() << " at " << at.x() << "," << at.y() << " in "
                << size.width() << "x" << size.height();
        }
        w->hide();
    }
}

TEST_F(FormSizes, AWindowOpensAtTheSizeTheOperatorLeftItWithinTheScreen) {
    {
        TfmListCard cards(db);
        cards.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&cards));
        cards.resize(cards.size() + QSize(60, 40));
        cards.close();
    }
    const QSize left = ProgramWindowSettings().Size("TfmListCard");
    ASSERT_TRUE(left.isValid());
    TfmListCard again(db);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.size(), left);
    again.close();

    // A size left on a larger screen than this one opens within this one.
    ProgramWindowSettings().SetSize("TfmListCard", QSize(5000, 4000));
    TfmListCard large(db);
    large.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&large));
    EXPECT_LE(large.width(), AvailableWindowSize(&large).width());
    EXPECT_LE(large.height(), AvailableWindowSize(&large).height());
}

// Enter in a field of a form with OK and Cancel at its foot presses OK, as
// in every dialog of the program. What OK does is not the point here: the
// button only counts its clicks.
TEST_F(FormSizes, EnterInAFieldPressesOk) {
    const struct {
        const char* name;
        TMake make;
    } forms[] = {
        {"TfmOneMemAcc", Make<TfmOneMemAcc>()},
        {"TfmAbonat", Make<TfmAbonat>(0, std::int64_t(1200))},
        {"TfmCardChange",
         [](TIBDatabase&, TIBTransaction& t) { return std::make_unique<TfmCardChange>(t); }},
        {"TfmAutoOper", Make<TfmAutoOper>(0, 0, std::string("T"), nullptr)},
        {"TfmMultipleIOMoney", Make<TfmMultipleIOMoney>(nullptr)},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        std::unique_ptr<QWidget> w = f.make(db, trn);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QPushButton* ok = nullptr;
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text().remove('&') == "OK") ok = b;
        ASSERT_NE(ok, nullptr);
        QObject::disconnect(ok, &QPushButton::clicked, nullptr, nullptr);
        int clicks = 0;
        QObject::connect(ok, &QPushButton::clicked, [&] { ++clicks; });
        QLineEdit* field = nullptr;
        for (QLineEdit* e : w->findChildren<QLineEdit*>())
            if (!field && e->isVisible() && e->isEnabled()) field = e;
        w->activateWindow();
        // A form without a field of text: Enter where its focus is.
        if (field) field->setFocus();
        QWidget* target = field ? field : w->focusWidget() ? w->focusWidget() : w.get();
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_EQ(clicks, 1);
        w->hide();
    }
}

} // namespace

