execute block(P_ID_STORAGE TID = :P_ID_STORAGE,P_BARCODE type of column cards.barcode = :P_BARCODE,P_ID_GOODS_BARCODE TID = :P_ID_GOODS_BARCODE,P_GOODS_BARCODE type of column cards.barcode = :P_GOODS_BARCODE)
returns (
  THQUANTITY TQUANTITY,
  THQUANTITY_DNMR TDNMR,
  THQUANTITY_STRING varchar(50),
  THQUANTITY_PACK integer,
  ID type of column in_invoices_rows.id,
  ID_IN_INVOICES type of column in_invoices_rows.id_in_invoices,
  ID_CARDS type of column in_invoices_rows.id_cards,
  ID_GOODS type of column in_invoices_rows.id_goods,
  QUANTITY type of column in_invoices_rows.quantity,
  QUANTITY_DNMR type of column in_invoices_rows.quantity_dnmr,
  QUANTITY_STRING varchar(50),
  PLACE_CAP type of column in_invoices_rows.place_cap,
  PLACE_CAP1 type of column in_invoices_rows.place_cap1,
  PRICE type of column in_invoices_rows.price,
  PRICE_DNMR TMONEY_NULL,
  PRICE_OUT type of column in_invoices_rows.price_out,
  NDS type of column in_invoices_rows.nds,
  NDS_OUT type of column in_invoices_rows.nds_out,
  COMMENTS varchar(300),
  ID_II type of column in_invoices.id,
  NUMBER_DOC_ORGS_II type of column in_invoices.number_doc_orgs,
  NUMBER_FACT_ORGS type of column in_invoices.number_fact_orgs,
  ID_STORAGE_II type of column in_invoices.id_storage,
  ID_DOC_REASONS_II type of column in_invoices.id_doc_reasons,
  ID_ORGS_II type of column in_invoices.id_orgs,
  ID_ORGS_CONSIGNOR_II type of column in_invoices.id_orgs_consignor,
  ID_ORGS_SOURCE_OF_FINANCE_II type of column in_invoices.id_orgs_source_of_finance,
  ID_ORGS_AGENT_II type of column in_invoices.id_orgs_agent,
  ID_IN_ORGS_CONTRACTS_II type of column in_invoices.id_in_orgs_contracts,
  NUMBER_DOC_II type of column in_invoices.number_doc,
  DATE_DOC_II type of column in_invoices.date_doc,
  DATE_DOC_ORGS_II type of column in_invoices.date_doc_orgs,
  DATE_FACT_ORGS_II type of column in_invoices.date_fact_orgs,
  PAY_DEADLINE_II type of column in_invoices.pay_deadline,
  DATE_SHIPPING_II type of column in_invoices.date_shipping,
  INFO_ORG_II type of column in_invoices.info_org,
  INFO_STORAGE_II type of column in_invoices.info_storage,
  INFO_REASON_II type of column in_invoices.info_reason,
  INFO_PREQ_II type of column in_invoices.info_preq,
  DOC_STATUS_II type of column in_invoices.doc_status,
  ID_IN_INVOICES_ROWS_CARDS type of column cards.id_in_invoices_rows,
  PRICE_FIRST_CARDS type of column cards.price_first,
  PRICE_REGISTRY_CARDS type of column cards.price_registry,
  ID_PRODUCERS_CARDS type of column cards.id_producers,
  ID_CERTIFIERS_CARDS type of column cards.id_certifiers,
  ID_CERTIFIERS_ANALIZE_CARDS type of column cards.id_certifiers_analize,
  PRICE_CARDS type of column cards.price,
  ID_ORGS_CARDS type of column cards.id_orgs,
  ID_DOC_REASONS_CARDS type of column cards.id_doc_reasons,
  ID_STORAGE_CARDS type of column cards.id_storage,
  CERTIFICATE_CARDS type of column cards.certificate,
  ANALIZE_CARDS type of column cards.analize,
  DATE_CERTIFICATE_CARDS type of column cards.date_certificate,
  DATE_ANALIZE_CARDS type of column cards.date_analize,
  CUSTOMS_DECLARATION_CARDS type of column cards.customs_declaration,
  DATE_PASSPORT_CARDS type of column cards.date_passport,
  PASSPORT_CARDS type of column cards.passport,
  GRADE_CARDS type of column cards.grade,
  ARTICLE_CARD_CARDS type of column cards.article_card,
  REG_NUMBER_CARDS type of column cards.reg_number,
  ACTION_LAB_CARDS type of column cards.action_lab,
  SHELF_LIFE_CARDS type of column cards.shelf_life,
  SHELF_LIFE_CERTIFICATE type of column cards.shelf_life_certificate,
  DATE_DOC_CARDS type of column cards.date_doc,
  NUMBER_DOC_CARDS type of column cards.number_doc,
  DATE_PRODUCER_OUT_CARDS type of column cards.date_producer_out,
  GTIN_CARDS type of column cards.gtin,
  GOST_CARDS type of column cards.gost,
  SERIA_CARDS type of column cards.seria,
  NAME_ORIGINAL type of column cards.name_original,
  NAME_PRODUCER_ORIGINAL_CARDS type of column cards.name_producer_original,
  NAME_CERTIFIER_ORIGINAL_CARDS type of column cards.name_certifier_original,
  NAME_ANALIZER_ORIGINAL_CARDS type of column cards.name_analizer_original,
  NAME_COUNTRY_ORIGINAL_CARDS type of column cards.name_country_original,
  NDS_CARDS type of column cards.nds,
  BARCODE_CARDS type of column cards.barcode,
  ISMARKING_CARDS smallint,
  INDIVIDUAL_ORDER_CARDS type of column cards.individual_order,
  PRICE_RP numeric(15,4),
  NAME_RP varchar(300),
  FOR_RP varchar(1000),
  NAME_PRODUCER_RP varchar(300),
  NAME_PRODUCER_COUNTRY_RP varchar(150),
  NAME_OWNER_RP varchar(300),
  NAME_OWNER_COUNTRY_RP varchar(150),
  NAME_PACKER_RP varchar(300),
  NAME_PACKER_COUNTRY_RP varchar(150),
  NAME_ISSUING_CONTROL_RP varchar(300),
  NAME_ISSUING_CONTROL_COUNTRY_RP varchar(150),
  MNN_RP varchar(100),
  ID_RP TID,
  PLACE_CAP_RP integer,
  CODE_RP varchar(30),
  REG_DATE_RP date,
  INPUT_DATE_RP date,
  ISPRIMARY_PACK_RP smallint,
  NAME_SOURCE_RP varchar(100),
  REG_NUMBER_RP varchar(100),
  ORDER_NUMBER_RP varchar(100),
  DATE_START_RP date,
  DATE_END_RP date,
  BALANCE TQUANTITY,
  BALANCE_DNMR TDNMR,
  BALANCE_STRING varchar(50),
  ID_IIR_SUP type of column in_invoices_rows.id,
  ID_IN_INVOICES_IIR_SUP type of column in_invoices_rows.id_in_invoices,
  ID_CARDS_IIR_SUP type of column in_invoices_rows.id_cards,
  ID_GOODS_IIR_SUP type of column in_invoices_rows.id_goods,
  QUANTITY_IIR_SUP type of column in_invoices_rows.quantity,
  QUANTITY_DNMR_IIR_SUP type of column in_invoices_rows.quantity_dnmr,
  QUANTITY_STRING_IIR_SUP varchar(50),
  PRICE_IIR_SUP type of column in_invoices_rows.price,
  PRICE_OUT_IIR_SUP type of column in_invoices_rows.price_out,
  PLACE_CAP_IIR_SUP type of column in_invoices_rows.place_cap,
  PLACE_CAP1_IIR_SUP type of column in_invoices_rows.place_cap1,
  NDS_IIR_SUP type of column in_invoices_rows.nds,
  NDS_OUT_IIR_SUP type of column in_invoices_rows.nds_out,
  COMMENTS_IIR_SUP varchar(300),
  ID_II_SUP type of column in_invoices.id,
  NUMBER_DOC_ORGS_II_SUP type of column in_invoices.number_doc_orgs,
  NUMBER_FACT_ORGS_II_SUP type of column in_invoices.number_fact_orgs,
  ID_STORAGE_II_SUP type of column in_invoices.id_storage,
  ID_DOC_REASONS_II_SUP type of column in_invoices.id_doc_reasons,
  ID_ORGS_II_SUP type of column in_invoices.id_orgs,
  ID_ORGS_CONSIGNOR_II_SUP type of column in_invoices.id_orgs_consignor,
  ID_ORGS_SOURCE_FINANCE_II_SUP type of column in_invoices.id_orgs_source_of_finance,
  ID_ORGS_AGENT_II_SUP type of column in_invoices.id_orgs_agent,
  ID_IN_ORGS_CONTRACTS_II_SUP type of column in_invoices.id_in_orgs_contracts,
  NUMBER_DOC_II_SUP type of column in_invoices.number_doc,
  DATE_DOC_II_SUP type of column in_invoices.date_doc,
  DATE_DOC_ORGS_II_SUP type of column in_invoices.date_doc_orgs,
  DATE_FACT_ORGS_II_SUP type of column in_invoices.date_fact_orgs,
  PAY_DEADLINE_II_SUP type of column in_invoices.pay_deadline,
  DATE_SHIPPING_II_SUP type of column in_invoices.date_shipping,
  INFO_ORG_II_SUP type of column in_invoices.info_org,
  INFO_STORAGE_II_SUP type of column in_invoices.info_storage,
  INFO_REASON_II_SUP type of column in_invoices.info_reason,
  INFO_PREQ_II_SUP type of column in_invoices.info_preq,
  DOC_STATUS_II_SUP type of column in_invoices.doc_status,
  INFO_GOODS type of column goods.info,
  ARTICLE_GOODS type of column goods.article,
  ID_PRODUCERS_GOODS type of column goods.id_producers,
  UNITS_GOODS type of column goods.units,
  MAXPERCENT_GOODS type of column goods.maxpercent,
  DNMR_GOODS type of column goods.dnmr,
  PLACE_CAP_GOODS type of column goods.place_cap,
  PLACE_CAP1_GOODS type of column goods.place_cap1,
  MAX_DISCOUNT_GOODS type of column goods.maxdiscount,
  VCODE_GOODS type of column goods.vcode,
  CODE_GOODS type of column goods.code,
  EXCISE_GOODS type of column goods.excise,
  ALCOHOL_GOODS type of column goods.alcohol,
  LITRES_GOODS type of column goods.litres,
  CODE_FLOAT_GOODS type of column goods.code_float,
  NAME_GOODS type of column goods.name,
  NAME_ENGLISH_GOODS type of column goods.name_english,
  NDS_GOODS type of column goods.nds,
  ISLIVENEED_GOODS smallint,
  ISRECEPTED_GOODS smallint,
  ISPRIL_GOODS smallint,
  ISPROTOCOL_GOODS smallint,
  FORMPOS_GOODS type of column goods.formpos,
  MNN_GOODS type of column goods.mnn,
  ISDISABLED_GOODS smallint,
  OKDP_GOODS type of column goods.okdp,
  BARCODE_GOODS type of column goods.barcode,
  ISFLOATBARCOD_GOODS smallint,
  ISPARTIAL_DISCOUNT_GOODS smallint,
  ISWITHOUTBARCODE_GOODS smallint,
  NAME_SMALL_GOODS type of column goods.name_small,
  ISNARCOTIC_GOODS smallint,
  BOX_TYPE_GOODS type of column goods.box_type,
  TAG1162_GOODS type of column goods.tag1162,
  ISNEEDRECEPT_GOODS smallint,
  ISPRECURSOR_GOODS smallint,
  ID_GA type of column goods_attributes.id,
  ID_STORAGE_GA type of column goods_attributes.id_storage,
  MIN_QUANTITY_GA type of column goods_attributes.min_quantity,
  MIN_PRICE_GA type of column goods_attributes.min_price,
  MAX_PRICE_GA type of column goods_attributes.max_price,
  BOX_GA type of column goods_attributes.box,
  MIN_LOT_GA type of column goods_attributes.min_lot,
  MIN_LOT_START_GA type of column goods_attributes.min_lot_start,
  ISREQUIRED_GA type of column goods_attributes.isrequired,
  ID_GA_ALL type of column goods_attributes.id,
  ID_STORAGE_GA_ALL type of column goods_attributes.id_storage,
  MIN_QUANTITY_GA_ALL type of column goods_attributes.min_quantity,
  MIN_PRICE_GA_ALL type of column goods_attributes.min_price,
  MAX_PRICE_GA_ALL type of column goods_attributes.max_price,
  BOX_GA_ALL type of column goods_attributes.box,
  MIN_LOT_GA_ALL type of column goods_attributes.min_lot,
  MIN_LOT_START_GA_ALL type of column goods_attributes.min_lot_start,
  ISREQUIRED_GA_ALL type of column goods_attributes.isrequired,
  BOX_TEXT varchar(50),
  ID_PRODUCERS type of column producers.id,
  ID_COUNTRIES_PRODUCERS type of column producers.id_countries,
  INN_PRODUCERS type of column producers.inn,
  KPP_PRODUCERS type of column producers.kpp,
  ID_PARENT_PRODUCERS type of column producers.id_parent,
  NAME_PRODUCERS type of column producers.name,
  ADDRESS_PRODUCERS type of column producers.address,
  ISPARENT_PRODUCERS type of column producers.isparent,
  NAME_COUNTRIES type of column countries.name,
  NAME_ORGS type of column orgs.name,
  NAME_ORGS_SUP type of column orgs.name,
  NAME_STORAGE_SUP type of column orgs.name,
  NAME_SOURCE_OF_FINANCE type of column orgs.name,
  NAME_SOURCE_OF_FINANCE_SUP type of column orgs.name,
  NAME_DOC_REASONS type of column doc_reasons.name,
  CODE_DOC_REASONS type of column doc_reasons.code,
  NAME_DOC_REASONS_SUP type of column doc_reasons.name,
  CODE_DOC_REASONS_SUP type of column doc_reasons.code,
  FIRST_NACEN_TYPE smallint,
  FIRST_PERC_FORMULA_GNVLS smallint,
  NAME_STORAGE type of column orgs.name,
  CODE_STORAGE type of column orgs.code,
  CODE1_STORAGE type of column orgs.code1,
  IS_WHOLESALE_STORAGE smallint,
  ID_PARENT_ORG_STORAGE type of column orgs.id_parent_org,
  ID_BS type of column bad_series.id,
  ID_CBS type of column cards_bs.id,
  TYPE_BS type of column cards_bs.bs_type,
  TYPENAME_BS type of column cards_bs.bs_typename,
  SERIA_BS type of column bad_series.seria,
  NAME_BS type of column bad_series.name,
  NAME_PRODUCERS_BS type of column bad_series.name_producers,
  NAME_BSL type of column bad_s_letters.name,
  PARAM_bs type of column bad_series.param,
  DATE_DOC_BSL type of column bad_s_letters.date_doc,
  DATE_REG_BSL type of column bad_s_letters.date_reg,
  DESCR_BSL type of column bad_s_letters.descr,
  BADTYPE smallint,
  BLOCKISENABLED smallint,
  ORDER_FIELD integer,
  ID_PARENT_ANALOGUE TID,
  FOUND_SPEC smallint,
  ISANALOGUE smallint)
as
declare variable ID_PARENT TID;
declare variable ID_GOODS_GROUPS TID;
declare variable K_1 TID;
declare variable K_2 TID;
declare variable K_3 TID;
declare variable K_4 TID;
declare variable K_5 TID;
declare variable K_6 TID;
declare variable K_7 TID;
declare variable K_8 TID;
declare variable K_9 TID;
declare variable REG_ON smallint;
begin
  THQUANTITY = null;
  THQUANTITY_DNMR = null;
  THQUANTITY_STRING = null;
  THQUANTITY_PACK = null;
  ID_PARENT = null;
  REG_ON = 0;
  select first 1 iif(coalesce(REGISTRYPRICESALGORITHM, 0) between 1 and 4, 1, 0) from DB_VARS into :REG_ON;
  PRICE_RP = 0; NAME_RP = null; FOR_RP = null; NAME_PRODUCER_RP = null; NAME_PRODUCER_COUNTRY_RP = null; NAME_OWNER_RP = null; NAME_OWNER_COUNTRY_RP = null; NAME_PACKER_RP = null; NAME_PACKER_COUNTRY_RP = null; NAME_ISSUING_CONTROL_RP = null; NAME_ISSUING_CONTROL_COUNTRY_RP = null; MNN_RP = null; ID_RP = null; PLACE_CAP_RP = null; CODE_RP = null; REG_DATE_RP = null; INPUT_DATE_RP = null; ISPRIMARY_PACK_RP = null; NAME_SOURCE_RP = null; REG_NUMBER_RP = null; ORDER_NUMBER_RP = null; DATE_START_RP = null; DATE_END_RP = null;
  for select
    iir.id,
    iir.id_in_invoices,
    iir.id_cards,
    iir.id_goods,
    iir.quantity,
    iir.quantity_dnmr,
    iif(coalesce(iir.quantity, 0) = 0, '', iif(mod(iir.quantity, iif(iir.quantity_dnmr > 0, iir.quantity_dnmr, 1)) = 0, cast(iir.quantity / iif(iir.quantity_dnmr > 0, iir.quantity_dnmr, 1) as varchar(30)), get_rational_norm_string(iir.quantity,iir.quantity_dnmr,1,1))),
    iir.place_cap,
    iir.place_cap1,
    iir.price,
    iir.price_out/coalesce(nullif(goods.dnmr,0),1),
    iir.price_out,
    iir.nds,
    iir.nds_out,
    iir.comments,
    ii.id,
    ii.number_doc_orgs,
    ii.number_fact_orgs,
    ii.id_storage,
    ii.id_doc_reasons,
    ii.id_orgs,
    ii.id_orgs_consignor,
    ii.id_orgs_source_of_finance,
    ii.id_orgs_agent,
    ii.id_in_orgs_contracts,
    ii.number_doc,
    ii.date_doc,
    ii.date_doc_orgs,
    ii.date_fact_orgs,
    ii.pay_deadline,
    ii.date_shipping,
    ii.info_org,
    ii.info_storage,
    ii.info_reason,
    ii.info_preq,
    ii.doc_status,
    cards.id_in_invoices_rows,
    cards.price_first,
    cards.price_registry,
    cards.id_producers,
    cards.id_certifiers,
    cards.id_certifiers_analize,
    cards.price,
    cards.id_orgs,
    cards.id_doc_reasons,
    cards.id_storage,
    cards.certificate,
    cards.analize,
    cards.date_certificate,
    cards.date_analize,
    cards.customs_declaration,
    cards.date_passport,
    cards.passport,
    cards.grade,
    cards.article_card,
    cards.reg_number,
    cards.action_lab,
    cards.shelf_life,
    cards.shelf_life_certificate,
    cards.date_doc,
    cards.number_doc,
    cards.date_producer_out,
    cards.gtin,
    cards.gost,
    cards.seria,
    cards.name_original,
    cards.name_producer_original,
    cards.name_certifier_original,
    cards.name_analizer_original,
    cards.name_country_original,
    cards.nds,
    cards.barcode,
    cards.ismarking,
    cards.individual_order,
    bal.balance,
    bal.balance_dnmr,
    iif(coalesce(bal.balance, 0) = 0, '', iif(mod(bal.balance, iif(bal.balance_dnmr > 0, bal.balance_dnmr, 1)) = 0, cast(bal.balance / iif(bal.balance_dnmr > 0, bal.balance_dnmr, 1) as varchar(30)), get_rational_norm_string(bal.balance,bal.balance_dnmr,1,1))),
    iir.id,
    iir.id_in_invoices,
    iir.id_cards,
    iir.id_goods,
    iir.quantity,
    iir.quantity_dnmr,
    iif(coalesce(iir.quantity, 0) = 0, '', iif(mod(iir.quantity, iif(iir.quantity_dnmr > 0, iir.quantity_dnmr, 1)) = 0, cast(iir.quantity / iif(iir.quantity_dnmr > 0, iir.quantity_dnmr, 1) as varchar(30)), get_rational_norm_string(iir.quantity,iir.quantity_dnmr,1,1))),
    iir.price,
    iir.price_out,
    iir.place_cap,
    iir.place_cap1,
    iir.nds,
    iir.nds_out,
    iir.comments,
    ii.id,
    ii.number_doc_orgs,
    ii.number_fact_orgs,
    ii.id_storage,
    ii.id_doc_reasons,
    ii.id_orgs,
    ii.id_orgs_consignor,
    ii.id_orgs_source_of_finance,
    ii.id_orgs_agent,
    ii.id_in_orgs_contracts,
    ii.number_doc,
    ii.date_doc,
    ii.date_doc_orgs,
    ii.date_fact_orgs,
    ii.pay_deadline,
    ii.date_shipping,
    ii.info_org,
    ii.info_storage,
    ii.info_reason,
    ii.info_preq,
    ii.doc_status,
    goods.info,
    goods.article,
    goods.id_producers,
    goods.units,
    goods.maxpercent,
    goods.dnmr,
    goods.place_cap,
    goods.place_cap1,
    goods.maxdiscount,
    goods.vcode,
    goods.code,
    goods.excise,
    goods.alcohol,
    goods.litres,
    goods.code_float,
    goods.name,
    goods.name_english,
    goods.nds,
    goods.isliveneed,
    goods.isrecepted,
    goods.ispril,
    goods.isprotocol,
    goods.formpos,
    goods.mnn,
    goods.isdisabled,
    goods.okdp,
    goods.barcode,
    goods.isfloatbarcode,
    goods.ispartial_discount,
    goods.iswithoutbarcode,
    goods.name_small,
    goods.isnarcotic,
    goods.box_type,
    goods.tag1162,
    goods.isneedrecept,
    goods.isprecursor,
    ga.id,
    ga.id_storage,
    ga.min_quantity,
    ga.min_price,
    ga.max_price,
    ga.box,
    ga.min_lot,
    ga.min_lot_start,
    ga.isrequired,
    ga_all.id,
    ga_all.id_storage,
    ga_all.min_quantity,
    ga_all.min_price,
    ga_all.max_price,
    ga_all.box,
    ga_all.min_lot,
    ga_all.min_lot_start,
    ga_all.isrequired,
    coalesce(ga.box,'')||'/'||coalesce(ga_all.box,''),
    bs.id,
    cbs.id,
    cbs.bs_type,
    cbs.bs_typename,
    bs.seria,
    bs.name,
    bs.name_producers,
    bsl.name,
    bs.param,
    bsl.date_doc,
    bsl.date_reg,
    bsl.descr,
    0,
    (select IsEnabled from in_invoices_rows_block where id = iir.id)
  from (select r.id from cards c join in_invoices_rows r on r.id_cards = c.id where c.barcode = :P_BARCODE
    union select r.id from cards c join in_invoices_rows r on r.id_cards = c.id where c.GTIN = :P_BARCODE
    union select r.id from goods g join in_invoices_rows r on r.id_goods = g.id where g.barcode = :P_BARCODE
    union select r.id from in_invoices_rows r where r.id_goods = :P_ID_GOODS_BARCODE
    union select r.id from goods g join in_invoices_rows r on r.id_goods = g.id where g.barcode = :P_GOODS_BARCODE) cand
  join in_invoices_rows iir on iir.id = cand.id
  join in_invoices_rows_reg bal on bal.id_in_invoices_rows = iir.id and bal.balance_isnot0 = 1
  join in_invoices ii on iir.id_in_invoices = ii.id
  join goods on iir.id_goods = goods.id
  left join cards on iir.id_cards = cards.id
  left join goods_attributes ga_all on iir.id_goods = ga_all.id_goods and ga_all.id_storage is null
  left join goods_attributes ga on iir.id_goods = ga.id_goods and ii.id_storage = ga.id_storage
  left join cards_bs cbs on cbs.id_cards = cards.id
  left join bad_series bs on bs.id = cbs.id_bad_series
  left join bad_s_letters bsl on bsl.id = bs.id_bad_s_letters
  where 1=1
   and ii.id_storage = :P_ID_STORAGE
  for update
  into :ID,:ID_IN_INVOICES,:ID_CARDS,:ID_GOODS,:QUANTITY,:QUANTITY_DNMR,:QUANTITY_STRING,:PLACE_CAP,:PLACE_CAP1,:PRICE,:PRICE_DNMR,:PRICE_OUT,:NDS,:NDS_OUT,:COMMENTS,:ID_II,:NUMBER_DOC_ORGS_II,:NUMBER_FACT_ORGS,:ID_STORAGE_II,:ID_DOC_REASONS_II,:ID_ORGS_II,:ID_ORGS_CONSIGNOR_II,:ID_ORGS_SOURCE_OF_FINANCE_II,:ID_ORGS_AGENT_II,:ID_IN_ORGS_CONTRACTS_II,:NUMBER_DOC_II,:DATE_DOC_II,:DATE_DOC_ORGS_II,:DATE_FACT_ORGS_II,:PAY_DEADLINE_II,:DATE_SHIPPING_II,:INFO_ORG_II,:INFO_STORAGE_II,:INFO_REASON_II,:INFO_PREQ_II,:DOC_STATUS_II,:ID_IN_INVOICES_ROWS_CARDS,:PRICE_FIRST_CARDS,:PRICE_REGISTRY_CARDS,:ID_PRODUCERS_CARDS,:ID_CERTIFIERS_CARDS,:ID_CERTIFIERS_ANALIZE_CARDS,:PRICE_CARDS,:ID_ORGS_CARDS,:ID_DOC_REASONS_CARDS,:ID_STORAGE_CARDS,:CERTIFICATE_CARDS,:ANALIZE_CARDS,:DATE_CERTIFICATE_CARDS,:DATE_ANALIZE_CARDS,:CUSTOMS_DECLARATION_CARDS,:DATE_PASSPORT_CARDS,:PASSPORT_CARDS,:GRADE_CARDS,:ARTICLE_CARD_CARDS,:REG_NUMBER_CARDS,:ACTION_LAB_CARDS,:SHELF_LIFE_CARDS,:SHELF_LIFE_CERTIFICATE,:DATE_DOC_CARDS,:NUMBER_DOC_CARDS,:DATE_PRODUCER_OUT_CARDS,:GTIN_CARDS,:GOST_CARDS,:SERIA_CARDS,:NAME_ORIGINAL,:NAME_PRODUCER_ORIGINAL_CARDS,:NAME_CERTIFIER_ORIGINAL_CARDS,:NAME_ANALIZER_ORIGINAL_CARDS,:NAME_COUNTRY_ORIGINAL_CARDS,:NDS_CARDS,:BARCODE_CARDS,:ISMARKING_CARDS,:INDIVIDUAL_ORDER_CARDS,:BALANCE,:BALANCE_DNMR,:BALANCE_STRING,:ID_IIR_SUP,:ID_IN_INVOICES_IIR_SUP,:ID_CARDS_IIR_SUP,:ID_GOODS_IIR_SUP,:QUANTITY_IIR_SUP,:QUANTITY_DNMR_IIR_SUP,:QUANTITY_STRING_IIR_SUP,:PRICE_IIR_SUP,:PRICE_OUT_IIR_SUP,:PLACE_CAP_IIR_SUP,:PLACE_CAP1_IIR_SUP,:NDS_IIR_SUP,:NDS_OUT_IIR_SUP,:COMMENTS_IIR_SUP,:ID_II_SUP,:NUMBER_DOC_ORGS_II_SUP,:NUMBER_FACT_ORGS_II_SUP,:ID_STORAGE_II_SUP,:ID_DOC_REASONS_II_SUP,:ID_ORGS_II_SUP,:ID_ORGS_CONSIGNOR_II_SUP,:ID_ORGS_SOURCE_FINANCE_II_SUP,:ID_ORGS_AGENT_II_SUP,:ID_IN_ORGS_CONTRACTS_II_SUP,:NUMBER_DOC_II_SUP,:DATE_DOC_II_SUP,:DATE_DOC_ORGS_II_SUP,:DATE_FACT_ORGS_II_SUP,:PAY_DEADLINE_II_SUP,:DATE_SHIPPING_II_SUP,:INFO_ORG_II_SUP,:INFO_STORAGE_II_SUP,:INFO_REASON_II_SUP,:INFO_PREQ_II_SUP,:DOC_STATUS_II_SUP,:INFO_GOODS,:ARTICLE_GOODS,:ID_PRODUCERS_GOODS,:UNITS_GOODS,:MAXPERCENT_GOODS,:DNMR_GOODS,:PLACE_CAP_GOODS,:PLACE_CAP1_GOODS,:MAX_DISCOUNT_GOODS,:VCODE_GOODS,:CODE_GOODS,:EXCISE_GOODS,:ALCOHOL_GOODS,:LITRES_GOODS,:CODE_FLOAT_GOODS,:NAME_GOODS,:NAME_ENGLISH_GOODS,:NDS_GOODS,:ISLIVENEED_GOODS,:ISRECEPTED_GOODS,:ISPRIL_GOODS,:ISPROTOCOL_GOODS,:FORMPOS_GOODS,:MNN_GOODS,:ISDISABLED_GOODS,:OKDP_GOODS,:BARCODE_GOODS,:ISFLOATBARCOD_GOODS,:ISPARTIAL_DISCOUNT_GOODS,:ISWITHOUTBARCODE_GOODS,:NAME_SMALL_GOODS,:ISNARCOTIC_GOODS,:BOX_TYPE_GOODS,:TAG1162_GOODS,:ISNEEDRECEPT_GOODS,:ISPRECURSOR_GOODS,:ID_GA,:ID_STORAGE_GA,:MIN_QUANTITY_GA,:MIN_PRICE_GA,:MAX_PRICE_GA,:BOX_GA,:MIN_LOT_GA,:MIN_LOT_START_GA,:ISREQUIRED_GA,:ID_GA_ALL,:ID_STORAGE_GA_ALL,:MIN_QUANTITY_GA_ALL,:MIN_PRICE_GA_ALL,:MAX_PRICE_GA_ALL,:BOX_GA_ALL,:MIN_LOT_GA_ALL,:MIN_LOT_START_GA_ALL,:ISREQUIRED_GA_ALL,:BOX_TEXT,:ID_BS,:ID_CBS,:TYPE_BS,:TYPENAME_BS,:SERIA_BS,:NAME_BS,:NAME_PRODUCERS_BS,:NAME_BSL,:PARAM_bs,:DATE_DOC_BSL,:DATE_REG_BSL,:DESCR_BSL,:BADTYPE,:BLOCKISENABLED
  do begin
    if (ID_IN_INVOICES_ROWS_CARDS is distinct from ID) then begin
      ID_IIR_SUP = null;
      ID_IN_INVOICES_IIR_SUP = null;
      ID_CARDS_IIR_SUP = null;
      ID_GOODS_IIR_SUP = null;
      QUANTITY_IIR_SUP = null;
      QUANTITY_DNMR_IIR_SUP = null;
      QUANTITY_STRING_IIR_SUP = get_rational_norm_string(null,null,1,1);
      PRICE_IIR_SUP = null;
      PRICE_OUT_IIR_SUP = null;
      PLACE_CAP_IIR_SUP = null;
      PLACE_CAP1_IIR_SUP = null;
      NDS_IIR_SUP = null;
      NDS_OUT_IIR_SUP = null;
      COMMENTS_IIR_SUP = null;
      ID_II_SUP = null;
      NUMBER_DOC_ORGS_II_SUP = null;
      NUMBER_FACT_ORGS_II_SUP = null;
      ID_STORAGE_II_SUP = null;
      ID_DOC_REASONS_II_SUP = null;
      ID_ORGS_II_SUP = null;
      ID_ORGS_CONSIGNOR_II_SUP = null;
      ID_ORGS_SOURCE_FINANCE_II_SUP = null;
      ID_ORGS_AGENT_II_SUP = null;
      ID_IN_ORGS_CONTRACTS_II_SUP = null;
      NUMBER_DOC_II_SUP = null;
      DATE_DOC_II_SUP = null;
      DATE_DOC_ORGS_II_SUP = null;
      DATE_FACT_ORGS_II_SUP = null;
      PAY_DEADLINE_II_SUP = null;
      DATE_SHIPPING_II_SUP = null;
      INFO_ORG_II_SUP = null;
      INFO_STORAGE_II_SUP = null;
      INFO_REASON_II_SUP = null;
      INFO_PREQ_II_SUP = null;
      DOC_STATUS_II_SUP = null;
      select iir_sup.id,iir_sup.id_in_invoices,iir_sup.id_cards,iir_sup.id_goods,iir_sup.quantity,iir_sup.quantity_dnmr,get_rational_norm_string(iir_sup.quantity,iir_sup.quantity_dnmr,1,1),iir_sup.price,iir_sup.price_out,iir_sup.place_cap,iir_sup.place_cap1,iir_sup.nds,iir_sup.nds_out,iir_sup.comments,ii_sup.id,ii_sup.number_doc_orgs,ii_sup.number_fact_orgs,ii_sup.id_storage,ii_sup.id_doc_reasons,ii_sup.id_orgs,ii_sup.id_orgs_consignor,ii_sup.id_orgs_source_of_finance,ii_sup.id_orgs_agent,ii_sup.id_in_orgs_contracts,ii_sup.number_doc,ii_sup.date_doc,ii_sup.date_doc_orgs,ii_sup.date_fact_orgs,ii_sup.pay_deadline,ii_sup.date_shipping,ii_sup.info_org,ii_sup.info_storage,ii_sup.info_reason,ii_sup.info_preq,ii_sup.doc_status
      from in_invoices_rows iir_sup left join in_invoices ii_sup on iir_sup.id_in_invoices = ii_sup.id
      where iir_sup.id = :ID_IN_INVOICES_ROWS_CARDS
      into :ID_IIR_SUP,:ID_IN_INVOICES_IIR_SUP,:ID_CARDS_IIR_SUP,:ID_GOODS_IIR_SUP,:QUANTITY_IIR_SUP,:QUANTITY_DNMR_IIR_SUP,:QUANTITY_STRING_IIR_SUP,:PRICE_IIR_SUP,:PRICE_OUT_IIR_SUP,:PLACE_CAP_IIR_SUP,:PLACE_CAP1_IIR_SUP,:NDS_IIR_SUP,:NDS_OUT_IIR_SUP,:COMMENTS_IIR_SUP,:ID_II_SUP,:NUMBER_DOC_ORGS_II_SUP,:NUMBER_FACT_ORGS_II_SUP,:ID_STORAGE_II_SUP,:ID_DOC_REASONS_II_SUP,:ID_ORGS_II_SUP,:ID_ORGS_CONSIGNOR_II_SUP,:ID_ORGS_SOURCE_FINANCE_II_SUP,:ID_ORGS_AGENT_II_SUP,:ID_IN_ORGS_CONTRACTS_II_SUP,:NUMBER_DOC_II_SUP,:DATE_DOC_II_SUP,:DATE_DOC_ORGS_II_SUP,:DATE_FACT_ORGS_II_SUP,:PAY_DEADLINE_II_SUP,:DATE_SHIPPING_II_SUP,:INFO_ORG_II_SUP,:INFO_STORAGE_II_SUP,:INFO_REASON_II_SUP,:INFO_PREQ_II_SUP,:DOC_STATUS_II_SUP;
    end
    if (ID_PRODUCERS_CARDS is distinct from K_1) then begin
      K_1 = ID_PRODUCERS_CARDS;
      ID_PRODUCERS = null; ID_COUNTRIES_PRODUCERS = null; INN_PRODUCERS = null; KPP_PRODUCERS = null; ID_PARENT_PRODUCERS = null; NAME_PRODUCERS = null; ADDRESS_PRODUCERS = null; ISPARENT_PRODUCERS = null; NAME_COUNTRIES = null;
      select producers.id,producers.id_countries,producers.inn,producers.kpp,producers.id_parent,producers.name,producers.address,producers.isparent,countries.name from producers left join countries on producers.id_countries = countries.id where producers.id = :K_1 into :ID_PRODUCERS,:ID_COUNTRIES_PRODUCERS,:INN_PRODUCERS,:KPP_PRODUCERS,:ID_PARENT_PRODUCERS,:NAME_PRODUCERS,:ADDRESS_PRODUCERS,:ISPARENT_PRODUCERS,:NAME_COUNTRIES;
    end
    if (ID_ORGS_II is distinct from K_2) then begin
      K_2 = ID_ORGS_II;
      NAME_ORGS = null;
      select name from orgs where id = :K_2 into :NAME_ORGS;
    end
    if (ID_ORGS_SOURCE_OF_FINANCE_II is distinct from K_3) then begin
      K_3 = ID_ORGS_SOURCE_OF_FINANCE_II;
      NAME_SOURCE_OF_FINANCE = null;
      select name from orgs where id = :K_3 into :NAME_SOURCE_OF_FINANCE;
    end
    if (ID_DOC_REASONS_II is distinct from K_4) then begin
      K_4 = ID_DOC_REASONS_II;
      NAME_DOC_REASONS = null; CODE_DOC_REASONS = null;
      select name,code from doc_reasons where id = :K_4 into :NAME_DOC_REASONS,:CODE_DOC_REASONS;
    end
    if (ID_STORAGE_II is distinct from K_5) then begin
      K_5 = ID_STORAGE_II;
      FIRST_NACEN_TYPE = null; FIRST_PERC_FORMULA_GNVLS = null; NAME_STORAGE = null; CODE_STORAGE = null; CODE1_STORAGE = null; IS_WHOLESALE_STORAGE = null; ID_PARENT_ORG_STORAGE = null;
      select coalesce(st.first_nacen_type,(select first_nacen_type from orgs where id = st.id_parent_org)),coalesce(st.first_perc_formula_gnvls,(select first_perc_formula_gnvls from orgs where id = st.id_parent_org)),st.name,st.code,st.code1,st.is_wholesale,st.id_parent_org from orgs st where st.id = :K_5 into :FIRST_NACEN_TYPE,:FIRST_PERC_FORMULA_GNVLS,:NAME_STORAGE,:CODE_STORAGE,:CODE1_STORAGE,:IS_WHOLESALE_STORAGE,:ID_PARENT_ORG_STORAGE;
    end
    if (ID_ORGS_II_SUP = ID_ORGS_II) then begin
      K_6 = ID_ORGS_II_SUP; NAME_ORGS_SUP = NAME_ORGS;
    end else if (ID_ORGS_II_SUP is distinct from K_6) then begin
      K_6 = ID_ORGS_II_SUP;
      NAME_ORGS_SUP = null;
      select name from orgs where id = :K_6 into :NAME_ORGS_SUP;
    end
    if (ID_STORAGE_II_SUP = ID_STORAGE_II) then begin
      K_7 = ID_STORAGE_II_SUP; NAME_STORAGE_SUP = NAME_STORAGE;
    end else if (ID_STORAGE_II_SUP is distinct from K_7) then begin
      K_7 = ID_STORAGE_II_SUP;
      NAME_STORAGE_SUP = null;
      select name from orgs where id = :K_7 into :NAME_STORAGE_SUP;
    end
    if (ID_ORGS_SOURCE_FINANCE_II_SUP = ID_ORGS_SOURCE_OF_FINANCE_II) then begin
      K_8 = ID_ORGS_SOURCE_FINANCE_II_SUP; NAME_SOURCE_OF_FINANCE_SUP = NAME_SOURCE_OF_FINANCE;
    end else if (ID_ORGS_SOURCE_FINANCE_II_SUP is distinct from K_8) then begin
      K_8 = ID_ORGS_SOURCE_FINANCE_II_SUP;
      NAME_SOURCE_OF_FINANCE_SUP = null;
      select name from orgs where id = :K_8 into :NAME_SOURCE_OF_FINANCE_SUP;
    end
    if (ID_DOC_REASONS_II_SUP = ID_DOC_REASONS_II) then begin
      K_9 = ID_DOC_REASONS_II_SUP; NAME_DOC_REASONS_SUP = NAME_DOC_REASONS; CODE_DOC_REASONS_SUP = CODE_DOC_REASONS;
    end else if (ID_DOC_REASONS_II_SUP is distinct from K_9) then begin
      K_9 = ID_DOC_REASONS_II_SUP;
      NAME_DOC_REASONS_SUP = null; CODE_DOC_REASONS_SUP = null;
      select name,code from doc_reasons where id = :K_9 into :NAME_DOC_REASONS_SUP,:CODE_DOC_REASONS_SUP;
    end
    if (REG_ON = 1) then
      select rp.price,rp.name,rp.form,rp.name_producer,rp.name_producer_country,rp.name_owner,rp.name_owner_country,rp.name_packer,rp.name_packer_country,rp.name_issuing_control,rp.name_issuing_control_country,rp.mnn,rp.id,rp.place_cap,rp.code,rp.reg_date,rp.input_date,rp.isprimary_pack,rp.name_source,rp.reg_number,rp.order_number,rp.date_start,rp.date_end
      from Get_Registry_price(:ID_GOODS,:ID_PRODUCERS_CARDS,:BARCODE_CARDS,:GTIN_CARDS,coalesce(:DATE_PRODUCER_OUT_CARDS,:DATE_DOC_II_SUP,:DATE_DOC_II),:ISLIVENEED_GOODS) rp
      into :PRICE_RP,:NAME_RP,:FOR_RP,:NAME_PRODUCER_RP,:NAME_PRODUCER_COUNTRY_RP,:NAME_OWNER_RP,:NAME_OWNER_COUNTRY_RP,:NAME_PACKER_RP,:NAME_PACKER_COUNTRY_RP,:NAME_ISSUING_CONTROL_RP,:NAME_ISSUING_CONTROL_COUNTRY_RP,:MNN_RP,:ID_RP,:PLACE_CAP_RP,:CODE_RP,:REG_DATE_RP,:INPUT_DATE_RP,:ISPRIMARY_PACK_RP,:NAME_SOURCE_RP,:REG_NUMBER_RP,:ORDER_NUMBER_RP,:DATE_START_RP,:DATE_END_RP;
    ORDER_FIELD = 0;
    ID_PARENT_ANALOGUE = null;
    ISANALOGUE = 0;
    ID_PARENT = coalesce(ID_PARENT,ID);
    SUSPEND;
  end
end