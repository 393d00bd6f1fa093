// The users and roles forms offscreen on the real server. The users are the
// server's, so each test's are named uniquely and dropped afterwards; SYSDBA's
// password is never changed (its case runs through the statement seam).
#include "backoffice/admin/IBUsers.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "platform/CodePage.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/Render.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WhenModal.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <functional>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

namespace bo = backoffice;

namespace {

std::string UniqueUserName(const char* tag) {
    static int counter = 0;
    return std::string("T22") + tag + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

QStringList Items(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    out.sort();
    return out;
}

void Select(QListWidget* list, const QString& text) {
    for (int i = 0; i < list->count(); ++i) list->item(i)->setSelected(list->item(i)->text() == text);
}

class Users : public ::testing::Test {
protected:
    void SetUp() override {
        SetApplicationTitle("backoffice 3.0.0.7");
        SharedTestDatabase().Connect(db);
        for (const char* sql : {"CREATE ROLE R22_READER", "CREATE ROLE R22_OTHER",
                                "GRANT SELECT ON AccTypes TO ROLE R22_READER"}) {
            try {
                ExecuteCommitted(db, sql);
            } catch (const EIBError&) {
                // Made by an earlier test of this program.
            }
        }
    }
    void TearDown() override {
        for (const std::string& name : made) {
            try {
                ExecuteCommitted(db, "DROP USER " + name);
            } catch (const EIBError&) {
                // Dropped by the test itself.
            }
        }
    }
    std::string NewName(const char* tag) { return made.emplace_back(UniqueUserName(tag)); }

    // The login of a user: what it is and what it may read; "refused" when
    // the server does not let it in.
    std::string LoginAs(const std::string& name, const std::string& password, const std::string& role) {
        TIBDatabase u;
        u.DatabaseName = SharedTestDatabase().ConnectString();
        u.Params.SetValue("user_name", name);
        u.Params.SetValue("password", password);
        if (!role.empty()) u.Params.SetValue("sql_role_name", role);
        try {
            u.Open();
        } catch (const EIBError& e) {
            return e.HasCode(isc_code_login) ? "refused" : e.what();
        }
        TIBTransaction t(u, kTpbReadCommitted);
        t.StartTransaction();
        auto read = [&](const std::string& sql) {
            TIBSQL q(t);
            q.SetSQL(sql);
            try {
                q.ExecQuery();
                return q.Eof() ? std::string("-") : q.Fields(0).AsString();
            } catch (const EIBError&) {
                return std::string("denied");
            }
        };
        auto table = [&](const char* name) {
            return read(std::string("SELECT 'read' FROM RDB$DATABASE WHERE (SELECT COUNT(*) FROM ") + name + ") >= 0");
        };
        std::string out = read("SELECT TRIM(CURRENT_USER) || '/' || TRIM(CURRENT_ROLE) FROM RDB$DATABASE") + " " +
                          table("AccTypes") + " " + table("Accounts");
        t.Commit();
        return out;
    }

    void Fill(TfmUsrAddChng& f, const std::string& name, const std::string& first, const std::string& middle,
              const std::string& last, const std::string& pw, const std::string& confirm) {
        if (!f.eUser->isReadOnly()) f.eUser->setText(QString::fromStdString(name));
        f.eFirst->setText(QString::fromStdString(first));
        f.eMiddle->setText(QString::fromStdString(middle));
        f.eLast->setText(QString::fromStdString(last));
        f.ePW->setText(QString::fromStdString(pw));
        f.eConfirm->setText(QString::fromStdString(confirm));
    }
    std::string Texts() {
        std::string out;
        for (const auto& b : boxes.Boxes) out += b.Text + "|";
        return out;
    }
    // Adds a user through the list's form, filled by `fill`, and presses OK;
    // true when the form stayed open after it.
    bool AddStaysOpen(TfmIBUsers& list, const std::function<void(TfmUsrAddChng&)>& fill) {
        bool open = false;
        WhenModal<TfmUsrAddChng>([&](TfmUsrAddChng& f) {
            fill(f);
            f.btnOK->click();
            open = f.isVisible();
            f.reject();
        });
        list.btnAdd->click();
        return open;
    }

    TIBDatabase db;
    TRecordingMessageBoxSink boxes;
    std::vector<std::string> made;
};

TEST_F(Users, AUserAddedWithARoleLogsInAsItselfWithThatRoleUntilChangedOrDeleted) {
    const std::string name = NewName("A");
    TfmIBUsers list(db);
    list.FillList();
    const auto listed = list.Listed();
    EXPECT_NE(std::find_if(listed.begin(), listed.end(), [](const std::string& r) { return r.starts_with("SYSDBA "); }),
              listed.end());

    WhenModal<TfmUsrAddChng>([&](TfmUsrAddChng& f) {
        // Add mode: the name is still empty, so every role is available.
        EXPECT_EQ(Items(f.lbAvRoles), QStringList({"R22_OTHER", "R22_READER"}));
        EXPECT_TRUE(Items(f.lbSelRoles).isEmpty());
        Fill(f, name, "Ivan", "", "O'Brien", "pw1", "pw1");
        Select(f.lbAvRoles, "R22_READER");
        f.btnSelectClick();
        f.btnSelectClick(); // once is enough: no twin
        EXPECT_EQ(Items(f.lbSelRoles), QStringList({"R22_READER"}));
        RenderToPng(f, "backoffice-useredit");
        f.btnOK->click();
    });
    list.btnAdd->click();
    EXPECT_EQ(Texts(), "");
    const auto after = list.Listed();
    EXPECT_NE(std::find(after.begin(), after.end(), name + " Ivan O'Brien"), after.end());
    EXPECT_EQ(LoginAs(name, "pw1", "R22_READER"), name + "/R22_READER read denied");
    EXPECT_EQ(LoginAs(name, "pw1", ""), name + "/NONE denied denied");
    RenderToPng(list, "backoffice-users");

    // The role taken away and a new password.
    ASSERT_TRUE(list.mdUsers.Locate("UserName", name, 0));
    WhenModal<TfmUsrAddChng>([&](TfmUsrAddChng& f) {
        EXPECT_TRUE(f.eUser->isReadOnly());
        EXPECT_EQ(f.eLast->text(), "O'Brien");
        EXPECT_TRUE(f.ePW->text().isEmpty());
        EXPECT_EQ(Items(f.lbSelRoles), QStringList({"R22_READER"}));
        EXPECT_EQ(Items(f.lbAvRoles), QStringList({"R22_OTHER"}));
        Fill(f, name, "Ivan", "P.", "Petrov", "pw2", "pw2");
        f.eLast->setText(QString::fromUtf8("Петров"));
        Select(f.lbSelRoles, "R22_READER");
        f.btnRemoveClick();
        f.btnOK->click();
    });
    list.btnEdit->click();
    EXPECT_EQ(LoginAs(name, "pw1", ""), "refused");
    EXPECT_EQ(LoginAs(name, "pw2", "R22_READER"), name + "/NONE denied denied");
    const auto changed = list.Listed();
    EXPECT_NE(std::find(changed.begin(), changed.end(), name + Ansi(" Ivan P. Петров")), changed.end());

    // Deleted: no more logins.
    ASSERT_TRUE(list.mdUsers.Locate("UserName", name, 0));
    boxes.QueueAnswer(IDYES);
    list.btnDelete->click();
    EXPECT_EQ(Texts(), "Сигурни ли сте, че искате да изтриете потребител " + name + "?|");
    EXPECT_EQ(LoginAs(name, "pw2", ""), "refused");
    EXPECT_FALSE(list.mdUsers.Locate("UserName", name, 0));

    // SYSDBA stays.
    boxes.Boxes.clear();
    ASSERT_TRUE(list.mdUsers.Locate("UserName", "SYSDBA", 0));
    list.btnDelete->click();
    EXPECT_EQ(Texts(), "Потребител SYSDBA не може да бъде изтрит!|");
}

TEST_F(Users, NamesAndPasswordsAreCheckedBeforeAnythingIsSent) {
    struct TCase {
        const char *Name, *Password, *Confirm, *Message;
    } cases[] = {
        {"", "a", "a", "Невалидно потребителско име!"},
        {"with blank", "a", "a", "Невалидно потребителско име!"},
        {"1first", "a", "a", "Невалидно потребителско име!"},
        {"semi;colon", "a", "a", "Невалидно потребителско име!"},
        {"quote'd", "a", "a", "Невалидно потребителско име!"},
        {"x", "a", "b", "Невалидна парола!"},
        {"x", "", "", "Невалидна парола!"},
        {"x", "a b", "a b", "Невалидна парола!"},
        {"A_b$9", "ok'pw", "ok'pw", ""},
    };
    TfmIBUsers list(db);
    std::vector<std::string> sent;
    list.fmUsrAddChng->ExecuteStatement = [&](TIBTransaction&, const std::string& sql) { sent.push_back(sql); };
    for (const TCase& c : cases) {
        boxes.Boxes.clear();
        sent.clear();
        bool open = false;
        WhenModal<TfmUsrAddChng>([&](TfmUsrAddChng& f) {
            Fill(f, c.Name, "", "", "", c.Password, c.Confirm);
            QTest::keyClick(f.eConfirm, Qt::Key_Return); // Enter is OK
            open = f.isVisible();
            if (open) f.reject();
        });
        list.btnAdd->click();
        EXPECT_EQ(Texts(), *c.Message ? std::string(c.Message) + "|" : "") << c.Name;
        EXPECT_EQ(open, *c.Message != 0) << c.Name;
        EXPECT_EQ(sent.empty(), *c.Message != 0) << c.Name;
    }
    EXPECT_EQ(sent, std::vector<std::string>{
                        "CREATE USER A_b$9 PASSWORD 'ok''pw' FIRSTNAME '' MIDDLENAME '' LASTNAME ''"});
    EXPECT_TRUE(bo::IsValidUserName(std::string(31, 'a')));
    EXPECT_FALSE(bo::IsValidUserName(std::string(32, 'a')));
    EXPECT_EQ(bo::QuotedIdentifier("my \"role\""), "\"my \"\"role\"\"\"");
}

TEST_F(Users, ARefusedGrantKeepsTheFormOpenAndAddsNobody) {
    const std::string name = NewName("G");
    TfmIBUsers list(db);
    EXPECT_TRUE(AddStaysOpen(list, [&](TfmUsrAddChng& f) {
        Fill(f, name, "", "", "", "pw", "pw");
        Select(f.lbAvRoles, "R22_OTHER");
        f.btnSelectClick();
        // The role goes while the form is open: its grant is refused.
        ExecuteCommitted(db, "DROP ROLE R22_OTHER");
    }));
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_NE(boxes.Boxes[0].Text.find("R22_OTHER"), std::string::npos) << boxes.Boxes[0].Text;
    EXPECT_EQ(LoginAs(name, "pw", ""), "refused");
    ExecuteCommitted(db, "CREATE ROLE R22_OTHER");
}

TEST_F(Users, AUserTheServerRefusesKeepsTheFormOpen) {
    const std::string name = NewName("E");
    ExecuteCommitted(db, "CREATE USER " + name + " PASSWORD 'old1'");
    TfmIBUsers list(db);
    // A name that is taken.
    EXPECT_TRUE(
        AddStaysOpen(list, [&](TfmUsrAddChng& f) { Fill(f, name, "", "", "", "new1", "new1"); }));
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_NE(boxes.Boxes[0].Text.find(name), std::string::npos) << boxes.Boxes[0].Text;
    EXPECT_EQ(LoginAs(name, "old1", ""), name + "/NONE denied denied");
}

TEST_F(Users, SysdbasNewPasswordIsKeptAndAnotherUserIsStillDeleted) {
    const std::string other = NewName("D");
    ExecuteCommitted(db, "CREATE USER " + other + " PASSWORD 'x1'");
    TfmIBUsers list(db);
    list.SysdbaPassword = TestServer().Password;
    list.FillList();
    std::vector<std::string> sent;
    list.fmUsrAddChng->ExecuteStatement = [&](TIBTransaction&, const std::string& sql) { sent.push_back(sql); };
    ASSERT_TRUE(list.mdUsers.Locate("UserName", "SYSDBA", 0));
    WhenModal<TfmUsrAddChng>([&](TfmUsrAddChng& f) {
        EXPECT_EQ(f.eUser->text(), "SYSDBA");
        Fill(f, "SYSDBA", "", "", "", "newpw", "newpw");
        f.btnOK->click();
    });
    list.btnEdit->click();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].starts_with("ALTER USER SYSDBA PASSWORD 'newpw'")) << sent[0];
    EXPECT_EQ(list.SysdbaPassword, "newpw");

    list.fmUsrAddChng->ExecuteStatement = nullptr;
    ASSERT_TRUE(list.mdUsers.Locate("UserName", other, 0));
    boxes.QueueAnswer(IDYES);
    list.btnDelete->click();
    EXPECT_EQ(LoginAs(other, "x1", ""), "refused");
}

TEST_F(Users, OnlySysdbaOpensTheList) {
    TIBDatabase closed;
    closed.DatabaseName = db.DatabaseName;
    TfmIBUsers::Execute(closed, "", 0, "SYSDBA", "", "", nullptr);
    TfmIBUsers::Execute(db, "", 0, "clerk", "", "", nullptr);
    EXPECT_EQ(Texts(), "Няма връзка с база данни:\r\n" + db.DatabaseName + "\r\nПроверете настройките в \"Системни Функции\" - \"База данни\" - \"Конфигуриране\" и натиснете OK, за да се свържете." + "|Only user SYSDBA can perform this operation!|");
}

} // namespace
