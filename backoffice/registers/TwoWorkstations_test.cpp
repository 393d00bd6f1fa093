// The registers' forms beside another workstation on the real server: a
// row changed and saved elsewhere while a form has it open keeps that
// change when the form saves its own; a change of the same column is told
// with what is stored, and written only when the operator saves again.
#include "backoffice/BackOffice.h"
#include "backoffice/registers/Abonat.h"
#include "backoffice/registers/ListCard.h"
#include "backoffice/registers/RegistersFixture.h"
#include "backoffice/registers/TSmetki.h"
#include "common/MerovoMsg.h"

#include <QPushButton>

namespace {

class TwoWorkstations : public RegistersTest {
protected:
    void SetUp() override {
        RegistersTest::SetUp();
        SetErrorWording(BackOfficeErrorWording);
        Type(1, "Служители", "LimTr=0, LimDay=0");
        Account(12, 1);
        Member(12, 0, "Иван Петров");
        Card(5, "0005", 12, 0);
    }
    void TearDown() override { SetErrorWording(nullptr); }
};

// Opens a form on the row and edits it through the form's dataset; the
// form's OK saves.
struct TFormCase {
    const char* Form;
    std::function<void(std::function<void(QDialog& form, TDataSet& ds, QPushButton* ok)>)> Run;
    const char* Field; // this workstation types
    const char* Value;
    const char* Elsewhere; // committed meanwhile
    const char* Told;      // "" when saved at once
    const char* StoredSql;
    const char* Stored;
};

template <typename TForm>
void OnOpen(std::function<void(QDialog&, TDataSet&, QPushButton*)> act, TDataSet& (*ds)(TForm&)) {
    OnForm<TForm>([act, ds](TForm& f) { act(f, ds(f), f.btnOK); });
}

TEST_F(TwoWorkstations, AFormSavesOverWhatAnotherStoredMeanwhileNeverOverIt) {
    const auto types = [this](auto act) {
        OnOpen<TfmTSmetki>(act, [](TfmTSmetki& f) -> TDataSet& { return f.idsAccTypes; });
        TfmTSmetki::Execute(db);
    };
    const auto cards = [this](auto act) {
        OnOpen<TfmListCard>(act, [](TfmListCard& f) -> TDataSet& { return f.idsCards; });
        TfmListCard::Execute(db);
    };
    const auto subscribers = [this](auto act) {
        OnOpen<TfmAbonat>(act, [](TfmAbonat& f) -> TDataSet& { return f.dsetSAbon; });
        TfmAbonat::Execute(db, 0, 1200);
    };
    const TFormCase cases[] = {
        {"types", types, "LimDay", "77", "UPDATE AccTypes SET LimTr = 50 WHERE TypeID = 1", "",
         "SELECT LimTr || ' ' || LimDay FROM AccTypes", "50.00 77.00"},
        {"types", types, "LimDay", "77", "UPDATE AccTypes SET LimDay = 50 WHERE TypeID = 1",
         "Записът е променен от друга операция, след като е бил прочетен:\r\n"
         "Лимит дневен: 50.00 (въведено от вас: 77.00)\r\n"
         "Нищо не е записано. Полетата, които не сте променяли, показват записаното; проверете "
         "въведеното и го запишете отново.",
         "SELECT LimTr || ' ' || LimDay FROM AccTypes", "0.00 77.00"},
        // A card blocked elsewhere stays blocked.
        {"cards", cards, "CardNum", "0099", "UPDATE Cards SET Block = 101 WHERE CardID = 5", "",
         "SELECT CardNum || ' ' || Block FROM Cards", "0099 101"},
        {"subscribers", subscribers, "Tel", "555",
         "UPDATE Members SET PassNo = 'AB1' WHERE PersonID = 1200", "",
         "SELECT Tel || ' ' || PassNo FROM Members", "555 AB1"},
    };
    TIBDatabase elsewhere;
    SharedTestDatabase().Connect(elsewhere);
    for (const TFormCase& c : cases) {
        SCOPED_TRACE(std::string(c.Form) + " " + c.Elsewhere);
        Exec("UPDATE AccTypes SET LimTr = 0, LimDay = 0");
        Exec("UPDATE Cards SET CardNum = '0005', Block = 0");
        Exec("UPDATE Members SET Tel = NULL, PassNo = NULL");
        boxes.Boxes.clear();
        c.Run([&](QDialog& form, TDataSet& ds, QPushButton* ok) {
            ds.First();
            ASSERT_TRUE(ds.Edit());
            ds.FieldByName(c.Field).SetAsString(c.Value);
            ExecuteCommitted(elsewhere, c.Elsewhere);
            ok->click();
            if (*c.Told) {
                EXPECT_TRUE(form.isVisible());
                EXPECT_EQ(Texts(), std::vector<std::string>{c.Told});
                ok->click();
            }
            EXPECT_FALSE(form.isVisible()) << LastText();
        });
        if (!*c.Told) {
            EXPECT_TRUE(Texts().empty()) << LastText();
        }
        EXPECT_EQ(Value(c.StoredSql), c.Stored);
    }
}

} // namespace
