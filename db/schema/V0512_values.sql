-- Rounding and rational-quantity routines.  They compute exactly what the
-- program's own znRoundTo and TRational text do, so that SQL and program
-- agree on every value.  Rounding works in double precision throughout (no
-- cast to a 32-bit integer), so large amounts never overflow.

SET TERM ^ ;

-- Nearest integer of a double, a tie going to the even neighbour.
CREATE FUNCTION ZN_ROUND_HALF_EVEN (Y DOUBLE PRECISION) RETURNS DOUBLE PRECISION
AS
DECLARE F DOUBLE PRECISION;
DECLARE D DOUBLE PRECISION;
BEGIN
  IF (Y IS NULL) THEN RETURN NULL;
  F = FLOOR(Y);
  D = Y - F;
  IF (D > 0.5e0) THEN RETURN F + 1;
  IF (D < 0.5e0) THEN RETURN F;
  IF (F - 2e0 * FLOOR(F / 2e0) = 0) THEN RETURN F;
  RETURN F + 1;
END^

-- Rounds X to a multiple of 10^DIGITS (DIGITS -2: two decimals) by MODE:
-- -1 nearest with ties toward zero, 0 nearest with ties to even, 1 nearest with
-- ties away from zero, 2 toward zero, 100 the database default
-- (DB_VARS.DEFAULTROUNDPARAM); any other value rounds like 0.  A relative
-- tolerance of 5.48e-16 makes values that binary floating point cannot hold
-- exactly (1.005, 2.675) round as the decimal value they stand for.
CREATE FUNCTION ZNROUNDTO (X DOUBLE PRECISION, DIGITS INTEGER = 0, "MODE" INTEGER = 100)
RETURNS DOUBLE PRECISION
AS
DECLARE M INTEGER;
DECLARE P INTEGER;
DECLARE Y DOUBLE PRECISION;
DECLARE TOL DOUBLE PRECISION;
DECLARE R DOUBLE PRECISION;
DECLARE S DOUBLE PRECISION;
BEGIN
  IF (X IS NULL) THEN RETURN NULL;
  M = COALESCE("MODE", 100);
  IF (M = 100) THEN
    M = COALESCE((SELECT FIRST 1 DEFAULTROUNDPARAM FROM DB_VARS), 0);
  IF (M NOT IN (-1, 0, 1, 2)) THEN M = 0;
  P = -COALESCE(DIGITS, 0);
  IF (P >= 0) THEN Y = X * POWER(10e0, P);
  ELSE Y = X / POWER(10e0, -P);
  TOL = ABS(Y) * 5.481726184209375e-16;
  S = IIF(X < 0, -1e0, 1e0);
  IF (TOL >= 0.25e0) THEN
  BEGIN
    -- Far from zero the tolerance would reach whole units of the scaled value;
    -- there the value is rounded as it stands.
    Y = ABS(Y);
    IF (Y = FLOOR(Y)) THEN R = Y;
    ELSE IF (M = 0) THEN R = ZN_ROUND_HALF_EVEN(Y);
    ELSE IF (M = -1) THEN R = CEILING(Y - 0.5e0);
    ELSE IF (M = 1) THEN R = FLOOR(Y + 0.5e0);
    ELSE R = FLOOR(Y);
    R = S * R;
  END
  ELSE IF (M = 0) THEN
  BEGIN
    R = ZN_ROUND_HALF_EVEN(Y - TOL);
    IF (R - 2e0 * FLOOR(R / 2e0) <> 0) THEN R = ZN_ROUND_HALF_EVEN(Y + TOL);
  END
  ELSE IF (M = -1) THEN R = S * ZN_ROUND_HALF_EVEN(ABS(Y) - TOL);
  ELSE IF (M = 1) THEN R = S * ZN_ROUND_HALF_EVEN(ABS(Y) + TOL);
  ELSE R = S * ZN_ROUND_HALF_EVEN(ABS(Y) + TOL - 0.5e0);
  IF (R = 0) THEN R = 0;
  IF (P >= 0) THEN RETURN R / POWER(10e0, P);
  RETURN R * POWER(10e0, -P);
END^

-- Greatest common divisor of two non-negative 64-bit integers (0 when both are 0).
CREATE FUNCTION ZN_GCD (A BIGINT, B BIGINT) RETURNS BIGINT
AS
DECLARE T BIGINT;
BEGIN
  A = ABS(COALESCE(A, 0));
  B = ABS(COALESCE(B, 0));
  WHILE (B <> 0) DO
  BEGIN
    T = MOD(A, B);
    A = B;
    B = T;
  END
  RETURN A;
END^

-- A quantity as text: '' (or '0') for zero, the whole number, a decimal
-- fraction for a power-of-ten denominator when POW10ASDECIMAL = 1, else
-- "R/D" or "I (R/D)".  5/3 gives '1 (2/3)', 123/10000 '0.0123', -15/10 '-1.5'.
CREATE FUNCTION GET_RATIONAL_NORM_STRING (QUANTITY BIGINT, DNMR INTEGER,
  ZEROASEMPTY SMALLINT = 1, POW10ASDECIMAL SMALLINT = 1)
RETURNS VARCHAR(100)
AS
DECLARE D BIGINT;
DECLARE I BIGINT;
DECLARE R BIGINT;
BEGIN
  IF (QUANTITY IS NULL OR QUANTITY = 0) THEN
    RETURN IIF(COALESCE(ZEROASEMPTY, 1) = 1, CAST('' AS VARCHAR(1)), CAST('0' AS VARCHAR(1)));
  D = IIF(DNMR IS NULL OR DNMR <= 0, 1, DNMR);
  I = QUANTITY / D;
  R = MOD(QUANTITY, D);
  IF (R = 0) THEN RETURN CAST(I AS VARCHAR(30));
  IF (COALESCE(POW10ASDECIMAL, 1) = 1 AND CAST(D AS VARCHAR(20)) SIMILAR TO '10*') THEN
    RETURN IIF(QUANTITY < 0, CAST('-' AS VARCHAR(1)), CAST('' AS VARCHAR(1))) || ABS(I) || '.' ||
      LPAD(CAST(ABS(R) AS VARCHAR(20)), CHAR_LENGTH(CAST(D AS VARCHAR(20))) - 1, '0');
  IF (I = 0) THEN RETURN R || '/' || D;
  RETURN I || ' (' || ABS(R) || '/' || D || ')';
END^

-- A quantity as a double, rounded to 10^DIGITS (callers pass -6).
CREATE FUNCTION GET_RATIONAL_DBL (QUANTITY BIGINT, DNMR INTEGER, DIGITS INTEGER = -6)
RETURNS DOUBLE PRECISION
AS
BEGIN
  IF (QUANTITY IS NULL) THEN RETURN NULL;
  RETURN ZNROUNDTO(CAST(QUANTITY AS DOUBLE PRECISION) / IIF(DNMR IS NULL OR DNMR <= 0, 1, DNMR),
    COALESCE(DIGITS, -6), 0);
END^

-- The rational sum A + B (a negative B subtracts).  Null numerators count as
-- 0, null or non-positive denominators as 1.  Equal denominators are kept as
-- they are; otherwise the sum is taken over the least common denominator and
-- reduced.
CREATE PROCEDURE GET_RATIONAL_DIFF (A BIGINT, A_DNMR INTEGER, B BIGINT, B_DNMR INTEGER)
RETURNS (RESULT BIGINT, RESULT_DNMR INTEGER)
AS
DECLARE DA BIGINT;
DECLARE DB BIGINT;
DECLARE L BIGINT;
DECLARE G BIGINT;
BEGIN
  A = COALESCE(A, 0);
  B = COALESCE(B, 0);
  DA = IIF(A_DNMR IS NULL OR A_DNMR <= 0, 1, A_DNMR);
  DB = IIF(B_DNMR IS NULL OR B_DNMR <= 0, 1, B_DNMR);
  IF (DA = DB) THEN
  BEGIN
    RESULT = A + B;
    RESULT_DNMR = DA;
  END
  ELSE
  BEGIN
    L = DA / ZN_GCD(DA, DB) * DB;
    RESULT = A * (L / DA) + B * (L / DB);
    G = ZN_GCD(RESULT, L);
    IF (G > 1) THEN
    BEGIN
      RESULT = RESULT / G;
      L = L / G;
    END
    RESULT_DNMR = L;
  END
  SUSPEND;
END^

-- SOURCE as a fraction with |SCALE| decimal places (SCALE -6: millionths),
-- reduced; a null SOURCE is 0.
CREATE PROCEDURE GET_RATIONAL (SOURCE DOUBLE PRECISION, SCALE INTEGER = -6)
RETURNS (RESULT BIGINT, RESULT_DNMR INTEGER)
AS
DECLARE D BIGINT;
DECLARE G BIGINT;
BEGIN
  D = CAST(POWER(10e0, ABS(COALESCE(SCALE, -6))) AS BIGINT);
  RESULT = CAST(ZNROUNDTO(COALESCE(SOURCE, 0) * D, 0, 0) AS BIGINT);
  G = ZN_GCD(RESULT, D);
  IF (G > 1) THEN
  BEGIN
    RESULT = RESULT / G;
    D = D / G;
  END
  RESULT_DNMR = D;
  SUSPEND;
END^

-- SOURCE (as GET_RATIONAL reads it) plus DIFF/DIFF_DNMR.
CREATE PROCEDURE GET_RATIONAL_DIFF1 (SOURCE DOUBLE PRECISION, DIFF BIGINT, DIFF_DNMR INTEGER,
  SCALE INTEGER = -6)
RETURNS (RESULT BIGINT, RESULT_DNMR INTEGER)
AS
DECLARE S BIGINT;
DECLARE SD INTEGER;
BEGIN
  SELECT RESULT, RESULT_DNMR FROM GET_RATIONAL(:SOURCE, :SCALE) INTO S, SD;
  SELECT RESULT, RESULT_DNMR FROM GET_RATIONAL_DIFF(:S, :SD, :DIFF, :DIFF_DNMR)
    INTO RESULT, RESULT_DNMR;
  SUSPEND;
END^

SET TERM ; ^

UPDATE DB_VARS SET DB_VERSION = 512;
