-- A balance queue entry is applied once, whatever other attachments apply
-- at the same time:
--  * an entry another transaction took and committed after this one read it
--    (or while this one waited for it) raises "cannot update erased record"
--    on its delete instead of deleting nothing: it is gone, and is skipped
--    as one deleted before;
--  * a later entry is taken as the pair that cancels an entry only when this
--    transaction deleted it: a delete that finds it gone deletes nothing
--    without an error, and the entry was then dropped unapplied while the
--    other transaction applied its pair;
--  * a register row whose new balance is worked out from a read (another
--    denominator, or a row still missing) is read locked, and a batch's
--    current row is locked before its history is read: another
--    transaction's change committed between the read and the write is no
--    longer written over.

SET TERM ^ ;
-- Adds DIFF/DIFF_DNMR to the GOODS_REGISTRIES row of the goods and storage
-- (a null storage is the all-storage row) and, when SET_PRICES = 1 and the
-- new balance is not zero, sets its current prices to the ones given.
ALTER PROCEDURE ZN_ADD_GOODS_REGISTRY_PRICED (ID_GOODS TID, ID_STORAGE TID, DIFF BIGINT, DIFF_DNMR INTEGER,
  SET_PRICES SMALLINT, PRICE TMONEY_NULL, SHELF_LIFE DATE, PRICE_IN TMONEY_NULL)
AS
DECLARE RID TID;
DECLARE B BIGINT;
DECLARE BD INTEGER;
DECLARE PRICED SMALLINT;
BEGIN
  DIFF_DNMR = IIF(DIFF_DNMR IS NULL OR DIFF_DNMR <= 0, 1, DIFF_DNMR);
  DIFF = COALESCE(DIFF, 0);
  PRICED = IIF(SET_PRICES = 1, 1, 0);
  -- A row of the difference's denominator, prices and all in one update.
  UPDATE GOODS_REGISTRIES SET BALANCE = BALANCE + :DIFF, BALANCE_ISNOT0 = IIF(BALANCE + :DIFF <> 0, 1, 0),
      PRICE_CURRENT = IIF(:PRICED = 1 AND BALANCE + :DIFF <> 0, :PRICE, PRICE_CURRENT),
      SHELF_LIFE_CURRENT = IIF(:PRICED = 1 AND BALANCE + :DIFF <> 0, :SHELF_LIFE, SHELF_LIFE_CURRENT),
      PRICE_IN_CURRENT = IIF(:PRICED = 1 AND BALANCE + :DIFF <> 0, :PRICE_IN, PRICE_IN_CURRENT)
    WHERE ID_GOODS = :ID_GOODS AND ID_STORAGE IS NOT DISTINCT FROM :ID_STORAGE
      AND BALANCE_DNMR = :DIFF_DNMR AND BALANCE IS NOT NULL;
  IF (ROW_COUNT > 0) THEN
    EXIT;
  -- Another denominator, or still missing: the row is read locked, so that
  -- no other transaction changes it between this read and the update below.
  RID = NULL;
  SELECT FIRST 1 ID, BALANCE, BALANCE_DNMR FROM GOODS_REGISTRIES
    WHERE ID_GOODS = :ID_GOODS AND ID_STORAGE IS NOT DISTINCT FROM :ID_STORAGE
    WITH LOCK INTO RID, B, BD;
  SELECT RESULT, RESULT_DNMR FROM GET_RATIONAL_DIFF(:B, :BD, :DIFF, :DIFF_DNMR) INTO B, BD;
  IF (RID IS NULL) THEN
    INSERT INTO GOODS_REGISTRIES (ID_GOODS, ID_STORAGE, BALANCE, BALANCE_DNMR, BALANCE_ISNOT0)
      VALUES (:ID_GOODS, :ID_STORAGE, :B, :BD, IIF(:B <> 0, 1, 0)) RETURNING ID INTO RID;
  ELSE
    UPDATE GOODS_REGISTRIES SET BALANCE = :B, BALANCE_DNMR = :BD, BALANCE_ISNOT0 = IIF(:B <> 0, 1, 0)
      WHERE ID = :RID;
  IF (PRICED = 1 AND B <> 0) THEN
    UPDATE GOODS_REGISTRIES SET PRICE_CURRENT = :PRICE, SHELF_LIFE_CURRENT = :SHELF_LIFE, PRICE_IN_CURRENT = :PRICE_IN
      WHERE ID = :RID;
END^

-- Applies the queue entry QID (see ZN_APPLY_GOODS_REG_CURR): APPLIED 1
-- applied, 2 cancelled with its later pair, 0 gone already. Raises what
-- stops it (a row locked by another transaction...): its caller undoes it whole.
ALTER PROCEDURE ZN_APPLY_GOODS_REG_ENTRY (QID TID, CHECKEXISTS SMALLINT, CHECKREGISTRIES SMALLINT,
  CHECKDUBLICATES SMALLINT, AUTO SMALLINT, ONLY_STORAGE TID)
RETURNS (APPLIED SMALLINT)
AS
DECLARE LOCKED SMALLINT;
DECLARE FOUND INTEGER;
DECLARE DONE INTEGER;
DECLARE Q_ROW TID;
DECLARE Q_IN TID;
DECLARE Q_OUT TID;
DECLARE Q_GOODS TID;
DECLARE Q_STORAGE TID;
DECLARE Q_DIFF BIGINT;
DECLARE Q_DNMR INTEGER;
DECLARE Q_DATE DATE;
DECLARE Q_STATUS SMALLINT;
DECLARE PAIR_ID TID;
DECLARE B BIGINT;
DECLARE BD INTEGER;
DECLARE H_DATE DATE;
DECLARE SET_PRICES SMALLINT;
DECLARE P1 TMONEY_NULL;
DECLARE SL1 DATE;
DECLARE PIN1 TMONEY_NULL;
DECLARE P2 TMONEY_NULL;
DECLARE SL2 DATE;
DECLARE PIN2 TMONEY_NULL;
DECLARE RB BIGINT;
DECLARE RBD INTEGER;
BEGIN
  APPLIED = 0;
  FOUND = 0;
  BEGIN
    DELETE FROM GOODS_REG_CURR WHERE ID = :QID
      RETURNING ID_IN_INVOICES_ROWS, ID_IN_INVOICES, ID_OUT_INVOICES, ID_GOODS, ID_STORAGE, DIFF,
                IIF(DIFF_DNMR IS NULL OR DIFF_DNMR <= 0, 1, DIFF_DNMR), DATE_DOC, DOC_STATUS
      INTO Q_ROW, Q_IN, Q_OUT, Q_GOODS, Q_STORAGE, Q_DIFF, Q_DNMR, Q_DATE, Q_STATUS;
    FOUND = ROW_COUNT;
    -- "cannot update erased record": another transaction took the entry and
    -- committed after this one read it (or while this one waited for it).
    -- It is gone: nothing to apply here.
    WHEN GDSCODE RANDOM DO
    BEGIN
      IF (EXISTS (SELECT 1 FROM GOODS_REG_CURR WHERE ID = :QID)) THEN
        EXCEPTION;
      FOUND = 0;
    END
  END
  IF (FOUND = 0) THEN
    EXIT;
  Q_DIFF = COALESCE(Q_DIFF, 0);
  PAIR_ID = NULL;
  -- A later entry is the pair that cancels this one only when this
  -- transaction deleted it: one another transaction holds stays queued for
  -- it, one another took meanwhile (nothing deleted, or "cannot update
  -- erased record") is applied by it; either way this entry is applied by
  -- itself.
  -- "+ 0": only the batch's index finds the later entry (neither the primary
  -- key walked from QID to the end of the queue nor the documents' indexes).
  IF (CHECKDUBLICATES = 1 AND Q_ROW IS NOT NULL) THEN
    FOR SELECT P.ID FROM GOODS_REG_CURR P
        WHERE P.ID_IN_INVOICES_ROWS = :Q_ROW AND P.ID + 0 > :QID AND P.DOC_STATUS = 1
          AND P.ID_GOODS IS NOT DISTINCT FROM :Q_GOODS
          AND P.ID_STORAGE IS NOT DISTINCT FROM :Q_STORAGE
          AND P.DATE_DOC IS NOT DISTINCT FROM :Q_DATE
          AND P.ID_IN_INVOICES + 0 IS NOT DISTINCT FROM :Q_IN
          AND P.ID_OUT_INVOICES + 0 IS NOT DISTINCT FROM :Q_OUT
          AND IIF(P.DIFF_DNMR IS NULL OR P.DIFF_DNMR <= 0, 1, P.DIFF_DNMR) = :Q_DNMR
          AND P.DIFF = -:Q_DIFF
        ORDER BY P.ID + 0 INTO PAIR_ID DO
    BEGIN
      LOCKED = 1;
      BEGIN
        DELETE FROM GOODS_REG_CURR WHERE ID = :PAIR_ID;
        LOCKED = IIF(ROW_COUNT > 0, 0, 1);
        WHEN GDSCODE LOCK_CONFLICT, GDSCODE UPDATE_CONFLICT, GDSCODE DEADLOCK, GDSCODE LOCK_TIMEOUT DO
          LOCKED = 1;
        WHEN GDSCODE RANDOM DO
          IF (EXISTS (SELECT 1 FROM GOODS_REG_CURR WHERE ID = :PAIR_ID)) THEN
            EXCEPTION;
      END
      IF (LOCKED = 0) THEN LEAVE;
      PAIR_ID = NULL;
    END
  ELSE IF (CHECKDUBLICATES = 1) THEN
    FOR SELECT P.ID FROM GOODS_REG_CURR P
        WHERE P.ID > :QID AND P.DOC_STATUS = 1
          AND P.ID_IN_INVOICES_ROWS IS NULL
          AND P.ID_GOODS IS NOT DISTINCT FROM :Q_GOODS
          AND P.ID_STORAGE IS NOT DISTINCT FROM :Q_STORAGE
          AND P.DATE_DOC IS NOT DISTINCT FROM :Q_DATE
          AND P.ID_IN_INVOICES IS NOT DISTINCT FROM :Q_IN
          AND P.ID_OUT_INVOICES IS NOT DISTINCT FROM :Q_OUT
          AND IIF(P.DIFF_DNMR IS NULL OR P.DIFF_DNMR <= 0, 1, P.DIFF_DNMR) = :Q_DNMR
          AND P.DIFF = -:Q_DIFF
        ORDER BY P.ID INTO PAIR_ID DO
    BEGIN
      LOCKED = 1;
      BEGIN
        DELETE FROM GOODS_REG_CURR WHERE ID = :PAIR_ID;
        LOCKED = IIF(ROW_COUNT > 0, 0, 1);
        WHEN GDSCODE LOCK_CONFLICT, GDSCODE UPDATE_CONFLICT, GDSCODE DEADLOCK, GDSCODE LOCK_TIMEOUT DO
          LOCKED = 1;
        WHEN GDSCODE RANDOM DO
          IF (EXISTS (SELECT 1 FROM GOODS_REG_CURR WHERE ID = :PAIR_ID)) THEN
            EXCEPTION;
      END
      IF (LOCKED = 0) THEN LEAVE;
      PAIR_ID = NULL;
    END
  IF (PAIR_ID IS NOT NULL) THEN
    APPLIED = 2;
  ELSE
  BEGIN
    IF (Q_ROW IS NOT NULL) THEN
    BEGIN
      -- current register of the entry's denominator
      UPDATE IN_INVOICES_ROWS_REG SET BALANCE = BALANCE + :Q_DIFF, BALANCE_ISNOT0 = IIF(BALANCE + :Q_DIFF <> 0, 1, 0)
        WHERE ID_IN_INVOICES_ROWS = :Q_ROW AND BALANCE_DNMR = :Q_DNMR AND BALANCE IS NOT NULL;
      DONE = ROW_COUNT;
      IF (DONE > 0 OR CHECKEXISTS = 0 OR EXISTS (SELECT 1 FROM IN_INVOICES_ROWS WHERE ID = :Q_ROW)) THEN
      BEGIN
        -- Another denominator, or still missing: the current register row is
        -- locked before the batch's history is read, as the update above
        -- locks it, so that no other transaction changes the batch between
        -- the reads below and the writes made from them.
        RB = NULL;
        IF (DONE = 0) THEN
          SELECT BALANCE, BALANCE_DNMR FROM IN_INVOICES_ROWS_REG WHERE ID_IN_INVOICES_ROWS = :Q_ROW
            WITH LOCK INTO RB, RBD;
        -- history of the entry's date
        UPDATE IN_INVOICES_ROWS_REGHIST SET BALANCE = BALANCE + :Q_DIFF
          WHERE ID_IN_INVOICES_ROWS = :Q_ROW AND DATE_DOC = :Q_DATE AND BALANCE_DNMR = :Q_DNMR AND BALANCE IS NOT NULL;
        IF (ROW_COUNT = 0) THEN
        BEGIN
          B = NULL;
          SELECT BALANCE, BALANCE_DNMR FROM IN_INVOICES_ROWS_REGHIST
            WHERE ID_IN_INVOICES_ROWS = :Q_ROW AND DATE_DOC = :Q_DATE INTO B, BD;
          IF (B IS NOT NULL) THEN
          BEGIN
            SELECT RESULT, RESULT_DNMR FROM GET_RATIONAL_DIFF(:B, :BD, :Q_DIFF, :Q_DNMR) INTO B, BD;
            UPDATE IN_INVOICES_ROWS_REGHIST SET BALANCE = :B, BALANCE_DNMR = :BD
              WHERE ID_IN_INVOICES_ROWS = :Q_ROW AND DATE_DOC = :Q_DATE;
          END
          ELSE
          BEGIN
            SELECT FIRST 1 BALANCE, BALANCE_DNMR FROM IN_INVOICES_ROWS_REGHIST
              WHERE ID_IN_INVOICES_ROWS = :Q_ROW AND DATE_DOC < :Q_DATE
              ORDER BY DATE_DOC DESC INTO B, BD;
            SELECT RESULT, RESULT_DNMR FROM GET_RATIONAL_DIFF(:B, :BD, :Q_DIFF, :Q_DNMR) INTO B, BD;
            INSERT INTO IN_INVOICES_ROWS_REGHIST (ID_IN_INVOICES_ROWS, DATE_DOC, BALANCE, BALANCE_DNMR)
              VALUES (:Q_ROW, :Q_DATE, :B, :BD);
          END
        END
        -- later history
        FOR SELECT DATE_DOC, BALANCE, BALANCE_DNMR FROM IN_INVOICES_ROWS_REGHIST
            WHERE ID_IN_INVOICES_ROWS = :Q_ROW AND DATE_DOC > :Q_DATE INTO H_DATE, B, BD DO
        BEGIN
          SELECT RESULT, RESULT_DNMR FROM GET_RATIONAL_DIFF(:B, :BD, :Q_DIFF, :Q_DNMR) INTO B, BD;
          UPDATE IN_INVOICES_ROWS_REGHIST SET BALANCE = :B, BALANCE_DNMR = :BD
            WHERE ID_IN_INVOICES_ROWS = :Q_ROW AND DATE_DOC = :H_DATE;
        END
        -- current register of another denominator, or still missing
        IF (DONE = 0) THEN
        BEGIN
          B = RB;
          BD = RBD;
          IF (B IS NULL) THEN
          BEGIN
            SELECT RESULT, RESULT_DNMR FROM GET_RATIONAL_DIFF(0, 1, :Q_DIFF, :Q_DNMR) INTO B, BD;
            INSERT INTO IN_INVOICES_ROWS_REG (ID_IN_INVOICES_ROWS, ID_GOODS, ID_STORAGE, BALANCE, BALANCE_DNMR, BALANCE_ISNOT0)
              SELECT R.ID, R.ID_GOODS, H.ID_STORAGE, :B, :BD, IIF(:B <> 0, 1, 0)
                FROM IN_INVOICES_ROWS R JOIN IN_INVOICES H ON H.ID = R.ID_IN_INVOICES WHERE R.ID = :Q_ROW;
            IF (ROW_COUNT = 0) THEN
              INSERT INTO IN_INVOICES_ROWS_REG (ID_IN_INVOICES_ROWS, ID_GOODS, ID_STORAGE, BALANCE, BALANCE_DNMR, BALANCE_ISNOT0)
                VALUES (:Q_ROW, :Q_GOODS, :Q_STORAGE, :B, :BD, IIF(:B <> 0, 1, 0));
          END
          ELSE
          BEGIN
            SELECT RESULT, RESULT_DNMR FROM GET_RATIONAL_DIFF(:B, :BD, :Q_DIFF, :Q_DNMR) INTO B, BD;
            UPDATE IN_INVOICES_ROWS_REG SET BALANCE = :B, BALANCE_DNMR = :BD, BALANCE_ISNOT0 = IIF(:B <> 0, 1, 0)
              WHERE ID_IN_INVOICES_ROWS = :Q_ROW;
          END
        END
      END
    END
    IF (Q_GOODS IS NOT NULL AND (CHECKEXISTS = 0 OR EXISTS (SELECT 1 FROM GOODS WHERE ID = :Q_GOODS))) THEN
    BEGIN
      -- The storage's row takes the prices of the entry's storage, the
      -- all-storage row those of DB_VARS.GOODS_PRICES_ONLY_STORAGE (all
      -- storages when it is 0): both from one pass.
      SET_PRICES = IIF(CHECKREGISTRIES = 1 AND AUTO = 1 AND COALESCE(Q_STATUS, 0) <> 2, 1, 0);
      IF (SET_PRICES = 1) THEN
        SELECT PRICE_CURRENT, SHELF_LIFE_CURRENT, PRICE_IN_CURRENT,
               PRICE_CURRENT2, SHELF_LIFE_CURRENT2, PRICE_IN_CURRENT2
          FROM ZN_GOODS_REG_PRICES(:Q_GOODS, COALESCE(:Q_STORAGE, :ONLY_STORAGE), :ONLY_STORAGE)
          INTO P1, SL1, PIN1, P2, SL2, PIN2;
      EXECUTE PROCEDURE ZN_ADD_GOODS_REGISTRY_PRICED(Q_GOODS, Q_STORAGE, Q_DIFF, Q_DNMR, SET_PRICES, P1, SL1, PIN1);
      EXECUTE PROCEDURE ZN_ADD_GOODS_REGISTRY_PRICED(Q_GOODS, NULL, Q_DIFF, Q_DNMR, SET_PRICES, P2, SL2, PIN2);
    END
    APPLIED = 1;
  END
END^

SET TERM ; ^

UPDATE DB_VARS SET DB_VERSION = 620;

COMMIT;
