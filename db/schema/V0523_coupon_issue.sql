-- Conditions under which the till issues a discount coupon of a type at the
-- end of a receipt: issuing switched on, the least receipt sum, the receipt's
-- document reason and storage (empty = any).

ALTER TABLE DISCOUNT_COUPON_TYPES ADD ISSUE_ENABLED TBOOL;
ALTER TABLE DISCOUNT_COUPON_TYPES ADD ISSUE_MIN_SUMMARY TMONEY_NULL;
ALTER TABLE DISCOUNT_COUPON_TYPES ADD ISSUE_ID_DOC_REASONS TID;
ALTER TABLE DISCOUNT_COUPON_TYPES ADD ISSUE_ID_STORAGE TID;

UPDATE DB_VARS SET DB_VERSION = 523;
