-- A contract goods line that names no goods (only a producer or a barcode)
-- keeps a null goods column: the price lookup asks "id_goods is null" for
-- such lines. Earlier editors wrote 0 there; those lines become null.

UPDATE IN_ORGS_SPEC SET ID_GOODS = NULL WHERE ID_GOODS = 0;

UPDATE OUT_ORGS_SPEC SET ID_GOODS = NULL WHERE ID_GOODS = 0;

UPDATE DB_VARS SET DB_VERSION = 561;

COMMIT;
