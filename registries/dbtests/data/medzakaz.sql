-- A МедЗаказ database (TBL_BRAK).
set names WIN1251;
create database 'DBPATH' user 'SYSDBA' default character set WIN1251;
create table tbl_brak (id integer, trade_name varchar(200), fabr_name varchar(200), series varchar(100),
  begin_doc_name varchar(100), begin_doc_date date, foundation varchar(200), drug_action varchar(200));
insert into tbl_brak values (2, 'Аспирин Кардио', 'Байер/Германия', 'BTA1234', 'МЗ-5', '2023-07-08', 'Брак', 'Изъять');
insert into tbl_brak values (1, 'Ибупрофен', 'Фармстандарт', '330721', 'МЗ-4', null, 'Фальсификат', 'Уничтожить');
commit;
