-- The MDLP journals name the sender and the receiver of every document by
-- their MDLP place or participant id; the journal windows look both up in
-- the organisations for each row. Indexes on the two id columns.

CREATE INDEX ORGS_MDLP_STORAGE_ID ON ORGS (MDLP_STORAGE_ID);

CREATE INDEX ORGS_MDLP_SYS_ID ON ORGS (MDLP_SYS_ID);

UPDATE DB_VARS SET DB_VERSION = 551;

COMMIT;
