-- The log tables keep what a row was before each change and deletion, but
-- never its secrets: a user's password (hash or older ciphered form), an
-- organisation's MDLP client secret and a GIS MT token went into
-- DB_USERS_LOGS, ORGS_LOGS and ORGS_TOKENS_LOGS and stayed there after the
-- value itself was changed. The log triggers now write NULL in their place
-- and the copies already logged are cleared. A second run changes nothing.

-- A GIS MT token is now stored enciphered, a third longer than itself: the
-- token columns are widened so a long token still fits.
ALTER TABLE ORGS_TOKENS ALTER COLUMN TOKEN TYPE VARCHAR(4000);
ALTER TABLE ORGS_TOKENS_LOGS ALTER COLUMN TOKEN TYPE VARCHAR(4000);
COMMIT;

SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE TRG VARCHAR(63);
  DECLARE COL VARCHAR(63);
  DECLARE SRC BLOB SUB_TYPE TEXT;
BEGIN
  FOR SELECT TRIM(T.TRG), TRIM(T.COL) FROM (
        SELECT 'DB_USERS_AUD_LOG' AS TRG, 'OLD.PASS,' AS COL FROM RDB$DATABASE
        UNION ALL SELECT 'ORGS_AUD_LOG', 'OLD.MDLP_CLIENT_SECRET,' FROM RDB$DATABASE
        UNION ALL SELECT 'ORGS_TOKENS_AUD_LOG', 'OLD.TOKEN,' FROM RDB$DATABASE) T
      INTO :TRG, :COL DO
  BEGIN
    SRC = NULL;
    SELECT RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = :TRG INTO :SRC;
    IF (SRC IS NOT NULL AND POSITION(COL IN SRC) > 0) THEN
      EXECUTE STATEMENT 'ALTER TRIGGER ' || TRG || ' ' || REPLACE(SRC, COL, 'NULL,');
  END
END^
SET TERM ; ^

UPDATE DB_USERS_LOGS SET PASS = NULL WHERE PASS IS NOT NULL;
UPDATE ORGS_LOGS SET MDLP_CLIENT_SECRET = NULL WHERE MDLP_CLIENT_SECRET IS NOT NULL;
UPDATE ORGS_TOKENS_LOGS SET TOKEN = NULL WHERE TOKEN IS NOT NULL;

UPDATE DB_VARS SET DB_VERSION = 567;

COMMIT;
