#include "backoffice/TBConst.h"

#include "platform/CodePage.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

namespace {

std::string Utf8(const std::string& ansi) { return Win1251ToUtf8(ansi); }

TEST(TBConst, EveryDocumentTypeHasItsNameAndOthersRaise) {
    const std::pair<int, const char*> names[] = {
        {1, "Плащане с карта"}, {10, "Ръчно внасяне"}, {11, "Ръчно теглене"}, {12, "Авт. внасяне"},
        {13, "Авт. установяване салдо"}, {14, "Внасяне - файл"}, {15, "Установяване салдо - файл"},
        {16, "Актуализация салдо"}, {30, "Смяна на карта"}, {31, "Освобождаване карта"},
        {35, "Създаване сметка"}, {36, "Смяна тип на сметка"}, {38, "Блокиране сметка"},
        {39, "Активиране сметка"}, {41, "Нулиране сметка"}, {42, "Изтриване сметка"},
        {43, "Пренос в периода"}, {45, "Създаване абонат"}, {46, "Изтриване абонат"},
        {47, "Смяна на ПИН"}, {50, "Отстъпка - фиксирана"}, {51, "Отстъпка - таблица"},
        {52, "Отстъпка - бонус"}, {70, "Добавяне на Бонус"}, {71, "Ръчно теглене на Бонус"},
        {72, "Ръчно внасяне на Бонус"}, {73, "Авт. нулиране на Бонус"},
        {80, "Пренос на Бонус в периода"}, {81, "Нулиране сметка - бонус"},
    };
    int named = 0;
    for (int code = -5; code <= 120; ++code) {
        const char* expected = nullptr;
        for (const auto& [c, n] : names)
            if (c == code) expected = n;
        if (expected) {
            EXPECT_EQ(Utf8(DocTypeName(code)), expected) << code;
            ++named;
            continue;
        }
        try {
            DocTypeName(code);
            ADD_FAILURE() << code << " has a name";
        } catch (const EConvertError& e) {
            EXPECT_EQ(Utf8(e.what()), "Неизвестен документ") << code;
        }
    }
    EXPECT_EQ(named, 29);
}

TEST(TBConst, AuthorisationResults) {
    const std::pair<int, const char*> texts[] = {
        {0, "OK"}, {1, "Ненамерена сметка"}, {2, "Блокирана карта"}, {3, "Блокирана сметка"},
        {4, "Просрочена карта"}, {5, "Просрочена сметка"}, {6, "Грешно ниво на оторизация"},
        {7, "Неверен PIN"}, {8, "Превишен лимит на транзакция"}, {9, "Превишен дневен лимит"},
        {10, "Превишен седмичен лимит"}, {11, "Превишен лимит за отстъпка"}, {12, "Недостатъчно пари"},
        {13, "Нулев тотал"}, {97, "Опит за плащане от клав."}, {98, "Опит за отстъпка от клав."},
        {100, "Друга грешка"}, {101, "Zizediziv - Update error"},
    };
    for (const auto& [code, text] : texts) EXPECT_EQ(Utf8(AuthResultName(code)), text) << code;
    for (int code : {-1, 14, 96, 99, 102}) {
        try {
            AuthResultName(code);
            ADD_FAILURE() << code << " has a text";
        } catch (const EConvertError& e) {
            EXPECT_EQ(Utf8(e.what()), "Друга грешка") << code;
        }
    }
    EXPECT_TRUE(IsMoneyDocType(49));
    EXPECT_TRUE(IsDiscountDocType(69));
    EXPECT_TRUE(IsBonusDocType(70));
}

} // namespace

#include "common/LanguageModules.h"
#include "tests/support/LanguageProbe.h"

namespace {

TEST(TBConst, NamesFollowTheActiveLanguageModule) {
    TTempDir dir;
    TLanguageModules modules(InstallLanguageProbe(dir, MEROVO_LANG_MODULES), dir.File("choice.ini"));
    modules.LoadAtStart();
    ASSERT_EQ(modules.Available().size(), 2u);

    ASSERT_EQ(modules.Activate("enu", true), laDone);
    EXPECT_EQ(DocTypeName(1), "Card payment");
    EXPECT_EQ(AuthResultName(12), "Not enough money");
    ASSERT_EQ(modules.Activate("bgr", true), laDone);
    EXPECT_EQ(Win1251ToUtf8(DocTypeName(1)), "Плащане с карта");
    EXPECT_EQ(modules.Activate("bgr", true), laNothingToDo);

    // The choice is remembered for the next start of the program.
    TLanguageModules nextStart(dir.File("langprobe"), dir.File("choice.ini"));
    nextStart.LoadAtStart();
    EXPECT_EQ(nextStart.ActiveExt(), "bgr");
}

} // namespace
