<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="bg_BG" sourcelanguage="bg_BG">
<context>
    <name>TfmECRsSelect</name>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Сер. No</source>
        <translation>Сер. No</translation>
    </message>
    <message>
        <source>Модел</source>
        <translation>Модел</translation>
    </message>
    <message>
        <source>Коментар</source>
        <translation>Коментар</translation>
    </message>
    <message>
        <source>PW:</source>
        <translation>PW:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TfmIBDBInfo</name>
    <message>
        <source>Database Info</source>
        <translation>Database Info</translation>
    </message>
    <message>
        <source>Interbase SQL Server:</source>
        <translation>Interbase SQL Server:</translation>
    </message>
    <message>
        <source>Protocol:</source>
        <translation>Protocol:</translation>
    </message>
    <message>
        <source>Database:</source>
        <translation>Database:</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Username:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Role:</source>
        <translation>Role:</translation>
    </message>
    <message>
        <source>Forced Writes:</source>
        <translation>Forced Writes:</translation>
    </message>
    <message>
        <source>SQL Dialect:</source>
        <translation>SQL Dialect:</translation>
    </message>
    <message>
        <source>Sweep Interval:</source>
        <translation>Sweep Interval:</translation>
    </message>
    <message>
        <source>Connected to Database</source>
        <translation>Connected to Database</translation>
    </message>
    <message>
        <source>Disconnected from Database</source>
        <translation>Disconnected from Database</translation>
    </message>
    <message>
        <source>Unavailable Database</source>
        <translation>Unavailable Database</translation>
    </message>
</context>
<context>
    <name>TfmLanguageSelection</name>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Active Language</source>
        <translation>Active Language</translation>
    </message>
    <message>
        <source>Selected Language</source>
        <translation>Selected Language</translation>
    </message>
    <message>
        <source>No Active Language</source>
        <translation>No Active Language</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TfmPWCfg</name>
    <message>
        <source> - Password</source>
        <translation> - Password</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Verification:</source>
        <translation>Verification:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TfmPassword</name>
    <message>
        <source>Enter administrator password:</source>
        <translation>Enter administrator password:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
</TS>
