set list off; set heading off;
select 0, i.date_doc, i.time_doc, i.number_doc, i.id_storage, r.id, r.quantity, coalesce(r.quantity_dnmr,1), iif(i.date_shipping is null,0,1), r.id
 from in_invoices i join in_invoices_rows r on r.id_in_invoices=i.id where r.id_goods=(select id from goods where name='Анальгин табл. 500мг №20') and i.id_storage=1 and i.date_doc>='2026-11-14'
union all
select 1, i.date_doc, i.time_doc, i.number_doc, i.id_storage, r.id, r.quantity, coalesce(r.quantity_dnmr,1), iif(i.date_shipping is null,0,1), coalesce(r.id_in_invoices_rows,0)
 from out_invoices i join out_invoices_rows r on r.id_out_invoices=i.id where r.id_goods=(select id from goods where name='Анальгин табл. 500мг №20') and i.id_storage=1 and i.date_doc>='2026-11-14';
select balance, coalesce(balance_dnmr,1) from get_balances2((select id from goods where name='Анальгин табл. 500мг №20'), 1, '2026-11-13');
select balance, coalesce(balance_dnmr,1) from get_balances2((select id from goods where name='Анальгин табл. 500мг №20'), 1, null);
