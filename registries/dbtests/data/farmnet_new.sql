-- A Фармнет database of the newer layout (DRUG.NAME); the test puts the
-- database's path in place of DBPATH and feeds the script to isql-fb in WIN1251.
set names WIN1251;
create database 'DBPATH' user 'SYSDBA' default character set WIN1251;
create table drug (drugid integer, name varchar(200));
create table form (formid integer, name varchar(200));
create table fabr (fabrid integer, name varchar(200));
create table registry (regid integer, drugid integer, formid integer, fabrid integer);
create table brak (brakid integer, regid integer, letter_num varchar(100), letter_date date, serial varchar(100),
  sign varchar(100), sign_add varchar(100), comments varchar(200), inser_date date, department varchar(100));
insert into drug values (1, 'Но-шпа табл. 40мг №24');
insert into form values (1, 'таблетки 40 мг');
insert into fabr values (1, 'Pharma Ltd/Германия');
insert into fabr values (2, 'A/B/C');
insert into fabr values (3, 'Хиноин');
insert into registry values (10, 1, 1, 1);
insert into registry values (11, 1, 1, 2);
insert into registry values (12, 1, 1, 3);
insert into brak values (501, 10, '01И-1/24', '2024-01-15', 'NS5521', 'Брак', 'Описание', 'Изъять', '2024-01-20', 'КК');
insert into brak values (502, 11, '01И-1/24', null, 'X2', 'Брак', '', '', null, 'КК');
insert into brak values (503, 12, '01И-2/24', '2024-02-01', 'H3', 'Фальсификат', 'Упаковка', 'Изъять', null, 'КК');
commit;
