set list off; set heading off;
select 'G', id from goods where isdisabled = 0;
select 'I', r.id_goods, i.date_doc, 0, coalesce(r.quantity,0), coalesce(r.quantity_dnmr,1), 0, 0 from in_invoices i join in_invoices_rows r on r.id_in_invoices = i.id where i.id_storage = 1;
select 'O', r.id_goods, i.date_doc, coalesce(i.id_doc_reasons,0), coalesce(r.quantity,0), coalesce(r.quantity_dnmr,1), r.price, coalesce((select c.price from in_invoices_rows ir join cards c on c.id = ir.id_cards where ir.id = r.id_in_invoices_rows),0) from out_invoices i join out_invoices_rows r on r.id_out_invoices = i.id where i.id_storage = 1;
select 'T', current_date from rdb$database;
