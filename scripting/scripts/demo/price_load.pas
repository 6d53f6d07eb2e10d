// Loads the supplier's price list (the organisation chosen in the
// organisations directory, variable ID) from the file catalogue's
// scripts\demo\protek_price.txt: a tab-separated file in the ANSI code page
// with the standard column names. Unchanged rows keep their identifiers;
// the counts of the load are shown when it ends.
var
  loader: TPriceLoader;
  fileName: string;
begin
  loader := TPriceLoader.Create(nil);
  try
    loader.ID_Price := loader.FindPrice(['id_orgs'], [ID]);
    if loader.ID_Price = 0 then
      raise Exception.Create('У организации нет прайс-листа');
    fileName := IncludeTrailingPathDelimiter(GetTempDir) + 'orv_demo_price_' + IntToStr(ID) + '.txt';
    DBFileToFile('scripts\demo\protek_price.txt', fileName);
    // The file's columns (each name the loader reads per row must be a column).
    loader.ClearFields;
    loader.Field_Code := 'code';
    loader.Field_Name_GOODS := 'name_goods';
    loader.Field_Name_Producer := 'name_producer';
    loader.Field_Name_Country := 'name_country';
    loader.Field_Price := 'price';
    loader.Field_NDS := 'nds';
    loader.Field_Quantity := 'amount';
    loader.Field_shelf_life := 'shelf_life';
    loader.Field_Barcode := 'barcode';
    loader.WaitText := 'Загрузка прайс-листа поставщика';
    loader.LoadFromTXT(fileName, #9, True, '', ctNone);
    DeleteFile(fileName);
    CreateHintI('Прошли: ' + IntToStr(loader.ResultCnt) +
                ', добавлено: ' + IntToStr(loader.ResultCntAdd) +
                ', удалено: ' + IntToStr(loader.ResultCntDel) +
                ', цены: ' + IntToStr(loader.ResultCntPrices) +
                ', остатки: ' + IntToStr(loader.ResultCntBalances),
                'Прайс-лист загружен');
  finally
    loader.Free;
  end;
end.
