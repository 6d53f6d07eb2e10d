-- Identifiers of every database in a chain of shops: a new row's ID is the
-- table's next sequence value * DB_VARS.CNT_STORAGES + DB_VARS.STID, so that
-- ID modulo CNT_STORAGES tells which database made the row. The service
-- tables already draw their ids so; here every before-insert trigger that
-- still takes the plain sequence value ("NEW.ID = GEN_ID(<sequence>, 1);")
-- is rewritten the same way. A single shop (CNT_STORAGES 1, STID 0) keeps
-- the values it had. Triggers already composed are left alone, so a second
-- run changes nothing.

SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE TRG VARCHAR(63);
  DECLARE SRC BLOB SUB_TYPE TEXT;
BEGIN
  FOR SELECT TRIM(RDB$TRIGGER_NAME), RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS
      WHERE RDB$TRIGGER_TYPE = 1
        AND COALESCE(RDB$SYSTEM_FLAG, 0) = 0
        AND RDB$TRIGGER_SOURCE CONTAINING 'NEW.ID = GEN_ID('
        AND NOT RDB$TRIGGER_SOURCE CONTAINING 'CNT_STORAGES'
      INTO :TRG, :SRC DO
    EXECUTE STATEMENT 'ALTER TRIGGER ' || TRG || ' ' ||
      REPLACE(SRC, ', 1);',
        ', 1) * (SELECT FIRST 1 COALESCE(CNT_STORAGES, 1) FROM DB_VARS) + (SELECT FIRST 1 COALESCE(STID, 0) FROM DB_VARS);');
END^
SET TERM ; ^

UPDATE DB_VARS SET DB_VERSION = 562;

COMMIT;
