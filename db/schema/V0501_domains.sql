-- Domains and schema-wide objects shared by every later script.
--
-- Conventions of the whole schema:
--  * identifiers are 64-bit (TID); a before-insert trigger fills a null ID from
--    the table's sequence; where the chain rule applies the value is
--    next value * DB_VARS.CNT_STORAGES + DB_VARS.STID;
--  * quantities are a 64-bit numerator (TQUANTITY) with a 32-bit denominator
--    (TDNMR, null or <= 0 means 1); money is NUMERIC(18,4); flags are SMALLINT
--    0/1 without a check, since some flags carry other values;
--  * bookkeeping columns REGDT, ID_DB_USERS, SID, STID (and ID_GLOBAL with a
--    unique index) are kept by a before-insert-or-update trigger;
--  * a table's *_LOGS twin receives the old row with OLD_ID/NEW_ID after each
--    update and delete.

CREATE DOMAIN TID AS BIGINT;
CREATE DOMAIN TQUANTITY AS BIGINT;
CREATE DOMAIN TDNMR AS INTEGER;
CREATE DOMAIN TMONEY AS NUMERIC(18,4) DEFAULT 0;
CREATE DOMAIN TMONEY_NULL AS NUMERIC(18,4);
CREATE DOMAIN TBOOL AS SMALLINT DEFAULT 0;
CREATE DOMAIN TDBL AS DOUBLE PRECISION;
CREATE DOMAIN TMEMO AS BLOB SUB_TYPE TEXT;
CREATE DOMAIN TNN AS VARCHAR(30);
CREATE DOMAIN TNAME AS VARCHAR(300);
CREATE DOMAIN TNAME_NULL AS VARCHAR(300);
CREATE DOMAIN TNDS_NULL AS INTEGER;
CREATE DOMAIN TGUID_TEXT AS VARCHAR(40);
CREATE DOMAIN TREGDT AS TIMESTAMP DEFAULT CURRENT_TIMESTAMP;
CREATE DOMAIN TREGDT_NULL AS TIMESTAMP;

-- Keys of every *_LOGS table (the MDLP journals have their own).
CREATE SEQUENCE GEN_LOGS_ID;

-- Document numbers per document kind: 0 incoming invoice, 1 outgoing invoice,
-- 2 incoming payment, 3 outgoing payment, 4 no-number, 5 bill, 6 request,
-- 7 incoming contract, 8 outgoing contract, 9 invoice-factura, 10 waybill.
CREATE SEQUENCE GEN_DOCS_0;
CREATE SEQUENCE GEN_DOCS_1;
CREATE SEQUENCE GEN_DOCS_2;
CREATE SEQUENCE GEN_DOCS_3;
CREATE SEQUENCE GEN_DOCS_4;
CREATE SEQUENCE GEN_DOCS_5;
CREATE SEQUENCE GEN_DOCS_6;
CREATE SEQUENCE GEN_DOCS_7;
CREATE SEQUENCE GEN_DOCS_8;
CREATE SEQUENCE GEN_DOCS_9;
CREATE SEQUENCE GEN_DOCS_10;

-- Group codes of goods synonyms for rejected-series matching.
CREATE SEQUENCE GEN_GOODS_SYNONIMS_ID;

UPDATE DB_VARS SET DB_VERSION = 501;
