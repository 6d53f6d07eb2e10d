select iir.*
,cast(iif(iir.quantity_dnmr is null or iir.quantity_dnmr <= 1,iif(iir.quantity is null or iir.quantity = 0,'',cast(iir.quantity as varchar(30))),get_rational_norm_string(iir.quantity,iir.quantity_dnmr,1,0)) as varchar(100) character set utf8) as QUANTITY_STRING
,iif((iir.quantity_dnmr is null or iir.quantity_dnmr <= 1) and abs(iir.quantity) < 1000000000,cast(iir.quantity as double precision),get_rational_dbl(iir.quantity,iir.quantity_dnmr,-6)) as QUANTITY_DBL
,ii.NUMBER_DOC as NUMBER_DOC_II,ii.NUMBER_DOC_ORGS as NUMBER_DOC_ORGS_II,ii.DATE_DOC as DATE_DOC_II,ii.DATE_DOC_ORGS as DATE_DOC_ORGS_II,ii.DATE_FACT_ORGS as DATE_FACT_ORGS_II,ii.NUMBER_FACT_ORGS as NUMBER_FACT_ORGS_II,ii.ID_STORAGE as ID_STORAGE_II,ii.ID_DOC_REASONS as ID_DOC_REASONS_II,ii.PAY_DEADLINE as PAY_DEADLINE_II,ii.ID_DB_USERS as ID_DB_USERS_II,ii.ID_ORGS as ID_ORGS_II,ii.ID_ORGS_CONSIGNOR as ID_ORGS_CONSIGNOR_II,ii.ID_ORGS_SOURCE_OF_FINANCE as ID_ORGS_SOURCE_OF_FINANCE_II,ii.ID_ORGS_AGENT as ID_ORGS_AGENT_II,ii.DATE_SHIPPING as DATE_SHIPPING_II,ii.INFO_ORG as INFO_ORG_II,ii.INFO_STORAGE as INFO_STORAGE_II,ii.INFO_REASON as INFO_REASON_II,ii.TIME_DOC as TIME_DOC_II,ii.DOC_STATUS as DOC_STATUS_II,ii.SUMMARY_PRICE as SUMMARY_PRICE_II,ii.SUMMARY_PRICE_OUT as SUMMARY_PRICE_OUT_II,ii.SUMMARY_NDS as SUMMARY_NDS_II,ii.SUMMARY_NDS_OUT as SUMMARY_NDS_OUT_II,ii.ID_IN_ORGS_CONTRACTS as ID_IN_ORGS_CONTRACTS_II,ii.CASH_SERIAL_NUM as CASH_SERIAL_NUM_II,ii.CASH_SESSION as CASH_SESSION_II,ii.ID_IMPORT_INVOICES as ID_IMPORT_INVOICES_II,ii.ID_DB_USERS_CREATE as ID_DB_USERS_CREATE_II,ii.CASH_NUMBER_DOC as CASH_NUMBER_DOC_II,ii.REGDT_CREATED as REGDT_CREATED_II,ii.INFO_PREQ as INFO_PREQ_II
,cards.ID_IN_INVOICES_ROWS as ID_IN_INVOICES_ROWS_CARDS,cards.SERIA as SERIA_CARDS,cards.PRICE_FIRST as PRICE_FIRST_CARDS,cards.PRICE_REGISTRY as PRICE_REGISTRY_CARDS,cards.CERTIFICATE as CERTIFICATE_CARDS,cards.ANALIZE as ANALIZE_CARDS,cards.ID_PRODUCERS as ID_PRODUCERS_CARDS,cards.ID_CERTIFIERS as ID_CERTIFIERS_CARDS,cards.ID_CERTIFIERS_ANALIZE as ID_CERTIFIERS_ANALIZE_CARDS,cards.DATE_CERTIFICATE as DATE_CERTIFICATE_CARDS,cards.DATE_ANALIZE as DATE_ANALIZE_CARDS,cards.CUSTOMS_DECLARATION as CUSTOMS_DECLARATION_CARDS,cards.DATE_PASSPORT as DATE_PASSPORT_CARDS,cards.PASSPORT as PASSPORT_CARDS,cards.GOST as GOST_CARDS,cards.GRADE as GRADE_CARDS,cards.ARTICLE_CARD as ARTICLE_CARD_CARDS,cards.REG_NUMBER as REG_NUMBER_CARDS,cards.ID_DB_USERS as ID_DB_USERS_CARDS,cards.ACTION_LAB as ACTION_LAB_CARDS,cards.SHELF_LIFE as SHELF_LIFE_CARDS,cards.SHELF_LIFE_CERTIFICATE as SHELF_LIFE_CERTIFICATE_CARDS,cards.PRICE as PRICE_CARDS,cards.ID_ORGS as ID_ORGS_CARDS,cards.NDS as NDS_CARDS,cards.DATE_DOC as DATE_DOC_CARDS,cards.ID_DOC_REASONS as ID_DOC_REASONS_CARDS,cards.BARCODE as BARCODE_CARDS,cards.GTIN as GTIN_CARDS,cards.NUMBER_DOC as NUMBER_DOC_CARDS,cards.ID_STORAGE as ID_STORAGE_CARDS,cards.ISMARKING as ISMARKING_CARDS,cards.INDIVIDUAL_ORDER as INDIVIDUAL_ORDER_CARDS,cards.DATE_PRODUCER_OUT as DATE_PRODUCER_OUT_CARDS
,rp.PRICE as PRICE_RP,rp.ID as ID_RP,rp.REG_DATE as REG_DATE_RP,rp.INPUT_DATE as INPUT_DATE_RP
,bal.BALANCE,bal.BALANCE_DNMR
,cast(iif(bal.balance_dnmr is null or bal.balance_dnmr <= 1,iif(bal.balance is null or bal.balance = 0,'',cast(bal.balance as varchar(30))),get_rational_norm_string(bal.balance,bal.balance_dnmr,1,0)) as varchar(100) character set utf8) as BALANCE_STRING
,iif((bal.balance_dnmr is null or bal.balance_dnmr <= 1) and abs(bal.balance) < 1000000000,cast(bal.balance as double precision),get_rational_dbl(bal.balance,bal.balance_dnmr,-6)) as BALANCE_DBL
,cast(bal.BALANCE as TDBL)/coalesce(bal.BALANCE_DNMR,1)*iir.price as BALANCE_SUMMARY_IN
,cast(bal.BALANCE as TDBL)/coalesce(bal.BALANCE_DNMR,1)*iir.price_out as BALANCE_SUMMARY_OUT
,cast(bal.BALANCE as TDBL)/coalesce(bal.BALANCE_DNMR,1)*cards.price as BALANCE_SUMMARY_SUP
,ii_sup.NUMBER_DOC as NUMBER_DOC_II_SUP,ii_sup.NUMBER_DOC_ORGS as NUMBER_DOC_ORGS_II_SUP,ii_sup.DATE_DOC as DATE_DOC_II_SUP,ii_sup.DATE_DOC_ORGS as DATE_DOC_ORGS_II_SUP,ii_sup.DATE_FACT_ORGS as DATE_FACT_ORGS_II_SUP,ii_sup.NUMBER_FACT_ORGS as NUMBER_FACT_ORGS_II_SUP,ii_sup.ID_STORAGE as ID_STORAGE_II_SUP,ii_sup.ID_DOC_REASONS as ID_DOC_REASONS_II_SUP,ii_sup.PAY_DEADLINE as PAY_DEADLINE_II_SUP,ii_sup.ID_DB_USERS as ID_DB_USERS_II_SUP,ii_sup.ID_ORGS as ID_ORGS_II_SUP,ii_sup.ID_ORGS_CONSIGNOR as ID_ORGS_CONSIGNOR_II_SUP,ii_sup.ID_ORGS_SOURCE_OF_FINANCE as ID_ORGS_SOURCE_OF_FINANCE_II_SUP,ii_sup.ID_ORGS_AGENT as ID_ORGS_AGENT_II_SUP,ii_sup.DATE_SHIPPING as DATE_SHIPPING_II_SUP,ii_sup.INFO_ORG as INFO_ORG_II_SUP,ii_sup.INFO_STORAGE as INFO_STORAGE_II_SUP,ii_sup.INFO_REASON as INFO_REASON_II_SUP,ii_sup.TIME_DOC as TIME_DOC_II_SUP,ii_sup.DOC_STATUS as DOC_STATUS_II_SUP,ii_sup.SUMMARY_PRICE as SUMMARY_PRICE_II_SUP,ii_sup.SUMMARY_PRICE_OUT as SUMMARY_PRICE_OUT_II_SUP,ii_sup.SUMMARY_NDS as SUMMARY_NDS_II_SUP,ii_sup.SUMMARY_NDS_OUT as SUMMARY_NDS_OUT_II_SUP,ii_sup.ID_IN_ORGS_CONTRACTS as ID_IN_ORGS_CONTRACTS_II_SUP,ii_sup.CASH_SERIAL_NUM as CASH_SERIAL_NUM_II_SUP,ii_sup.CASH_SESSION as CASH_SESSION_II_SUP,ii_sup.ID_IMPORT_INVOICES as ID_IMPORT_INVOICES_II_SUP,ii_sup.ID_DB_USERS_CREATE as ID_DB_USERS_CREATE_II_SUP,ii_sup.CASH_NUMBER_DOC as CASH_NUMBER_DOC_II_SUP,ii_sup.REGDT_CREATED as REGDT_CREATED_II_SUP,ii_sup.INFO_PREQ as INFO_PREQ_II_SUP
,iir_sup.ID_IN_INVOICES as ID_IN_INVOICES_IIR_SUP,iir_sup.ID_CARDS as ID_CARDS_IIR_SUP,iir_sup.ID_GOODS as ID_GOODS_IIR_SUP,iir_sup.QUANTITY as QUANTITY_IIR_SUP,iir_sup.QUANTITY_DNMR as QUANTITY_DNMR_IIR_SUP,iir_sup.PLACE_CAP as PLACE_CAP_IIR_SUP,iir_sup.PRICE as PRICE_IIR_SUP,iir_sup.PRICE_OUT as PRICE_OUT_IIR_SUP,iir_sup.NDS as NDS_IIR_SUP,iir_sup.NDS_OUT as NDS_OUT_IIR_SUP,iir_sup.ID_IMPORT_INVOICES_ROWS as ID_IMPORT_INVOICES_ROWS_IIR_SUP,iir_sup.PLACE_CAP1 as PLACE_CAP1_IIR_SUP,iir_sup.COMMENTS as COMMENTS_IIR_SUP,iir_sup.CASH_SECTION as CASH_SECTION_IIR_SUP
,goods.CODE as CODE_GOODS,goods.NAME as NAME_GOODS,goods.NAME_NORM as NAME_NORM_GOODS,goods.NDS as NDS_GOODS,goods.UNITS as UNITS_GOODS,goods.ISLIVENEED as ISLIVENEED_GOODS,goods.ISRECEPTED as ISRECEPTED_GOODS,goods.MAXPERCENT as MAXPERCENT_GOODS,goods.DNMR as DNMR_GOODS,goods.PLACE_CAP as PLACE_CAP_GOODS,goods.ID_CURRENCIES as ID_CURRENCIES_GOODS,goods.ISPRIL as ISPRIL_GOODS,goods.ISPROTOCOL as ISPROTOCOL_GOODS,goods.FORMPOS as FORMPOS_GOODS,goods.ID_GROUP_BAD_SERIES as ID_GROUP_BAD_SERIES_GOODS,goods.ID_GROUP_ASSORT as ID_GROUP_ASSORT_GOODS,goods.MNN as MNN_GOODS,goods.ISDISABLED as ISDISABLED_GOODS,goods.OKDP as OKDP_GOODS,goods.ARTICLE as ARTICLE_GOODS,goods.BARCODE as BARCODE_GOODS,goods.ISFLOATBARCODE as ISFLOATBARCODE_GOODS,goods.ISPARTIAL_DISCOUNT as ISPARTIAL_DISCOUNT_GOODS,goods.ID_PRODUCERS as ID_PRODUCERS_GOODS,goods.ISWITHOUTBARCODE as ISWITHOUTBARCODE_GOODS,goods.NAME_SMALL as NAME_SMALL_GOODS,goods.ISNARCOTIC as ISNARCOTIC_GOODS,goods.BOX_TYPE as BOX_TYPE_GOODS,goods.MAXDISCOUNT as MAXDISCOUNT_GOODS,goods.VCODE as VCODE_GOODS,goods.EXCISE as EXCISE_GOODS,goods.ALCOHOL as ALCOHOL_GOODS,goods.LITRES as LITRES_GOODS,goods.PLACE_CAP1 as PLACE_CAP1_GOODS,goods.CODE_FLOAT as CODE_FLOAT_GOODS
,ga.ID_GOODS as ID_GOODS_GA,ga.ID_STORAGE as ID_STORAGE_GA,ga.BOX as BOX_GA,ga.MIN_QUANTITY as MIN_QUANTITY_GA,ga.MIN_PRICE as MIN_PRICE_GA,ga.MAX_PRICE as MAX_PRICE_GA,ga.ISREQUIRED as ISREQUIRED_GA,ga.MIN_LOT as MIN_LOT_GA,ga.MIN_LOT_START as MIN_LOT_START_GA
,ga_all.ID_GOODS as ID_GOODS_GA_ALL,ga_all.ID_STORAGE as ID_STORAGE_GA_ALL,ga_all.BOX as BOX_GA_ALL,ga_all.MIN_QUANTITY as MIN_QUANTITY_GA_ALL,ga_all.MIN_PRICE as MIN_PRICE_GA_ALL,ga_all.MAX_PRICE as MAX_PRICE_GA_ALL,ga_all.ISREQUIRED as ISREQUIRED_GA_ALL,ga_all.MIN_LOT as MIN_LOT_GA_ALL,ga_all.MIN_LOT_START as MIN_LOT_START_GA_ALL
,gx.ASSORT_GROUPS_LIST
,cast(null as TMEMO) as MARKS_LIST
,cast(null as integer) as MARKS_COUNT
,producers.NAME as NAME_PRODUCERS,producers.ID_COUNTRIES as ID_COUNTRIES_PRODUCERS,producers.ADDRESS as ADDRESS_PRODUCERS,producers.CODE as CODE_PRODUCERS,producers.INN as INN_PRODUCERS,producers.KPP as KPP_PRODUCERS
,countries.CODE as CODE_COUNTRIES,countries.NAME as NAME_COUNTRIES,countries.CODE_ISO_NUM as CODE_ISO_NUM_COUNTRIES,countries.CODE_ISO_ALPHA2 as CODE_ISO_ALPHA2_COUNTRIES,countries.CODE_ISO_ALPHA3 as CODE_ISO_ALPHA3_COUNTRIES
,o.name as NAME_ORGS,o.code as CODE_ORGS,o.code1 as CODE1_ORGS
,o_sup.name as NAME_ORGS_FIRST,o_sup.code as CODE_ORGS_FIRST,o_sup.code1 as CODE1_ORGS_FIRST
,st.name as NAME_STORAGE,st.code as CODE_STORAGE,st.code1 as CODE1_STORAGE,st.is_wholesale as IS_WHOLESALE_STORAGE,st.id_parent_org as ID_PARENT_ORG_STORAGE
,coalesce(st.first_nacen_type,iif(st.id_parent_org is null,null,(select first_nacen_type from orgs where id = st.id_parent_org))) as FIRST_NACEN_TYPE
,coalesce(st.first_perc_formula_gnvls,iif(st.id_parent_org is null,null,(select first_perc_formula_gnvls from orgs where id = st.id_parent_org))) as FIRST_PERC_FORMULA_GNVLS
,st_sup.name as NAME_STORAGE_FIRST,st_sup.code as CODE_STORAGE_FIRST,st_sup.code1 as CODE1_STORAGE_FIRST
,iif(ii.id_orgs_source_of_finance is null,null,(select name from orgs where id = ii.id_orgs_source_of_finance)) as NAME_SOURCE_OF_FINANCE
,iif(ii_sup.id_orgs_source_of_finance is null,null,(select name from orgs where id = ii_sup.id_orgs_source_of_finance)) as NAME_SOURCE_OF_FINANCE_FIRST
,iif(ii.id_orgs_consignor is null,null,(select name from orgs where id = ii.id_orgs_consignor)) as NAME_CONSIGNOR
,iif(ii_sup.id_orgs_consignor is null,null,(select name from orgs where id = ii_sup.id_orgs_consignor)) as NAME_CONSIGNOR_FIRST
,iif(ii.id_orgs_agent is null,null,(select name from orgs where id = ii.id_orgs_agent)) as NAME_AGENT
,iif(ii_sup.id_orgs_agent is null,null,(select name from orgs where id = ii_sup.id_orgs_agent)) as NAME_AGENT_FIRST
,dr.name as NAME_DOC_REASONS,dr.code as CODE_DOC_REASONS
,dr_first.name as NAME_DOC_REASONS_FIRST,dr_first.code as CODE_DOC_REASONS_FIRST
,dr_first.in_invoices_color as IN_INVOICES_COLOR,dr_first.in_invoices_color_font as IN_INVOICES_COLOR_FONT
,gx.ABC
,(select ABC from goods_registries where id_goods = iir.id_goods and id_storage=ii.id_storage) as ABC_STORAGE
, iir_b.isenabled as BlockIsEnabled,iir_b.regdt as block_regdt
,cards_checked.id as ID_CARDS_CHECKED
,cards_checked.regdt as DT_CARDS_CHECKED
,iif(cards.id_certifiers is null,null,(select name from certifiers where id = cards.id_certifiers)) as NAME_CERTIFIERS
,iif(cards.id_certifiers_analize is null,null,(select name from certifiers where id = cards.id_certifiers_analize)) as NAME_CERTIFIERS_ANALIZE
,bs.id as ID_BS,cbs.id as ID_CBS,cbs.bs_type as TYPE_BS,cbs.bs_typename as TYPENAME_BS,bs.seria as SERIA_BS
,bs.name || iif(bs.form is not null,' ' || bs.form, '') as NAME_BS,bs.name_producers as NAME_PRODUCERS_BS,bsl.name as NAME_BSL,bs.param as PARAM_BS
,bsl.date_doc as DATE_DOC_BSL,bsl.date_reg as DATE_REG_BSL,bsl.descr as DESCR_BSL
,cast((select list(price,';') from cards_prices_in where id_cards =iir.id_cards) as varchar(200)) as adv_prices_in
,gx.goods_groups_code
,iif(st.id_orgs_groups is null,null,(select name from orgs_groups where id = st.id_orgs_groups)) as name_storage_group
,iif(st.id_orgs_groups1 is null,null,(select name from orgs_groups where id = st.id_orgs_groups1)) as name_storage_group1
,cast(null as tdbl) as PERCENT,cast(null as tdbl) as PERCENT_FIRST,cast(null as tdbl) as PERCENT_IN,cast(null as tdbl) as PERCENT_REGISTRY,cast(null as tdbl) as MAXPERCENT,cast(null as tdbl) as MAXPERCENT_OPT
,cast(null as tmoney_null) as MAXPRICE_OUT,cast(null as tmoney_null) as MAXPRICE_OUT_REG,cast(null as varchar(50)) as BOX_TYPE_NAME
from in_invoices_rows iir
join in_invoices ii on iir.id_in_invoices = ii.id
join goods on iir.id_goods = goods.id
join (select goods.id as ID_GOODS_GX,(select cast(substring(list(ag.name) from 1 for 1000) as varchar(1000)) from assort_groups_goods agg join assort_groups ag on agg.id_assort_groups = ag.id where agg.id_goods = goods.id) as ASSORT_GROUPS_LIST,(select ABC from goods_registries where id_goods = goods.id and id_storage is null) as ABC,cast((select list(name,'->') from ( select name from goods_groups   where id_goods_groups_cat is null         and isdisabled = 0         and (select g_code.code from goods g_code where g_code.id = goods.id) starting with CODE   order by CODE)) as varchar(300)) as goods_groups_code from goods group by goods.id) gx on gx.ID_GOODS_GX = iir.id_goods
left join in_invoices_rows_reg bal on iir.id=bal.id_in_invoices_rows
left join cards on iir.id_cards = cards.id
left join in_invoices_rows iir_sup on cards.id_in_invoices_rows = iir_sup.id
left join in_invoices ii_sup on iir_sup.id_in_invoices = ii_sup.id
join orgs st on ii.id_storage = st.id
left join orgs o on ii.id_orgs = o.id
left join orgs o_sup on cards.id_orgs = o_sup.id
left join orgs st_sup on cards.id_storage = st_sup.id
left join cards_checked on cards.id = cards_checked.id
left join goods_attributes ga_all on iir.id_goods = ga_all.id_goods and ga_all.id_storage is null
left join goods_attributes ga on iir.id_goods = ga.id_goods and ii.id_storage = ga.id_storage
left join producers on cards.id_producers = producers.id
left join countries on producers.id_countries = countries.id
left join cards_bs cbs on cards.id = cbs.id_cards
left join bad_series bs on bs.id = cbs.id_bad_series
left join bad_s_letters bsl on bsl.id = bs.id_bad_s_letters
left join Get_Registry_price(iir.id_goods,cards.id_producers,cards.barcode,cards.gtin,coalesce(cards.date_producer_out,cards.date_doc,ii.date_doc),goods.isliveneed) rp on 1=1
left join in_invoices_rows_block iir_b on iir.id = iir_b.id
left join doc_reasons dr on ii.id_doc_reasons = dr.id
left join doc_reasons dr_first on cards.id_doc_reasons = dr_first.id
where true
order by CODE_GOODS,iir.ID_GOODS,date_doc_ii,number_doc_ii,iir.id