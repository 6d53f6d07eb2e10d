-- The rights of marking begin with "МАРКИРОВКА:", as the marking windows
-- and the MDLP commands check them. The rules granted or denied under the
-- former key of the mark checks go over to the new one (a group that already
-- holds a rule under the new key keeps it).

UPDATE DB_POLICIES P SET P.NAME = 'МАРКИРОВКА:CHECKMARKS' || SUBSTRING(P.NAME FROM 19)
WHERE (UPPER(P.NAME) = 'MARKING:CHECKMARKS' OR UPPER(P.NAME) STARTING WITH 'MARKING:CHECKMARKS:')
  AND NOT EXISTS (SELECT 1 FROM DB_POLICIES Q WHERE Q.ID_DB_USERS_GROUPS = P.ID_DB_USERS_GROUPS
                  AND Q.NAME = 'МАРКИРОВКА:CHECKMARKS' || SUBSTRING(P.NAME FROM 19));

DELETE FROM DB_POLICIES P WHERE UPPER(P.NAME) = 'MARKING:CHECKMARKS' OR UPPER(P.NAME) STARTING WITH 'MARKING:CHECKMARKS:';

UPDATE DB_VARS SET DB_VERSION = 550;

COMMIT;
