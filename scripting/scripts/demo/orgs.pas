// Demo of the database functions: the organisations read into a client
// dataset, the goods of each goods group counted in a query loop under a
// named lock, and the report stored in the database's file catalogue as
// scripts\demo\orgs_report.txt (see "Администрирование" -> "Встроенный в
// базу каталог файлов").
var
  orgs: TClientDataSet;
  q: TpFibQuery;
  report: TStringList;
  total: Integer;
begin
  report := TStringList.Create;
  orgs := TClientDataSet.Create(nil);
  try
    DBReadQuery(orgs, 'select id, name, inn from orgs order by id', []);
    report.Add('Организации: ' + IntToStr(orgs.RecordCount));
    orgs.First;
    while not orgs.Eof do
    begin
      report.Add('  ' + orgs.FieldByName('ID').AsString + ' ' + orgs.FieldByName('NAME').AsString);
      orgs.Next;
    end;

    if not LockParam('DEMO_ORGS_REPORT') then
      raise Exception.Create('Отчёт уже составляется на другом рабочем месте');
    q := DBCreateFibQuery(nil);
    try
      SetSQL(q, 'select g.name, count(r.id_goods) as cnt from goods_groups g ' +
                'left join goods_groups_ref r on r.id_goods_groups = g.id ' +
                'group by g.name order by g.name');
      q.ExecQuery;
      report.Add('Товаров по группам:');
      total := 0;
      while not q.Eof do
      begin
        report.Add('  ' + q.FieldByName('NAME').AsString + ': ' + IntToStr(q.FieldByName('CNT').AsInteger));
        total := total + q.FieldByName('CNT').AsInteger;
        q.Next;
      end;
      report.Add('Всего в группах: ' + IntToStr(total));
      q.Close;
    finally
      q.Free;
      UnLockParam('DEMO_ORGS_REPORT');
    end;

    DBFileFromStrings('scripts\demo\orgs_report.txt', report);
    CreateHintI('Отчёт сохранён в каталоге файлов базы: scripts\demo\orgs_report.txt (' +
                IntToStr(DBFileSize('scripts\demo\orgs_report.txt')) + ' байт)', 'Организации и товары', 0);
  finally
    orgs.Free;
    report.Free;
  end;
end.
