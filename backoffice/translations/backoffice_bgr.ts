<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="bg_BG" sourcelanguage="bg_BG">
<context>
    <name>TBConst</name>
    <message>
        <source>Плащане с карта</source>
        <translation>Плащане с карта</translation>
    </message>
    <message>
        <source>Ръчно внасяне</source>
        <translation>Ръчно внасяне</translation>
    </message>
    <message>
        <source>Ръчно теглене</source>
        <translation>Ръчно теглене</translation>
    </message>
    <message>
        <source>Авт. внасяне</source>
        <translation>Авт. внасяне</translation>
    </message>
    <message>
        <source>Авт. установяване салдо</source>
        <translation>Авт. установяване салдо</translation>
    </message>
    <message>
        <source>Внасяне - файл</source>
        <translation>Внасяне - файл</translation>
    </message>
    <message>
        <source>Установяване салдо - файл</source>
        <translation>Установяване салдо - файл</translation>
    </message>
    <message>
        <source>Актуализация салдо</source>
        <translation>Актуализация салдо</translation>
    </message>
    <message>
        <source>Смяна на карта</source>
        <translation>Смяна на карта</translation>
    </message>
    <message>
        <source>Освобождаване карта</source>
        <translation>Освобождаване карта</translation>
    </message>
    <message>
        <source>Създаване сметка</source>
        <translation>Създаване сметка</translation>
    </message>
    <message>
        <source>Смяна тип на сметка</source>
        <translation>Смяна тип на сметка</translation>
    </message>
    <message>
        <source>Блокиране сметка</source>
        <translation>Блокиране сметка</translation>
    </message>
    <message>
        <source>Активиране сметка</source>
        <translation>Активиране сметка</translation>
    </message>
    <message>
        <source>Нулиране сметка</source>
        <translation>Нулиране сметка</translation>
    </message>
    <message>
        <source>Изтриване сметка</source>
        <translation>Изтриване сметка</translation>
    </message>
    <message>
        <source>Пренос в периода</source>
        <translation>Пренос в периода</translation>
    </message>
    <message>
        <source>Създаване абонат</source>
        <translation>Създаване абонат</translation>
    </message>
    <message>
        <source>Изтриване абонат</source>
        <translation>Изтриване абонат</translation>
    </message>
    <message>
        <source>Смяна на ПИН</source>
        <translation>Смяна на ПИН</translation>
    </message>
    <message>
        <source>Отстъпка - фиксирана</source>
        <translation>Отстъпка - фиксирана</translation>
    </message>
    <message>
        <source>Отстъпка - таблица</source>
        <translation>Отстъпка - таблица</translation>
    </message>
    <message>
        <source>Отстъпка - бонус</source>
        <translation>Отстъпка - бонус</translation>
    </message>
    <message>
        <source>Добавяне на Бонус</source>
        <translation>Добавяне на Бонус</translation>
    </message>
    <message>
        <source>Ръчно теглене на Бонус</source>
        <translation>Ръчно теглене на Бонус</translation>
    </message>
    <message>
        <source>Ръчно внасяне на Бонус</source>
        <translation>Ръчно внасяне на Бонус</translation>
    </message>
    <message>
        <source>Авт. нулиране на Бонус</source>
        <translation>Авт. нулиране на Бонус</translation>
    </message>
    <message>
        <source>Пренос на Бонус в периода</source>
        <translation>Пренос на Бонус в периода</translation>
    </message>
    <message>
        <source>Нулиране сметка - бонус</source>
        <translation>Нулиране сметка - бонус</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Ненамерена сметка</source>
        <translation>Ненамерена сметка</translation>
    </message>
    <message>
        <source>Блокирана карта</source>
        <translation>Блокирана карта</translation>
    </message>
    <message>
        <source>Блокирана сметка</source>
        <translation>Блокирана сметка</translation>
    </message>
    <message>
        <source>Просрочена карта</source>
        <translation>Просрочена карта</translation>
    </message>
    <message>
        <source>Просрочена сметка</source>
        <translation>Просрочена сметка</translation>
    </message>
    <message>
        <source>Грешно ниво на оторизация</source>
        <translation>Грешно ниво на оторизация</translation>
    </message>
    <message>
        <source>Неверен PIN</source>
        <translation>Неверен PIN</translation>
    </message>
    <message>
        <source>Превишен лимит на транзакция</source>
        <translation>Превишен лимит на транзакция</translation>
    </message>
    <message>
        <source>Превишен дневен лимит</source>
        <translation>Превишен дневен лимит</translation>
    </message>
    <message>
        <source>Превишен седмичен лимит</source>
        <translation>Превишен седмичен лимит</translation>
    </message>
    <message>
        <source>Превишен лимит за отстъпка</source>
        <translation>Превишен лимит за отстъпка</translation>
    </message>
    <message>
        <source>Недостатъчно пари</source>
        <translation>Недостатъчно пари</translation>
    </message>
    <message>
        <source>Нулев тотал</source>
        <translation>Нулев тотал</translation>
    </message>
    <message>
        <source>Опит за плащане от клав.</source>
        <translation>Опит за плащане от клав.</translation>
    </message>
    <message>
        <source>Опит за отстъпка от клав.</source>
        <translation>Опит за отстъпка от клав.</translation>
    </message>
    <message>
        <source>Друга грешка</source>
        <translation>Друга грешка</translation>
    </message>
    <message>
        <source>Zizediziv - Update error</source>
        <translation>Zizediziv - Update error</translation>
    </message>
    <message>
        <source>Неизвестен документ</source>
        <translation>Неизвестен документ</translation>
    </message>
</context>
</TS>
