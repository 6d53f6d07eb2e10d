-- The right to the settings window "Сервис → Установки" ("УСТАНОВКИ:ОКНО")
-- is no longer held by a group without a rule: a new group has no window
-- until the administrator gives it. The groups a shop has now keep what they
-- held: each group without a rule of its own on the key gets one that allows
-- it (a group that denied "УСТАНОВКИ" keeps that denial above it).

INSERT INTO DB_POLICIES (NAME, ID_DB_USERS_GROUPS, ENABLED)
SELECT 'УСТАНОВКИ:ОКНО', G.ID, 1 FROM DB_USERS_GROUPS G
WHERE COALESCE(G.ADMINS, 0) = 0
  AND NOT EXISTS (SELECT 1 FROM DB_POLICIES P WHERE P.ID_DB_USERS_GROUPS = G.ID AND UPPER(P.NAME) = 'УСТАНОВКИ:ОКНО');

UPDATE DB_VARS SET DB_VERSION = 626;

COMMIT;
