#include "backoffice/TBConst.h"

#include "common/QtText.h"
#include "platform/Errors.h"

#include <QCoreApplication>

namespace {

struct TName {
    int code;
    const char* text; // UTF-8 source text, the key of the translation
};

const TName kDocTypes[] = {
    {1, QT_TRANSLATE_NOOP("TBConst", "Плащане с карта")},
    {10, QT_TRANSLATE_NOOP("TBConst", "Ръчно внасяне")},
    {11, QT_TRANSLATE_NOOP("TBConst", "Ръчно теглене")},
    {12, QT_TRANSLATE_NOOP("TBConst", "Авт. внасяне")},
    {13, QT_TRANSLATE_NOOP("TBConst", "Авт. установяване салдо")},
    {14, QT_TRANSLATE_NOOP("TBConst", "Внасяне - файл")},
    {15, QT_TRANSLATE_NOOP("TBConst", "Установяване салдо - файл")},
    {16, QT_TRANSLATE_NOOP("TBConst", "Актуализация салдо")},
    {30, QT_TRANSLATE_NOOP("TBConst", "Смяна на карта")},
    {31, QT_TRANSLATE_NOOP("TBConst", "Освобождаване карта")},
    {35, QT_TRANSLATE_NOOP("TBConst", "Създаване сметка")},
    {36, QT_TRANSLATE_NOOP("TBConst", "Смяна тип на сметка")},
    {38, QT_TRANSLATE_NOOP("TBConst", "Блокиране сметка")},
    {39, QT_TRANSLATE_NOOP("TBConst", "Активиране сметка")},
    {41, QT_TRANSLATE_NOOP("TBConst", "Нулиране сметка")},
    {42, QT_TRANSLATE_NOOP("TBConst", "Изтриване сметка")},
    {43, QT_TRANSLATE_NOOP("TBConst", "Пренос в периода")},
    {45, QT_TRANSLATE_NOOP("TBConst", "Създаване абонат")},
    {46, QT_TRANSLATE_NOOP("TBConst", "Изтриване абонат")},
    {47, QT_TRANSLATE_NOOP("TBConst", "Смяна на ПИН")},
    {50, QT_TRANSLATE_NOOP("TBConst", "Отстъпка - фиксирана")},
    {51, QT_TRANSLATE_NOOP("TBConst", "Отстъпка - таблица")},
    {52, QT_TRANSLATE_NOOP("TBConst", "Отстъпка - бонус")},
    {70, QT_TRANSLATE_NOOP("TBConst", "Добавяне на Бонус")},
    {71, QT_TRANSLATE_NOOP("TBConst", "Ръчно теглене на Бонус")},
    {72, QT_TRANSLATE_NOOP("TBConst", "Ръчно внасяне на Бонус")},
    {73, QT_TRANSLATE_NOOP("TBConst", "Авт. нулиране на Бонус")},
    {80, QT_TRANSLATE_NOOP("TBConst", "Пренос на Бонус в периода")},
    {81, QT_TRANSLATE_NOOP("TBConst", "Нулиране сметка - бонус")},
};

const TName kAuthResults[] = {
    {0, QT_TRANSLATE_NOOP("TBConst", "OK")},
    {1, QT_TRANSLATE_NOOP("TBConst", "Ненамерена сметка")},
    {2, QT_TRANSLATE_NOOP("TBConst", "Блокирана карта")},
    {3, QT_TRANSLATE_NOOP("TBConst", "Блокирана сметка")},
    {4, QT_TRANSLATE_NOOP("TBConst", "Просрочена карта")},
    {5, QT_TRANSLATE_NOOP("TBConst", "Просрочена сметка")},
    {6, QT_TRANSLATE_NOOP("TBConst", "Грешно ниво на оторизация")},
    {7, QT_TRANSLATE_NOOP("TBConst", "Неверен PIN")},
    {8, QT_TRANSLATE_NOOP("TBConst", "Превишен лимит на транзакция")},
    {9, QT_TRANSLATE_NOOP("TBConst", "Превишен дневен лимит")},
    {10, QT_TRANSLATE_NOOP("TBConst", "Превишен седмичен лимит")},
    {11, QT_TRANSLATE_NOOP("TBConst", "Превишен лимит за отстъпка")},
    {12, QT_TRANSLATE_NOOP("TBConst", "Недостатъчно пари")},
    {13, QT_TRANSLATE_NOOP("TBConst", "Нулев тотал")},
    {97, QT_TRANSLATE_NOOP("TBConst", "Опит за плащане от клав.")},
    {98, QT_TRANSLATE_NOOP("TBConst", "Опит за отстъпка от клав.")},
    {100, QT_TRANSLATE_NOOP("TBConst", "Друга грешка")},
    {101, QT_TRANSLATE_NOOP("TBConst", "Zizediziv - Update error")},
};

std::string Translated(const char* source) {
    return FromQString(QCoreApplication::translate("TBConst", source));
}

template <std::size_t N>
std::string NameOf(const TName (&table)[N], int code, const char* unknown) {
    for (const TName& n : table)
        if (n.code == code) return Translated(n.text);
    throw EConvertError(Translated(unknown));
}

} // namespace

std::string DocTypeName(int docType) {
    return NameOf(kDocTypes, docType, QT_TRANSLATE_NOOP("TBConst", "Неизвестен документ"));
}

std::string AuthResultName(int errCode) {
    return NameOf(kAuthResults, errCode, QT_TRANSLATE_NOOP("TBConst", "Друга грешка"));
}
