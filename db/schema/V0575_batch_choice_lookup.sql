-- The till's batch choice looks batches up by sale price (exact, and within a
-- whole rouble) and by international name. Without indexes on them each of
-- these look-ups read every incoming row, or every goods item, of the shop.

CREATE INDEX IN_INVOICES_ROWS_PRICE_OUT ON IN_INVOICES_ROWS (PRICE_OUT);

CREATE INDEX GOODS_UPPER_MNN ON GOODS COMPUTED BY (UPPER(MNN));

UPDATE DB_VARS SET DB_VERSION = 575;

COMMIT;
