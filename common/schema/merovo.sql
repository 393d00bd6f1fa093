/* The system's database: every table, generator, function, procedure, view,
   trigger and event the programs rely on, and the rows of Config with the
   version each program needs. Firebird 3, SQL dialect 3; the database is
   created with DEFAULT CHARACTER SET WIN1251 before this script runs (the
   scripts and the test support do that). The script is plain ASCII.

   Amounts are NUMERIC(15,2), quantities NUMERIC(15,3), percentages and other
   floating values DOUBLE PRECISION, whole numbers INTEGER, big numbers
   BIGINT. Processing flags are NOT NULL DEFAULT 0: a NULL flag would make
   BitTST(x, n) = 0 unknown and the row would never be processed. */

/* --- Functions -------------------------------------------------------------
   Bit n is the bit of value 2 to the power n. A NULL value counts as 0. */

SET TERM ^ ;

CREATE FUNCTION BitTST (V BIGINT, N INTEGER) RETURNS INTEGER
AS
BEGIN
  RETURN BIN_AND(BIN_SHR(COALESCE(V, 0), N), 1);
END^

CREATE FUNCTION BitSet (V BIGINT, N INTEGER) RETURNS BIGINT
AS
BEGIN
  RETURN BIN_OR(COALESCE(V, 0), BIN_SHL(CAST(1 AS BIGINT), N));
END^

CREATE FUNCTION NVL (V NUMERIC(18,4)) RETURNS NUMERIC(18,4)
AS
BEGIN
  RETURN COALESCE(V, 0);
END^

/* The money value of a discount of DISCOUNT percent on SUMA, as the card
   service books it: the percentage in whole hundredths (as it is kept and
   told to the ECR), the value exact, in cents, halves away from zero. */
CREATE FUNCTION DiscountValue (Suma NUMERIC(15,2), Discount DOUBLE PRECISION) RETURNS NUMERIC(15,2)
AS
BEGIN
  RETURN ROUND(Suma * CAST(ROUND(COALESCE(Discount, 0) * 100) AS BIGINT) * 0.0001, 2);
END^

/* Upper case with the Cyrillic letters of code page 1251. */
CREATE FUNCTION UpCase (S VARCHAR(1024) CHARACTER SET WIN1251)
  RETURNS VARCHAR(1024) CHARACTER SET WIN1251
AS
BEGIN
  RETURN UPPER(S);
END^

SET TERM ; ^

/* --- Generators ------------------------------------------------------------ */

CREATE SEQUENCE DOC_ID_GEN;
CREATE SEQUENCE tb_Doc_Id;

/* --- Program keys and versions --------------------------------------------- */

/* The versions of this generation of the schema (common/DbGeneration.h has
   the same numbers, upgrade.sql brings an earlier database to them). */

CREATE TABLE Config (
  DB_Options VARCHAR(31) NOT NULL PRIMARY KEY,
  DB_Version INTEGER NOT NULL
);

INSERT INTO Config (DB_Options, DB_Version) VALUES ('BACKOFFICE', 3008);
INSERT INTO Config (DB_Options, DB_Version) VALUES ('ACC_FEED', 3002);
INSERT INTO Config (DB_Options, DB_Version) VALUES ('IMPORTER', 3003);
INSERT INTO Config (DB_Options, DB_Version) VALUES ('SALESPOSTER', 3005);
INSERT INTO Config (DB_Options, DB_Version) VALUES ('RECEIPTRELAY', 3005);
INSERT INTO Config (DB_Options, DB_Version) VALUES ('ZIZEDIZIV', 3004);
INSERT INTO Config (DB_Options, DB_Version) VALUES ('ORDERPRINTER', 3002);

/* --- Accounts, subscribers, cards ------------------------------------------ */

CREATE TABLE AccTypes (
  TypeID INTEGER NOT NULL PRIMARY KEY CHECK (TypeID >= 1),
  AccName VARCHAR(40),
  Overdraft NUMERIC(15,2) DEFAULT 0,
  Saldo NUMERIC(15,2) DEFAULT 0,
  Holds NUMERIC(15,2) DEFAULT 0,
  DiscountType SMALLINT DEFAULT 0,
  DiscountFixed DOUBLE PRECISION DEFAULT 0,
  DiscountTable BLOB SUB_TYPE TEXT,
  BonusPrag NUMERIC(15,2) DEFAULT 0,
  BonusVal DOUBLE PRECISION DEFAULT 0,
  LA INTEGER DEFAULT 0,
  /* A limit not given is no limit (NULL); 0 refuses every payment. */
  LimTr NUMERIC(15,2),
  LimDay NUMERIC(15,2),
  LimWeek NUMERIC(15,2),
  STicket NUMERIC(15,2) DEFAULT 0
);

CREATE TABLE Accounts (
  AccID BIGINT NOT NULL PRIMARY KEY,
  AccType INTEGER NOT NULL,
  Saldo NUMERIC(15,2) DEFAULT 0 NOT NULL,
  Overdraft NUMERIC(15,2) DEFAULT 0 NOT NULL,
  Holds NUMERIC(15,2) DEFAULT 0 NOT NULL,
  Block INTEGER DEFAULT 0 NOT NULL,
  ExpDate DATE,
  LA INTEGER DEFAULT 0,
  LimTr NUMERIC(15,2),
  LimDay NUMERIC(15,2),
  LimWeek NUMERIC(15,2),
  LastAcs TIMESTAMP,
  Oborot NUMERIC(15,2) DEFAULT 0 NOT NULL,
  Available COMPUTED BY (Saldo + Overdraft - Holds),
  DiscOborot NUMERIC(15,2) DEFAULT 0 NOT NULL,
  DiscGiven NUMERIC(15,2) DEFAULT 0 NOT NULL,
  BonusToGive NUMERIC(15,2) DEFAULT 0 NOT NULL,
  AccSTicket NUMERIC(15,2) DEFAULT 0,
  AddSTicket CHAR(1) DEFAULT 'Y',
  /* A type in use cannot be deleted (the account types form reports it);
     renumbering a type takes its accounts along. */
  CONSTRAINT Accounts_Type FOREIGN KEY (AccType) REFERENCES AccTypes (TypeID) ON UPDATE CASCADE
);

/* Subscribers; AccMemID 0 is the holder. Removing an account removes its
   subscribers (and frees their cards), so period closing can delete it. */
CREATE TABLE Members (
  PersonID BIGINT NOT NULL,
  AccID BIGINT NOT NULL,
  AccMemID INTEGER DEFAULT 0 NOT NULL CHECK (AccMemID BETWEEN 0 AND 99),
  Name VARCHAR(40),
  Tel VARCHAR(40),
  PassNo VARCHAR(40),
  Izdaden VARCHAR(40),
  NaData DATE,
  Komentar VARCHAR(40),
  AbonImage BLOB SUB_TYPE BINARY,
  PIN INTEGER,
  CONSTRAINT Members_PK PRIMARY KEY (AccID, AccMemID),
  CONSTRAINT Members_Account FOREIGN KEY (AccID) REFERENCES Accounts (AccID) ON DELETE CASCADE
);
CREATE UNIQUE INDEX Members_PersonID ON Members (PersonID);

CREATE TABLE DeletedMembers (
  PersonID BIGINT,
  AccID BIGINT,
  AccMemID INTEGER,
  Name VARCHAR(40),
  EraseDate TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL
);
CREATE INDEX DeletedMembers_EraseDate ON DeletedMembers (EraseDate);

CREATE TABLE Cards (
  CardID INTEGER NOT NULL PRIMARY KEY,
  CardNum VARCHAR(40),
  ExpDate DATE,
  Block INTEGER DEFAULT 0 NOT NULL,
  AccID BIGINT,
  AccMemID INTEGER,
  PersonID BIGINT,
  CONSTRAINT Cards_Member FOREIGN KEY (AccID, AccMemID) REFERENCES Members (AccID, AccMemID)
    ON DELETE SET NULL
);
/* The card service finds a card by the number its reader gives: one card per
   physical number (cards not yet numbered may share NULL). */
CREATE UNIQUE INDEX Cards_CardNum ON Cards (CardNum);
CREATE INDEX Cards_PersonID ON Cards (PersonID);

CREATE TABLE DocCard (
  TransID BIGINT NOT NULL PRIMARY KEY,
  DocType INTEGER NOT NULL,
  DocSrvID INTEGER,
  AccID BIGINT,
  AccMemID INTEGER,
  PersonID BIGINT,
  CardID INTEGER,
  EcrID INTEGER,
  Suma NUMERIC(15,2) DEFAULT 0 NOT NULL,
  Discount DOUBLE PRECISION,
  DiscSuma NUMERIC(15,2),
  Data TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  Znak SMALLINT
);
CREATE INDEX DocCard_AccID_Data ON DocCard (AccID, Data);
CREATE INDEX DocCard_Data ON DocCard (Data);
CREATE INDEX DocCard_DocType ON DocCard (DocType);

CREATE TABLE EventCard (
  TransID BIGINT NOT NULL PRIMARY KEY,
  DocSrvID INTEGER,
  AccID BIGINT,
  AccMemID INTEGER,
  Suma NUMERIC(15,2),
  EcrID INTEGER,
  CardID INTEGER,
  DocType INTEGER,
  ErrCode INTEGER,
  Data TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL
);
CREATE INDEX EventCard_Data ON EventCard (Data);
CREATE INDEX EventCard_AccID ON EventCard (AccID);

/* The card payments (document 1) that a period closing folded into its
   carry-forward, from the sixth day before its end on: the day and week
   limits go on counting them. The closing drops the older ones. */
CREATE TABLE FoldedPayments (
  AccID BIGINT NOT NULL,
  Data TIMESTAMP NOT NULL,
  Suma NUMERIC(15,2) NOT NULL
);
CREATE INDEX FoldedPayments_AccID_Data ON FoldedPayments (AccID, Data);

CREATE TABLE TBPeriods (
  PerId INTEGER NOT NULL PRIMARY KEY,
  FromDateTime TIMESTAMP,
  ToDateTime TIMESTAMP,
  PerFile VARCHAR(255)
);

CREATE TABLE Labels (
  RecNo INTEGER NOT NULL PRIMARY KEY,
  PersonID VARCHAR(32),
  Name VARCHAR(32),
  Available VARCHAR(32),
  Saldo VARCHAR(32),
  CardID VARCHAR(32),
  DocSrvID VARCHAR(32),
  AccType VARCHAR(32),
  ExpDate VARCHAR(32),
  STicket VARCHAR(32),
  Selected CHAR(1) DEFAULT 'N'
);

/* --- ECRs, operators, departments, items ----------------------------------- */

CREATE TABLE Kasi (
  LogNo INTEGER NOT NULL PRIMARY KEY,
  ID INTEGER,
  Model INTEGER,
  Komentar VARCHAR(40),
  DecPoint INTEGER DEFAULT 0,
  ObrabNulirane INTEGER,
  NulDocUniqID INTEGER
);
CREATE INDEX Kasi_ID ON Kasi (ID);

CREATE TABLE Opers (
  OperNo INTEGER NOT NULL PRIMARY KEY,
  ImeOper VARCHAR(40)
);

CREATE TABLE Departments (
  DepNo INTEGER NOT NULL PRIMARY KEY,
  ImeDep VARCHAR(40),
  LastProcessedOrderDUID INTEGER DEFAULT 0,
  LastProcessedDocDUID INTEGER DEFAULT 0
);

CREATE TABLE Nomen (
  PluCod BIGINT NOT NULL PRIMARY KEY,
  sPluCod COMPUTED BY (CAST(PluCod AS VARCHAR(20))),
  BarCod VARCHAR(20),
  BigIme VARCHAR(100),
  Ime VARCHAR(22),
  Cena NUMERIC(15,2) DEFAULT 0,
  Stn INTEGER DEFAULT 1,
  Grp INTEGER DEFAULT 0,
  VAT INTEGER DEFAULT 0,
  ArtGrupa CHAR(1) DEFAULT 'N',
  Miarka VARCHAR(10),
  CialoQty CHAR(1) DEFAULT 'N',
  Enabled CHAR(1) DEFAULT 'Y',
  Internal CHAR(1) DEFAULT 'N'
);
CREATE INDEX Nomen_BarCod ON Nomen (BarCod);

CREATE TABLE NomenBarCodes (
  Plu BIGINT NOT NULL,
  BarNo INTEGER NOT NULL,
  BarCode VARCHAR(20),
  CONSTRAINT NomenBarCodes_PK PRIMARY KEY (Plu, BarNo)
);
CREATE INDEX NomenBarCodes_BarCode ON NomenBarCodes (BarCode);

CREATE TABLE ForbidArt (
  Ecr INTEGER NOT NULL,
  Plu BIGINT NOT NULL,
  CONSTRAINT ForbidArt_PK PRIMARY KEY (Ecr, Plu)
);

CREATE TABLE FormatedBars (
  ID INTEGER NOT NULL PRIMARY KEY,
  BARFMT VARCHAR(40),
  KOMENTAR VARCHAR(80)
);

/* --- Sales ----------------------------------------------------------------- */

/* Lines of the running receipt of each ECR, until it is posted. */
CREATE TABLE TrnLines (
  DocSrvID INTEGER,
  DocLine INTEGER,
  ECR INTEGER NOT NULL,
  Plu BIGINT,
  Cena NUMERIC(15,2),
  Qty NUMERIC(15,3),
  Total NUMERIC(15,2),
  TrnCode INTEGER,
  NadbOtst NUMERIC(15,2) DEFAULT 0,
  TrnVAT INTEGER
);
CREATE INDEX TrnLines_Ecr_TrnCode ON TrnLines (ECR, TrnCode);
/* A receipt's payments are read by its server document number alone (it is
   unique across the ECRs): without this the close read every line of every
   receipt still open. */
CREATE INDEX TrnLines_DocSrvID ON TrnLines (DocSrvID);

/* The sales records of the ECR server that salesposter staged, by the
   server's numbers, with their text: the server hands a record over again
   until it hears that it is staged, and salesposter stages it once. Rows
   older than a month go at salesposter's start. */
CREATE TABLE StagedRecords (
  ECR INTEGER NOT NULL,
  DocSrvID INTEGER NOT NULL,
  DocLine INTEGER NOT NULL,
  Buff VARCHAR(255),
  Staged TIMESTAMP NOT NULL,
  PRIMARY KEY (ECR, DocSrvID, DocLine)
);
CREATE INDEX StagedRecords_Staged ON StagedRecords (Staged);

CREATE TABLE DocH (
  DocUniqID INTEGER NOT NULL PRIMARY KEY,
  DocSrvId INTEGER,
  Ecr INTEGER,
  EcrId INTEGER,
  Nulirane INTEGER,
  Vreme TIMESTAMP,
  OperNo INTEGER,
  Bon INTEGER,
  Total0 NUMERIC(15,2) DEFAULT 0,
  Total1 NUMERIC(15,2) DEFAULT 0,
  Total2 NUMERIC(15,2) DEFAULT 0,
  Total3 NUMERIC(15,2) DEFAULT 0,
  /* 0 no fiscal receipt yet, 1 printed or not needed, 2 a sale of it in
     doubt: it went to the fiscal ECR and its result never came. */
  FiscPrinted SMALLINT DEFAULT 0 NOT NULL,
  Masa INTEGER,
  Nadbavki NUMERIC(15,2) DEFAULT 0,
  Obrab SMALLINT DEFAULT 0 NOT NULL,
  OPrnObrab INTEGER DEFAULT 0 NOT NULL,
  /* Filled on insert when not given: 1 for a document that waits for its
     fiscal receipt (FiscPrinted 0), else 0. */
  AutoFisc INTEGER NOT NULL,
  SumTotal COMPUTED BY (COALESCE(Total0, 0) + COALESCE(Total1, 0) + COALESCE(Total2, 0) + COALESCE(Total3, 0)),
  VremeToDate DATE
);
CREATE INDEX DocH_Fisc ON DocH (FiscPrinted, AutoFisc, Ecr);
/* The fiscal receipt relay's request lookup: the unprinted documents with a
   receipt number on an ECR, as fast in a year's documents (where every
   receipt number comes back after each zeroing) as in a day's. */
CREATE INDEX DocH_Ecr_Bon_Fisc ON DocH (Ecr, Bon, FiscPrinted);
CREATE INDEX DocH_Ecr_Nulirane ON DocH (Ecr, Nulirane);
CREATE INDEX DocH_VremeToDate ON DocH (VremeToDate);
CREATE INDEX DocH_Vreme ON DocH (Vreme);

CREATE TABLE DocL (
  DocUniqID INTEGER NOT NULL,
  Plu BIGINT,
  Cena NUMERIC(15,2),
  Qty NUMERIC(15,3),
  Total NUMERIC(15,2),
  TrnCode INTEGER,
  NadbOtst NUMERIC(15,2) DEFAULT 0,
  DocLVat INTEGER,
  /* Bit 0 exported, bit 1 fiscally printed, bit 2 (with bit 1) its sale in
     doubt on the fiscal ECR. */
  Obrab SMALLINT DEFAULT 0 NOT NULL,
  OPrnObrab INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT DocL_DocH FOREIGN KEY (DocUniqID) REFERENCES DocH (DocUniqID) ON DELETE CASCADE
);

CREATE TABLE OrderH (
  DocUniqID INTEGER NOT NULL PRIMARY KEY,
  DocSrvId INTEGER,
  Ecr INTEGER,
  EcrId INTEGER,
  Nulirane INTEGER,
  Vreme TIMESTAMP,
  OperNo INTEGER,
  Bon INTEGER,
  Total NUMERIC(15,2) DEFAULT 0,
  Masa INTEGER,
  Smetka INTEGER,
  Nadbavki NUMERIC(15,2) DEFAULT 0,
  OPrnObrab INTEGER DEFAULT 0 NOT NULL
);
CREATE INDEX OrderH_Ecr_Masa ON OrderH (Ecr, Masa, Smetka);

CREATE TABLE OrderL (
  DocUniqID INTEGER NOT NULL,
  Plu BIGINT,
  Cena NUMERIC(15,2),
  Qty NUMERIC(15,3),
  Total NUMERIC(15,2),
  DocLine INTEGER,
  TrnCode INTEGER,
  NadbOtst NUMERIC(15,2) DEFAULT 0,
  OrderLVat INTEGER,
  Obrab SMALLINT DEFAULT 0 NOT NULL,
  OPrnObrab INTEGER DEFAULT 0 NOT NULL,
  CONSTRAINT OrderL_OrderH FOREIGN KEY (DocUniqID) REFERENCES OrderH (DocUniqID) ON DELETE CASCADE
);

/* ECR traffic log. */
CREATE TABLE Log (
  LogID INTEGER GENERATED BY DEFAULT AS IDENTITY NOT NULL PRIMARY KEY,
  Vreme TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  Ecr INTEGER,
  ID INTEGER,
  BlockNo INTEGER,
  St INTEGER,
  Cop INTEGER,
  Errc INTEGER,
  Buff VARCHAR(1024),
  DocLine INTEGER,
  DocSrvID INTEGER
);
CREATE INDEX Log_Vreme ON Log (Vreme);

/* --- Columns the database fills, and the events ---------------------------- */

SET TERM ^ ;

CREATE TRIGGER Members_PersonID FOR Members ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
BEGIN
  NEW.AccMemID = COALESCE(NEW.AccMemID, 0);
  NEW.PersonID = NEW.AccID * 100 + NEW.AccMemID;
END^

CREATE TRIGGER Members_Deleted FOR Members ACTIVE AFTER DELETE POSITION 0
AS
BEGIN
  INSERT INTO DeletedMembers (PersonID, AccID, AccMemID, Name)
    VALUES (OLD.PersonID, OLD.AccID, OLD.AccMemID, OLD.Name);
END^

CREATE TRIGGER Cards_PersonID FOR Cards ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
BEGIN
  IF (NEW.AccID IS NULL OR NEW.AccMemID IS NULL) THEN
    NEW.PersonID = NULL;
  ELSE
    NEW.PersonID = NEW.AccID * 100 + NEW.AccMemID;
END^

CREATE TRIGGER DocCard_Fill FOR DocCard ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
BEGIN
  IF (NEW.AccID IS NULL OR NEW.AccMemID IS NULL) THEN
    NEW.PersonID = NULL;
  ELSE
    NEW.PersonID = NEW.AccID * 100 + NEW.AccMemID;
  IF (NEW.DocType BETWEEN 50 AND 69) THEN
    NEW.DiscSuma = DiscountValue(NEW.Suma, NEW.Discount);
  ELSE
    NEW.DiscSuma = 0;
  NEW.Znak = SIGN(NEW.Suma);
END^

CREATE TRIGGER DocCard_Monitor FOR DocCard ACTIVE AFTER INSERT POSITION 0
AS
BEGIN
  POST_EVENT 'UPDATE_TB_MONITOR';
END^

CREATE TRIGGER EventCard_Monitor FOR EventCard ACTIVE AFTER INSERT POSITION 0
AS
BEGIN
  POST_EVENT 'UPDATE_TB_MONITOR';
END^

CREATE TRIGGER DocH_Fill FOR DocH ACTIVE BEFORE INSERT OR UPDATE POSITION 0
AS
BEGIN
  IF (INSERTING AND NEW.AutoFisc IS NULL) THEN
    NEW.AutoFisc = IIF(NEW.FiscPrinted = 0, 1, 0);
  NEW.VremeToDate = CAST(NEW.Vreme AS DATE);
END^

CREATE TRIGGER DocH_NewDoc FOR DocH ACTIVE AFTER INSERT POSITION 0
AS
BEGIN
  POST_EVENT 'NEW_DOC';
END^

CREATE TRIGGER OrderH_NewOrder FOR OrderH ACTIVE AFTER INSERT POSITION 0
AS
BEGIN
  POST_EVENT 'NEW_ORDER';
END^

/* --- Procedures of the sales export ---------------------------------------- */

/* Marks bit BIT of the lines of item INPLU at price INCENA in the documents
   of ECR INECR with zeroing number INNUL posted on the day: from OTVREME up
   to the end of DOVREME's day, half open ([OTVREME, the next midnight)), so
   that a sale in the day's last fraction of a second is marked with its day.
   MINDUID and MAXDUID, when given, keep the marking to the documents so
   numbered: the sales export marks no more than it selected. */
CREATE PROCEDURE SETDOCLOBRABBYECR (
  OTVREME TIMESTAMP, DOVREME TIMESTAMP, INECR INTEGER, BIT INTEGER,
  INPLU BIGINT, INCENA NUMERIC(15,2), INNUL INTEGER,
  MINDUID INTEGER = NULL, MAXDUID INTEGER = NULL)
AS
  DECLARE ID INTEGER;
BEGIN
  /* From the documents (by ECR and zeroing number) to their lines. */
  FOR SELECT H.DocUniqID FROM DocH H
       WHERE H.Ecr = :INECR AND H.Nulirane = :INNUL
         AND H.Vreme >= :OTVREME
         AND H.Vreme < DATEADD(DAY, 1, CAST(CAST(:DOVREME AS DATE) AS TIMESTAMP))
         AND (:MINDUID IS NULL OR H.DocUniqID >= :MINDUID)
         AND (:MAXDUID IS NULL OR H.DocUniqID <= :MAXDUID)
      INTO :ID
  DO
    UPDATE DocL L SET L.Obrab = BitSet(L.Obrab, :BIT)
     WHERE L.DocUniqID = :ID AND L.Plu = :INPLU AND L.Cena = :INCENA;
END^

/* Marks bit BIT of every line of the documents of ECR INECR numbered MINDUID
   or more, and MAXDUID or less when it is given. */
CREATE PROCEDURE SetDocLObrabMDUID (MINDUID INTEGER, INECR INTEGER, BIT INTEGER, MAXDUID INTEGER = NULL)
AS
  DECLARE ID INTEGER;
BEGIN
  FOR SELECT H.DocUniqID FROM DocH H
       WHERE H.DocUniqID >= :MINDUID AND H.Ecr = :INECR
         AND (:MAXDUID IS NULL OR H.DocUniqID <= :MAXDUID)
      INTO :ID
  DO
    UPDATE DocL L SET L.Obrab = BitSet(L.Obrab, :BIT) WHERE L.DocUniqID = :ID;
END^

SET TERM ; ^

/* --- Views of the administration program ----------------------------------- */

/* The holder of each account. */
CREATE VIEW Tituls (AccID, PersonID, Name, Komentar, AbonImage) AS
  SELECT M.AccID, M.PersonID, M.Name, M.Komentar, M.AbonImage
    FROM Members M
   WHERE M.AccMemID = 0;

/* Every document that changes an account's bonus: bonus documents 70-89 with
   their own sign, and document 52 (bonus spent as discount) less its
   discount money; Oborot is the turnover the discount applied to. */
CREATE VIEW DocCard_Bonus (TransID, DocType, AccID, AccMemID, EcrID, PersonID, CardID,
                           Oborot, Suma_Bonus, Data) AS
  SELECT D.TransID, D.DocType, D.AccID, D.AccMemID, D.EcrID, D.PersonID, D.CardID,
         CAST(NULL AS NUMERIC(15,2)), D.Suma, D.Data
    FROM DocCard D
   WHERE D.DocType BETWEEN 70 AND 89
  UNION ALL
  SELECT D.TransID, D.DocType, D.AccID, D.AccMemID, D.EcrID, D.PersonID, D.CardID,
         D.Suma, -D.DiscSuma, D.Data
    FROM DocCard D
   WHERE D.DocType = 52;

/* Card operations at the ECRs: documents (ErrCode 0) and refusals, with the
   card's number, the ECR's description and the names and photo. */
CREATE VIEW EventMonitor (Data, DocType, ErrCode, Suma, Discount, AccId, CardID, CardNum,
                          EcrId, EcrKomentar, PersonId, AbonName, AbonImage, TitulName) AS
  SELECT D.Data, D.DocType, 0, D.Suma, D.Discount, D.AccID, D.CardID, C.CardNum,
         D.EcrID, K.Komentar, D.PersonID, M.Name, M.AbonImage, T.Name
    FROM DocCard D
    LEFT JOIN Cards C ON C.CardID = D.CardID
    LEFT JOIN Kasi K ON K.ID = D.EcrID
    LEFT JOIN Members M ON M.AccID = D.AccID AND M.AccMemID = D.AccMemID
    LEFT JOIN Members T ON T.AccID = D.AccID AND T.AccMemID = 0
   WHERE D.EcrID IS NOT NULL
  UNION ALL
  SELECT E.Data, E.DocType, E.ErrCode, E.Suma, CAST(NULL AS DOUBLE PRECISION), E.AccID,
         E.CardID, C.CardNum, E.EcrID, K.Komentar, M.PersonID, M.Name, M.AbonImage, T.Name
    FROM EventCard E
    LEFT JOIN Cards C ON C.CardID = E.CardID
    LEFT JOIN Kasi K ON K.ID = E.EcrID
    LEFT JOIN Members M ON M.AccID = E.AccID AND M.AccMemID = E.AccMemID
    LEFT JOIN Members T ON T.AccID = E.AccID AND T.AccMemID = 0;

COMMIT;

/* --- What the sales export reads -------------------------------------------- */

/* A register's documents in number order: the export reads a register's
   documents from where its last run ended, whatever the other registers
   left behind. */
CREATE INDEX DocH_Ecr_DocUniqID ON DocH (Ecr, DocUniqID);
/* The highest document, read from the top at every export run. */
CREATE DESCENDING INDEX DocH_DocUniqID_Desc ON DocH (DocUniqID);

/* The card operations newest first: the transaction monitor finds its latest
   rows through these, however long the history. */
CREATE DESCENDING INDEX DocCard_Data_Desc ON DocCard (Data);
CREATE DESCENDING INDEX EventCard_Data_Desc ON EventCard (Data);

COMMIT;
