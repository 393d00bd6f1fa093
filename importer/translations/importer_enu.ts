<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="bg_BG">
<context>
    <name>ImpExFormats</name>
    <message>
        <source>Импорт на артикули от текстов файл</source>
        <translation>Import items from a text file</translation>
    </message>
    <message>
        <source>Импорт на артикули от DBF (dbase) файл</source>
        <translation>Import items from a DBF (dBase) file</translation>
    </message>
    <message>
        <source>Импорт на артикули от DBF (dbase) файл (PluIme, PluBar)</source>
        <translation>Import items from a DBF (dBase) file (PluIme, PluBar)</translation>
    </message>
    <message>
        <source>Импорт на артикули от Pelorin</source>
        <translation>Import items from Pelorin</translation>
    </message>
    <message>
        <source>Импорт на баркодове от текстов файл</source>
        <translation>Import barcodes from a text file</translation>
    </message>
    <message>
        <source>Експорт на артикули в текстов файл</source>
        <translation>Export items to a text file</translation>
    </message>
    <message>
        <source>Експорт на артикули в DBF (dbase) файл</source>
        <translation>Export items to a DBF (dBase) file</translation>
    </message>
    <message>
        <source>Експорт на артикули в DBF (dbase) файл (PluIme, PluBar)</source>
        <translation>Export items to a DBF (dBase) file (PluIme, PluBar)</translation>
    </message>
    <message>
        <source>Експорт на баркодове в текстов файл</source>
        <translation>Export barcodes to a text file</translation>
    </message>
</context>
<context>
    <name>TfmConfig</name>
    <message>
        <source>Конфигуриране на импортния файл</source>
        <translation>Import file configuration</translation>
    </message>
    <message>
        <source> Формат на импортния файл </source>
        <translation> Import file format </translation>
    </message>
    <message>
        <source>Конфигуриране на експортния файл</source>
        <translation>Export file configuration</translation>
    </message>
    <message>
        <source> Формат на експортния файл </source>
        <translation> Export file format </translation>
    </message>
    <message>
        <source>Файл:</source>
        <translation>File:</translation>
    </message>
    <message>
        <source> Кодиране </source>
        <translation> Encoding </translation>
    </message>
</context>
<context>
    <name>TfmMain</name>
    <message>
        <source>Импорт</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>Експорт</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>Изход</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Импортен файл:</source>
        <translation>Import file:</translation>
    </message>
    <message>
        <source>Експортен файл:</source>
        <translation>Export file:</translation>
    </message>
    <message>
        <source>Статус:</source>
        <translation>Status:</translation>
    </message>
    <message>
        <source>База данни:</source>
        <translation>Database:</translation>
    </message>
    <message>
        <source>Конфигуриране</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>Импортен файл</source>
        <translation>Import file</translation>
    </message>
    <message>
        <source>Експортен файл</source>
        <translation>Export file</translation>
    </message>
    <message>
        <source>Език</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Помощ</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Importer &amp;Help</source>
        <translation>Importer &amp;Help</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;About</translation>
    </message>
</context>
</TS>
