-- The till's batch choice looks batches up by sale price (exact, and within a
-- whole rouble) and by international name. Without indexes on them each of
-- these look-ups read every incoming row, or every goods item, of the shop.

CREATE INDEX IN_INVOICES_ROWS_PRICE_OUT ON IN_INVOICES_ROWS (PRICE_OUT);

CREATE INDEX GOODS_UPPER_MNN ON GOODS COMPUTED BY (UPPER(MNN));

-- Each batch joins its goods' attributes twice: the shop-wide row (no
-- storage) and its storage's row. With only the single-column foreign keys
-- the planner took the storage's and read every shop-wide row per batch.
CREATE INDEX GOODS_ATTRIBUTES_GOODS_STORAGE ON GOODS_ATTRIBUTES (ID_GOODS, ID_STORAGE);

UPDATE DB_VARS SET DB_VERSION = 575;

COMMIT;
