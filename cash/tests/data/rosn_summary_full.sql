select
  inv.date_doc as DATE_DOC,
  inv.dt_hour as DT_HOUR,
  inv.id_db_users_create as ID_DB_USERS_CREATE,
  u.name as NAME_DB_USERS_CREATE,
  inv.id_storage as ID_STORAGE,
  st.name as NAME_STORAGE,
  inv.id_doc_reasons as ID_DOC_REASONS,
  dr.name as NAME_DOC_REASONS,
  inv.payment_type as PAYMENT_TYPE,
  cast(trim(case inv.payment_type when 1 then 'Наличный расчет' when 2 then 'Безналичный расчет' when 3 then 'Платежные карты' when 4 then 'Сертификаты' end) as varchar(30)) as PAYMENT_NAME,
  inv.cash_serial_num as CASH_SERIAL_NUM,
  inv.cash_session as CASH_SESSION,
  inv.box as BOX,
  inv.cash_section as CASH_SECTION,
  inv.summary_type as SUMMARY_TYPE,
  cast(trim(iif(inv.summary_type = 1, 'Выплаты', 'Товары')) as varchar(10)) as SUMMARY_TYPE_NAME,
  count(distinct case when inv.count_rows is not null then inv.id end) as COUNT_DOCS,
  sum(case when inv.count_rows is not null then inv.count_rows end) as COUNT_ROWS,
  cast(coalesce(sum(case when inv.count_rows is not null then inv.count_rows end), 0) as double precision) / iif(count(distinct case when inv.count_rows is not null then inv.id end) = 0, 1, count(distinct case when inv.count_rows is not null then inv.id end)) as AVG_COUNT_ROWS,
  coalesce(sum(case when inv.count_rows is not null then inv.summary end), 0) / iif(count(distinct case when inv.count_rows is not null then inv.id end) = 0, 1, count(distinct case when inv.count_rows is not null then inv.id end)) as AVG_SUMMARY,
  sum(case when inv.count_rows is not null then inv.summary end) as SUMMARY,
  sum(case when inv.count_rows is not null then inv.summary_in end) as SUMMARY_IN,
  sum(case when inv.count_rows is not null then inv.summary end) - sum(case when inv.count_rows is not null then inv.summary_in end) as SUMMARY_MARGIN,
  sum(case when inv.count_rows is not null then inv.summary_out end) as SUMMARY_OUT,
  sum(case when inv.count_rows is not null then inv.summary end) - sum(case when inv.count_rows is not null then inv.summary_out end) as SUMMARY_DISCOUNT,
  coalesce(sum(inv.summary), 0) - coalesce(sum(inv.summary_voz), 0) as SUMMARY_ITOG,
  count(distinct case when inv.count_rows_voz is not null then inv.id end) as COUNT_DOCS_VOZ,
  sum(case when inv.count_rows_voz is not null then inv.count_rows_voz end) as COUNT_ROWS_VOZ,
  cast(coalesce(sum(case when inv.count_rows_voz is not null then inv.count_rows_voz end), 0) as double precision) / iif(count(distinct case when inv.count_rows_voz is not null then inv.id end) = 0, 1, count(distinct case when inv.count_rows_voz is not null then inv.id end)) as AVG_COUNT_ROWS_VOZ,
  coalesce(sum(case when inv.count_rows_voz is not null then inv.summary_voz end), 0) / iif(count(distinct case when inv.count_rows_voz is not null then inv.id end) = 0, 1, count(distinct case when inv.count_rows_voz is not null then inv.id end)) as AVG_SUMMARY_VOZ,
  sum(case when inv.count_rows_voz is not null then inv.summary_voz end) as SUMMARY_VOZ,
  sum(case when inv.count_rows_voz is not null then inv.summary_voz_in end) as SUMMARY_VOZ_IN,
  sum(case when inv.count_rows_voz is not null then inv.summary_voz end) - sum(case when inv.count_rows_voz is not null then inv.summary_voz_in end) as SUMMARY_VOZ_MARGIN,
  sum(case when inv.count_rows_voz is not null then inv.summary_voz_out end) as SUMMARY_VOZ_OUT,
  sum(case when inv.count_rows_voz is not null then inv.summary_voz end) - sum(case when inv.count_rows_voz is not null then inv.summary_voz_out end) as SUMMARY_VOZ_DISCOUNT,
  count(distinct inv.date_doc) as DAYS_COUNT,
  coalesce(min(case when inv.summary is not null then inv.time_doc end), cast('23:59:59' as time)) as MIN_TIME_DOC,
  max(case when inv.summary is not null then inv.time_doc end) as MAX_TIME_DOC,
  coalesce(min(case when inv.summary is not null then inv.date_doc end), current_date) as MIN_DATE_DOC,
  max(case when inv.summary is not null then inv.date_doc end) as MAX_DATE_DOC,
  count(distinct case when inv.count_rows is not null and inv.dt_hour >= 12 then inv.id end) as COUNT_DOCS_PM,
  sum(case when inv.count_rows is not null and inv.dt_hour >= 12 then inv.count_rows end) as COUNT_ROWS_PM,
  cast(coalesce(sum(case when inv.count_rows is not null and inv.dt_hour >= 12 then inv.count_rows end), 0) as double precision) / iif(count(distinct case when inv.count_rows is not null and inv.dt_hour >= 12 then inv.id end) = 0, 1, count(distinct case when inv.count_rows is not null and inv.dt_hour >= 12 then inv.id end)) as AVG_COUNT_ROWS_PM,
  coalesce(sum(case when inv.count_rows is not null and inv.dt_hour >= 12 then inv.summary end), 0) / iif(count(distinct case when inv.count_rows is not null and inv.dt_hour >= 12 then inv.id end) = 0, 1, count(distinct case when inv.count_rows is not null and inv.dt_hour >= 12 then inv.id end)) as AVG_SUMMARY_PM,
  sum(case when inv.count_rows is not null and inv.dt_hour >= 12 then inv.summary end) as SUMMARY_PM,
  sum(case when inv.count_rows is not null and inv.dt_hour >= 12 then inv.summary_in end) as SUMMARY_IN_PM,
  sum(case when inv.count_rows is not null and inv.dt_hour >= 12 then inv.summary end) - sum(case when inv.count_rows is not null and inv.dt_hour >= 12 then inv.summary_in end) as SUMMARY_MARGIN_PM,
  sum(case when inv.count_rows is not null and inv.dt_hour >= 12 then inv.summary_out end) as SUMMARY_OUT_PM,
  sum(case when inv.count_rows is not null and inv.dt_hour >= 12 then inv.summary end) - sum(case when inv.count_rows is not null and inv.dt_hour >= 12 then inv.summary_out end) as SUMMARY_DISCOUNT_PM,
  count(distinct case when inv.count_rows_voz is not null and inv.dt_hour >= 12 then inv.id end) as COUNT_DOCS_VOZ_PM,
  sum(case when inv.count_rows_voz is not null and inv.dt_hour >= 12 then inv.count_rows_voz end) as COUNT_ROWS_VOZ_PM,
  cast(coalesce(sum(case when inv.count_rows_voz is not null and inv.dt_hour >= 12 then inv.count_rows_voz end), 0) as double precision) / iif(count(distinct case when inv.count_rows_voz is not null and inv.dt_hour >= 12 then inv.id end) = 0, 1, count(distinct case when inv.count_rows_voz is not null and inv.dt_hour >= 12 then inv.id end)) as AVG_COUNT_ROWS_VOZ_PM,
  coalesce(sum(case when inv.count_rows_voz is not null and inv.dt_hour >= 12 then inv.summary_voz end), 0) / iif(count(distinct case when inv.count_rows_voz is not null and inv.dt_hour >= 12 then inv.id end) = 0, 1, count(distinct case when inv.count_rows_voz is not null and inv.dt_hour >= 12 then inv.id end)) as AVG_SUMMARY_VOZ_PM,
  sum(case when inv.count_rows_voz is not null and inv.dt_hour >= 12 then inv.summary_voz end) as SUMMARY_VOZ_PM,
  sum(case when inv.count_rows_voz is not null and inv.dt_hour >= 12 then inv.summary_voz_in end) as SUMMARY_VOZ_IN_PM,
  sum(case when inv.count_rows_voz is not null and inv.dt_hour >= 12 then inv.summary_voz end) - sum(case when inv.count_rows_voz is not null and inv.dt_hour >= 12 then inv.summary_voz_in end) as SUMMARY_VOZ_MARGIN_PM,
  sum(case when inv.count_rows_voz is not null and inv.dt_hour >= 12 then inv.summary_voz_out end) as SUMMARY_VOZ_OUT_PM,
  sum(case when inv.count_rows_voz is not null and inv.dt_hour >= 12 then inv.summary_voz end) - sum(case when inv.count_rows_voz is not null and inv.dt_hour >= 12 then inv.summary_voz_out end) as SUMMARY_VOZ_DISCOUNT_PM,
  coalesce(sum(case when inv.dt_hour >= 12 then inv.summary end), 0) - coalesce(sum(case when inv.dt_hour >= 12 then inv.summary_voz end), 0) as SUMMARY_ITOG_PM,
  coalesce(sum(inv.summary_contracts), 0) as SUMMARY_CONTRACTS,
  coalesce(sum(inv.qnt_contracts), 0) as QNT_CONTRACTS,
  coalesce(sum(inv.summary_contracts_bonus), 0) as SUMMARY_CONTRACTS_BONUS
from (
  select a.id, max(a.date_doc) as date_doc, max(coalesce(a.id_db_users_create, a.id_db_users)) as id_db_users_create, max(a.time_doc) as time_doc, max(a.id_doc_reasons) as id_doc_reasons, max(a.id_storage) as id_storage, max(a.cash_serial_num) as cash_serial_num, max(a.cash_session) as cash_session, max(cast(extract(hour from a.time_doc) as smallint)) as dt_hour, ga.box, r.cash_section,
    cast(0 as smallint) as summary_type, count(r.id) as count_rows,
    cast(sum(r.summary_price) as double precision) as summary,
    cast(sum((cast(r.quantity as double precision) / coalesce(nullif(r.quantity_dnmr, 0), 1)) * r.batch_price) as double precision) as summary_in,
    cast(sum((cast(r.quantity as double precision) / coalesce(nullif(r.quantity_dnmr, 0), 1)) * r.batch_price_out) as double precision) as summary_out,
    cast(null as bigint) as count_rows_voz, cast(null as double precision) as summary_voz, cast(null as double precision) as summary_voz_in, cast(null as double precision) as summary_voz_out,
    cast(0 as double precision) as summary_contracts, cast(0 as double precision) as qnt_contracts, cast(0 as double precision) as summary_contracts_bonus, max(cast(case when a.id_doc_reasons in (11, 14) then 1 when a.id_doc_reasons in (13) then 3 end as smallint)) as payment_type
  from out_invoices a
  left join doc_reasons o on o.id = a.id_doc_reasons
  left join out_invoices_rows r on r.id_out_invoices = a.id
  left join goods_attributes ga on ga.id_storage = a.id_storage and ga.id_goods = r.id_goods
  where o.is_cash_reason = 1 and a.id_doc_reasons in (11, 13)
  group by 1, 10, 11
  union all
  select a.id, max(a.date_doc) as date_doc, max(coalesce(a.id_db_users_create, a.id_db_users)) as id_db_users_create, max(a.time_doc) as time_doc, max(a.id_doc_reasons) as id_doc_reasons, max(a.id_storage) as id_storage, max(a.cash_serial_num) as cash_serial_num, max(a.cash_session) as cash_session, max(cast(extract(hour from a.time_doc) as smallint)) as dt_hour, ga.box, r.cash_section,
    cast(0 as smallint) as summary_type, cast(null as bigint) as count_rows, cast(null as double precision) as summary, cast(null as double precision) as summary_in, cast(null as double precision) as summary_out,
    cast(null as bigint) as count_rows_voz, cast(null as double precision) as summary_voz, cast(null as double precision) as summary_voz_in, cast(null as double precision) as summary_voz_out,
    cast(sum(r.summary_price) as double precision) as summary_contracts,
    cast(sum((cast(r.quantity as double precision) / coalesce(nullif(r.quantity_dnmr, 0), 1))) as double precision) as qnt_contracts,
    cast(sum(r.summary_price * (select first 1 k.bonus_percent from in_orgs_spec sp join in_orgs_contracts k on k.id = sp.id_in_orgs_contracts where sp.id_goods = r.id_goods and sp.barcode = c.barcode and (k.date_end is null or k.date_end >= a.date_doc) and (k.date_start is null or k.date_start <= a.date_doc) and (k.date_start is null or k.days_end is null or dateadd(k.days_end day to k.date_start) <= a.date_doc)) / 100) as double precision) as summary_contracts_bonus, max(cast(case when a.id_doc_reasons in (11, 14) then 1 when a.id_doc_reasons in (13) then 3 end as smallint)) as payment_type
  from out_invoices a
  join doc_reasons o on o.id = a.id_doc_reasons
  join out_invoices_rows r on r.id_out_invoices = a.id
  join (select distinct g.id_goods from in_orgs_spec g) cg on cg.id_goods = r.id_goods + 0
  left join in_invoices_rows iir on iir.id = r.id_in_invoices_rows
  left join cards c on c.id = iir.id_cards
  left join goods_attributes ga on ga.id_storage = a.id_storage and ga.id_goods = r.id_goods
  where exists (select 1 from in_orgs_spec) and o.is_cash_reason = 1 and a.id_doc_reasons in (11, 13) and exists (select 1 from in_orgs_spec sp join in_orgs_contracts k on k.id = sp.id_in_orgs_contracts where sp.id_goods = r.id_goods and sp.barcode = c.barcode and (k.date_end is null or k.date_end >= a.date_doc) and (k.date_start is null or k.date_start <= a.date_doc) and (k.date_start is null or k.days_end is null or dateadd(k.days_end day to k.date_start) <= a.date_doc))
  group by 1, 10, 11
  union all
  select a.id, max(a.date_doc) as date_doc, max(coalesce(a.id_db_users_create, a.id_db_users)) as id_db_users_create, max(a.time_doc) as time_doc, max(a.id_doc_reasons) as id_doc_reasons, max(a.id_storage) as id_storage, max(a.cash_serial_num) as cash_serial_num, max(a.cash_session) as cash_session, max(cast(extract(hour from a.time_doc) as smallint)) as dt_hour, ga.box, r.cash_section,
    cast(0 as smallint) as summary_type, cast(null as bigint) as count_rows, cast(null as double precision) as summary, cast(null as double precision) as summary_in, cast(null as double precision) as summary_out,
    count(r.id) as count_rows_voz,
    cast(sum(r.summary_price) as double precision) as summary_voz,
    cast(sum((cast(r.quantity as double precision) / coalesce(nullif(r.quantity_dnmr, 0), 1)) * c.price) as double precision) as summary_voz_in,
    cast(sum((cast(r.quantity as double precision) / coalesce(nullif(r.quantity_dnmr, 0), 1)) * sr.batch_price_out) as double precision) as summary_voz_out,
    cast(0 as double precision) as summary_contracts, cast(0 as double precision) as qnt_contracts, cast(0 as double precision) as summary_contracts_bonus, max(cast(case when a.id_doc_reasons = 20 then 1 when a.id_doc_reasons = 20 then 2 when a.id_doc_reasons = 21 then 3 end as smallint)) as payment_type
  from in_invoices a
  left join doc_reasons o on o.id = a.id_doc_reasons
  left join in_invoices_rows r on r.id_in_invoices = a.id
  left join cards c on c.id = r.id_cards
  left join in_invoices_rows_join j on j.id_in_invoices_rows = r.id
  left join out_invoices_rows sr on sr.id = j.id_out_invoices_rows
  left join goods_attributes ga on ga.id_storage = a.id_storage and ga.id_goods = r.id_goods
  where o.is_cash_reason = 1
  group by 1, 10, 11
  union all
  select a.id, max(a.date_doc) as date_doc, max(a.id_db_users) as id_db_users_create, max(a.time_doc) as time_doc, max(a.id_doc_reasons) as id_doc_reasons, max(a.id_storage) as id_storage, cast(null as varchar(30)), cast(null as varchar(30)), max(cast(extract(hour from a.time_doc) as smallint)) as dt_hour, cast(null as varchar(10)), cast(null as smallint),
    cast(1 as smallint) as summary_type, cast(1 as bigint) as count_rows,
    cast(sum(a.summary) as double precision) as summary, cast(null as double precision) as summary_in, cast(null as double precision) as summary_out,
    cast(null as bigint) as count_rows_voz, cast(null as double precision) as summary_voz, cast(null as double precision) as summary_voz_in, cast(null as double precision) as summary_voz_out,
    cast(0 as double precision) as summary_contracts, cast(0 as double precision) as qnt_contracts, cast(0 as double precision) as summary_contracts_bonus, max(cast(case when a.id_doc_reasons in (11, 14) then 1 when a.id_doc_reasons in (13) then 3 end as smallint)) as payment_type
  from in_payments a
  left join doc_reasons o on o.id = a.id_doc_reasons
  where o.is_cash_reason = 1
  group by 1
) inv
left join db_users u on u.id = inv.id_db_users_create
left join orgs st on st.id = inv.id_storage
left join doc_reasons dr on dr.id = inv.id_doc_reasons
group by inv.date_doc, inv.dt_hour, inv.id_db_users_create, u.name, inv.id_storage, st.name, inv.id_doc_reasons, dr.name, inv.payment_type, inv.cash_serial_num, inv.cash_session, inv.box, inv.cash_section, inv.summary_type
