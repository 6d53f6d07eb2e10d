-- A Фармнет database of the older layout (DRUG.DRUG, BRAK.LETTER, ...).
set names WIN1251;
create database 'DBPATH' user 'SYSDBA' default character set WIN1251;
create table drug (drugid integer, drug varchar(200));
create table form (formid integer, form varchar(200));
create table fabr (fabrid integer, fabr varchar(200));
create table registry (regid integer, drugid integer, formid integer, fabrid integer);
create table brak (brakid integer, regid integer, letter varchar(100), data date, seria varchar(100),
  sign_ varchar(100), sign_add varchar(100), comments varchar(200), insertdate date, department varchar(100));
insert into drug values (1, 'Анальгин табл. 500мг №20');
insert into form values (1, 'таблетки');
insert into fabr values (1, 'Фармстандарт/Россия');
insert into registry values (10, 1, 1, 1);
insert into brak values (7, 10, 'Старое-1', '2019-05-06', '120523', 'Брак', 'Цвет', 'Изъять', '2019-05-07', 'КК');
commit;
