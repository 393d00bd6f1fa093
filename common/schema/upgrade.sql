/* Brings a database made by an earlier merovo.sql up to date with it. Every
   step looks at what is there and can run again: scripts/run runs this on
   every start of an existing database, and on a database that merovo.sql
   made now it changes nothing. Each definition below is the one merovo.sql
   makes; the schema's tests hold the two to the same definitions. Stored
   rows are kept as they are: documents keep their values, and a stored
   limit of 0 may be meant (it refuses every payment); only definitions and
   defaults change. The script is plain ASCII; backoffice carries it to
   bring a restored archive up to date. */

SET TERM ^ ;

/* The discount value as the card service books it (merovo.sql, Functions). */
CREATE OR ALTER FUNCTION DiscountValue (Suma NUMERIC(15,2), Discount DOUBLE PRECISION) RETURNS NUMERIC(15,2)
AS
BEGIN
  RETURN ROUND(Suma * CAST(ROUND(COALESCE(Discount, 0) * 100) AS BIGINT) * 0.0001, 2);
END^

/* Earlier databases worked the value out in floating point. */
CREATE OR ALTER TRIGGER DocCard_Fill FOR DocCard ACTIVE BEFORE INSERT OR UPDATE POSITION 0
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

/* The card payments a period closing folded, for the day and week limits. */
EXECUTE BLOCK
AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'FOLDEDPAYMENTS')) THEN
  BEGIN
    EXECUTE STATEMENT 'CREATE TABLE FoldedPayments (AccID BIGINT NOT NULL, Data TIMESTAMP NOT NULL, '
                      || 'Suma NUMERIC(15,2) NOT NULL)';
    EXECUTE STATEMENT 'CREATE INDEX FoldedPayments_AccID_Data ON FoldedPayments (AccID, Data)';
  END
END^

/* The sales records salesposter staged, so that one handed over again is staged once. */
EXECUTE BLOCK
AS
BEGIN
  IF (NOT EXISTS (SELECT 1 FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'STAGEDRECORDS')) THEN
  BEGIN
    EXECUTE STATEMENT 'CREATE TABLE StagedRecords (ECR INTEGER NOT NULL, DocSrvID INTEGER NOT NULL, '
                      || 'DocLine INTEGER NOT NULL, Buff VARCHAR(255), Staged TIMESTAMP NOT NULL, '
                      || 'PRIMARY KEY (ECR, DocSrvID, DocLine))';
    EXECUTE STATEMENT 'CREATE INDEX StagedRecords_Staged ON StagedRecords (Staged)';
  END
END^

/* A limit not given is no limit: the limits lose their default of 0. */
EXECUTE BLOCK
AS
  DECLARE T VARCHAR(63);
  DECLARE C VARCHAR(63);
BEGIN
  FOR SELECT TRIM(RDB$RELATION_NAME), TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS
       WHERE RDB$RELATION_NAME IN ('ACCTYPES', 'ACCOUNTS')
         AND RDB$FIELD_NAME IN ('LIMTR', 'LIMDAY', 'LIMWEEK')
         AND RDB$DEFAULT_SOURCE IS NOT NULL
      INTO :T, :C
  DO
    EXECUTE STATEMENT 'ALTER TABLE ' || T || ' ALTER COLUMN ' || C || ' DROP DEFAULT';
END^

SET TERM ; ^

COMMIT;

/* Indexes added to merovo.sql later, each made where it is missing: the
   card operations newest first for the transaction monitor (at its end),
   the sales export's (What the sales export reads), and the one a
   receipt's payments are read through (Sales). */
SET TERM ^ ;
EXECUTE BLOCK
AS
  DECLARE IndexDDL VARCHAR(200);
BEGIN
  FOR SELECT D FROM (
        SELECT 'DOCCARD_DATA_DESC' AS N, 'CREATE DESCENDING INDEX DocCard_Data_Desc ON DocCard (Data)' AS D
          FROM RDB$DATABASE UNION ALL
        SELECT 'EVENTCARD_DATA_DESC', 'CREATE DESCENDING INDEX EventCard_Data_Desc ON EventCard (Data)'
          FROM RDB$DATABASE UNION ALL
        SELECT 'DOCH_ECR_DOCUNIQID', 'CREATE INDEX DocH_Ecr_DocUniqID ON DocH (Ecr, DocUniqID)'
          FROM RDB$DATABASE UNION ALL
        SELECT 'DOCH_DOCUNIQID_DESC', 'CREATE DESCENDING INDEX DocH_DocUniqID_Desc ON DocH (DocUniqID)'
          FROM RDB$DATABASE UNION ALL
        SELECT 'TRNLINES_DOCSRVID', 'CREATE INDEX TrnLines_DocSrvID ON TrnLines (DocSrvID)'
          FROM RDB$DATABASE) L
      WHERE NOT EXISTS (SELECT 1 FROM RDB$INDICES I WHERE I.RDB$INDEX_NAME = L.N)
      INTO :IndexDDL
  DO
    EXECUTE STATEMENT IndexDDL;
END^
SET TERM ; ^

COMMIT;

/* Last, once every step above is done (a new step goes above this one): the
   versions of this generation (merovo.sql, Program keys and versions). A
   database of a later one keeps its numbers, so the programs of this
   generation still refuse it. */
MERGE INTO Config C
USING (SELECT 'BACKOFFICE' AS K, 3008 AS V FROM RDB$DATABASE UNION ALL
       SELECT 'ACC_FEED', 3002 FROM RDB$DATABASE UNION ALL
       SELECT 'IMPORTER', 3003 FROM RDB$DATABASE UNION ALL
       SELECT 'SALESPOSTER', 3005 FROM RDB$DATABASE UNION ALL
       SELECT 'RECEIPTRELAY', 3005 FROM RDB$DATABASE UNION ALL
       SELECT 'ZIZEDIZIV', 3004 FROM RDB$DATABASE UNION ALL
       SELECT 'ORDERPRINTER', 3002 FROM RDB$DATABASE) N
   ON C.DB_Options = N.K
 WHEN MATCHED AND C.DB_Version < N.V THEN UPDATE SET DB_Version = N.V
 WHEN NOT MATCHED THEN INSERT (DB_Options, DB_Version) VALUES (N.K, N.V);

COMMIT;
