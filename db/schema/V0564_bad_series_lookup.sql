-- The import of a rejected-series list looks every series up by its text and
-- letter, and every letter by its number, before storing it. Without indexes
-- on them each look-up read all series of the letter (and all letters), and a
-- list of tens of thousands of series took a quarter of an hour.

CREATE INDEX BAD_SERIES_SERIA_LETTER ON BAD_SERIES (SERIA, ID_BAD_S_LETTERS);

CREATE INDEX BAD_S_LETTERS_NAME ON BAD_S_LETTERS (NAME);

UPDATE DB_VARS SET DB_VERSION = 564;

COMMIT;
