// Demo of the table files: reads a small price list (CSV) into a client
// dataset under a wait window with a progress bar, lets the user map its
// columns onto a second dataset in the table-copy window and saves that
// dataset as a dBase table and an Excel workbook (in the folder ORV_DEMO_OUT
// names, or the temporary folder).
var
  dir, csvName, dbfName, xlsName, variant: string;
  lines: TStringList;
  src, dst: TClientDataSet;
  wait: TMyWait;
begin
  dir := GetEnvironmentVariable('ORV_DEMO_OUT');
  if dir = '' then dir := GetTempDir;
  dir := IncludeTrailingPathDelimiter(dir) + 'orv_tables_demo';
  ForceDirectories(dir);
  dir := IncludeTrailingPathDelimiter(dir);
  csvName := dir + 'demo_prices.csv';
  dbfName := dir + 'DEMO_PRICES.DBF';
  xlsName := dir + 'demo_prices.xlsx';

  // The price list as the catalogue keeps it (scripts\demo\tables.csv).
  lines := TStringList.Create;
  try
    lines.Add('КОД;НАИМЕНОВАНИЕ;ЦЕНА;КОЛ');
    lines.Add('101;Аспирин 500 мг №10;45,50;12');
    lines.Add('102;Бинт стерильный 7х14;38,00;40');
    lines.Add('103;Вата хирургическая 100 г;62,90;15');
    lines.Add('104;Йод 5% 10 мл;27,40;30');
    lines.Add('105;Пластырь бактерицидный;15,00;100');
    lines.SaveToFile(csvName);
  finally
    lines.Free;
  end;

  src := TClientDataSet.Create(nil);
  dst := TClientDataSet.Create(nil);
  wait := TMyWait.Create('Чтение прайс-листа', nil, nil, True);
  try
    ReadTXT(src, csvName, ';', True, '', ctNone);
    // A pass over the rows under the progress bar (the stop button ends the script).
    wait.SetProgressBounds(0, src.RecordCount);
    wait.SHOWProgress;
    src.First;
    while not src.Eof do
    begin
      wait.IncProgress;
      wait.AdvancedText := src.FieldByName('НАИМЕНОВАНИЕ').AsString;
      wait.CheckStopAbort;
      src.Next;
    end;
    wait.HIDE;

    dst.FieldDefs.Add('CODE', ftInteger);
    dst.FieldDefs.Add('NAME', ftString, 60);
    dst.FieldDefs.Add('PRICE', ftFloat);
    dst.CreateDataSet;
    dst.FieldByName('CODE').DisplayLabel := 'Код';
    dst.FieldByName('NAME').DisplayLabel := 'Наименование';
    dst.FieldByName('PRICE').DisplayLabel := 'Цена';
    variant := '';
    if CopyTab2Tab(src, dst, nil, True, variant) then
    begin
      TableCopyD(dbfName, dst);
      SaveDatasetToExcel(xlsName, dst);
      CreateHintI('Сохранено строк: ' + IntToStr(dst.RecordCount) + #13#10 + dbfName + #13#10 + xlsName, 'Таблицы и файлы', 0);
    end;
  finally
    wait.Free;
    dst.Free;
    src.Free;
  end;
end.
