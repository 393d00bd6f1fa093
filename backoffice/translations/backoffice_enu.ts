<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="bg_BG">
<context>
    <name>TBConst</name>
    <message>
        <source>Плащане с карта</source>
        <translation>Card payment</translation>
    </message>
    <message>
        <source>Ръчно внасяне</source>
        <translation>Manual deposit</translation>
    </message>
    <message>
        <source>Ръчно теглене</source>
        <translation>Manual withdrawal</translation>
    </message>
    <message>
        <source>Авт. внасяне</source>
        <translation>Autom. deposit</translation>
    </message>
    <message>
        <source>Авт. установяване салдо</source>
        <translation>Autom. balance set</translation>
    </message>
    <message>
        <source>Внасяне - файл</source>
        <translation>Deposit - file</translation>
    </message>
    <message>
        <source>Установяване салдо - файл</source>
        <translation>Balance set - file</translation>
    </message>
    <message>
        <source>Актуализация салдо</source>
        <translation>Balance update</translation>
    </message>
    <message>
        <source>Смяна на карта</source>
        <translation>Card change</translation>
    </message>
    <message>
        <source>Освобождаване карта</source>
        <translation>Card release</translation>
    </message>
    <message>
        <source>Създаване сметка</source>
        <translation>Account creation</translation>
    </message>
    <message>
        <source>Смяна тип на сметка</source>
        <translation>Account type change</translation>
    </message>
    <message>
        <source>Блокиране сметка</source>
        <translation>Account block</translation>
    </message>
    <message>
        <source>Активиране сметка</source>
        <translation>Account activation</translation>
    </message>
    <message>
        <source>Нулиране сметка</source>
        <translation>Account zeroing</translation>
    </message>
    <message>
        <source>Изтриване сметка</source>
        <translation>Account deletion</translation>
    </message>
    <message>
        <source>Пренос в периода</source>
        <translation>Carried into period</translation>
    </message>
    <message>
        <source>Създаване абонат</source>
        <translation>Subscriber creation</translation>
    </message>
    <message>
        <source>Изтриване абонат</source>
        <translation>Subscriber deletion</translation>
    </message>
    <message>
        <source>Смяна на ПИН</source>
        <translation>PIN change</translation>
    </message>
    <message>
        <source>Отстъпка - фиксирана</source>
        <translation>Discount - fixed</translation>
    </message>
    <message>
        <source>Отстъпка - таблица</source>
        <translation>Discount - table</translation>
    </message>
    <message>
        <source>Отстъпка - бонус</source>
        <translation>Discount - bonus</translation>
    </message>
    <message>
        <source>Добавяне на Бонус</source>
        <translation>Bonus added</translation>
    </message>
    <message>
        <source>Ръчно теглене на Бонус</source>
        <translation>Manual bonus withdrawal</translation>
    </message>
    <message>
        <source>Ръчно внасяне на Бонус</source>
        <translation>Manual bonus deposit</translation>
    </message>
    <message>
        <source>Авт. нулиране на Бонус</source>
        <translation>Autom. bonus zeroing</translation>
    </message>
    <message>
        <source>Пренос на Бонус в периода</source>
        <translation>Bonus carried into period</translation>
    </message>
    <message>
        <source>Нулиране сметка - бонус</source>
        <translation>Account zeroing - bonus</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Ненамерена сметка</source>
        <translation>Account not found</translation>
    </message>
    <message>
        <source>Блокирана карта</source>
        <translation>Card blocked</translation>
    </message>
    <message>
        <source>Блокирана сметка</source>
        <translation>Account blocked</translation>
    </message>
    <message>
        <source>Просрочена карта</source>
        <translation>Card expired</translation>
    </message>
    <message>
        <source>Просрочена сметка</source>
        <translation>Account expired</translation>
    </message>
    <message>
        <source>Грешно ниво на оторизация</source>
        <translation>Wrong authorisation level</translation>
    </message>
    <message>
        <source>Неверен PIN</source>
        <translation>Wrong PIN</translation>
    </message>
    <message>
        <source>Превишен лимит на транзакция</source>
        <translation>Transaction limit exceeded</translation>
    </message>
    <message>
        <source>Превишен дневен лимит</source>
        <translation>Daily limit exceeded</translation>
    </message>
    <message>
        <source>Превишен седмичен лимит</source>
        <translation>Weekly limit exceeded</translation>
    </message>
    <message>
        <source>Превишен лимит за отстъпка</source>
        <translation>Discount limit exceeded</translation>
    </message>
    <message>
        <source>Недостатъчно пари</source>
        <translation>Not enough money</translation>
    </message>
    <message>
        <source>Нулев тотал</source>
        <translation>Zero total</translation>
    </message>
    <message>
        <source>Опит за плащане от клав.</source>
        <translation>Payment attempt from keyboard</translation>
    </message>
    <message>
        <source>Опит за отстъпка от клав.</source>
        <translation>Discount attempt from keyboard</translation>
    </message>
    <message>
        <source>Друга грешка</source>
        <translation>Other error</translation>
    </message>
    <message>
        <source>Zizediziv - Update error</source>
        <translation>Zizediziv - Update error</translation>
    </message>
    <message>
        <source>Неизвестен документ</source>
        <translation>Unknown document</translation>
    </message>
</context>
</TS>
