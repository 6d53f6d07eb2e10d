-- Card codes (barcodes) of organisations made by the database when
-- DB_VARS.ORGS_AUTO_CREATE_BARCODE is 1 and a row is stored without one: the
-- organisation's card code (CODE) when it has one, else an EAN-13 of the
-- in-store range "2" followed by the organisation's ID.

SET TERM ^ ;

-- EAN-13 of twelve digits: the digits followed by their check digit.
CREATE FUNCTION ZN_EAN13 (DIGITS12 VARCHAR(12)) RETURNS VARCHAR(13)
AS
DECLARE I INTEGER = 1;
DECLARE S INTEGER = 0;
BEGIN
  IF (DIGITS12 IS NULL OR CHAR_LENGTH(DIGITS12) <> 12) THEN RETURN NULL;
  WHILE (I <= 12) DO
  BEGIN
    S = S + CAST(SUBSTRING(DIGITS12 FROM I FOR 1) AS INTEGER) * IIF(MOD(I, 2) = 0, 3, 1);
    I = I + 1;
  END
  RETURN DIGITS12 || MOD(10 - MOD(S, 10), 10);
END^

CREATE TRIGGER ORGS_BIU_BARCODE FOR ORGS ACTIVE BEFORE INSERT OR UPDATE POSITION 4 AS
BEGIN
  IF (NULLIF(TRIM(NEW.BARCODE), '') IS NULL
      AND COALESCE((SELECT FIRST 1 ORGS_AUTO_CREATE_BARCODE FROM DB_VARS), 0) = 1) THEN
    NEW.BARCODE = COALESCE(NULLIF(TRIM(NEW.CODE), ''), ZN_EAN13('2' || LPAD(MOD(NEW.ID, 100000000000), 11, '0')));
END^

SET TERM ; ^

UPDATE DB_VARS SET DB_VERSION = 519;
