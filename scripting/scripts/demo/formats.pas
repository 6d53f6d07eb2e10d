// Demo of the data formats: takes the small price workbook and its XML schema
// from the file catalogue (scripts\demo\demo_prices.xlsx and .xsd; without
// them it makes both) into the folder ORV_DEMO_OUT names, or the temporary
// folder, reads the workbook, writes its rows as JSON and XML, checks the XML
// against the schema, packs the three files into a zip and shows the
// archive's listing.
var
  dir, xsdName, bookName, jsonName, xmlName, zipName, check, listing: string;
  book: TXlsFile;
  rows, item: TJSONObject;
  price: TJSONNumber;
  list: TJSONArray;
  doc: TJclSimpleXML;
  row: TJclSimpleXMLElem;
  lines: TStringList;
  data: TMemoryStream;
  streams: TObjectList;
  r, f: Integer;
begin
  dir := GetEnvironmentVariable('ORV_DEMO_OUT');
  if dir = '' then dir := GetTempDir;
  dir := IncludeTrailingPathDelimiter(dir) + 'orv_formats_demo';
  ForceDirectories(dir);
  dir := IncludeTrailingPathDelimiter(dir);
  bookName := dir + 'demo_prices.xlsx';
  xsdName := dir + 'demo_prices.xsd';
  jsonName := dir + 'demo_prices.json';
  xmlName := dir + 'demo_prices.xml';
  zipName := dir + 'demo_prices.zip';

  if DBFileExists('scripts\demo\demo_prices.xlsx') and DBFileExists('scripts\demo\demo_prices.xsd') then
  begin
    DBFileToFile('scripts\demo\demo_prices.xlsx', bookName);
    DBFileToFile('scripts\demo\demo_prices.xsd', xsdName);
  end
  else
  begin
    // The schema of the price list.
    lines := TStringList.Create;
    try
      lines.Add('<?xml version="1.0" encoding="UTF-8"?>');
      lines.Add('<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">');
      lines.Add(' <xs:element name="prices"><xs:complexType><xs:sequence>');
      lines.Add('  <xs:element name="row" maxOccurs="unbounded"><xs:complexType><xs:sequence>');
      lines.Add('   <xs:element name="name" type="xs:string"/><xs:element name="price" type="xs:decimal"/>');
      lines.Add('  </xs:sequence><xs:attribute name="code" type="xs:string" use="required"/></xs:complexType></xs:element>');
      lines.Add(' </xs:sequence></xs:complexType></xs:element>');
      lines.Add('</xs:schema>');
      lines.SaveToFile(xsdName);
    finally
      lines.Free;
    end;

    // The workbook: a title row and three goods.
    book := TXlsFile.Create;
    try
      book.NewFile(1);
      book.SetCellValue(1, 1, 'Код'); book.SetCellValue(1, 2, 'Наименование'); book.SetCellValue(1, 3, 'Цена');
      book.SetCellValue(2, 1, '4601'); book.SetCellValue(2, 2, 'Аспирин 500 мг'); book.SetCellValue(2, 3, 125.5);
      book.SetCellValue(3, 1, '4602'); book.SetCellValue(3, 2, 'Бинт "стерильный"'); book.SetCellValue(3, 3, 48);
      book.SetCellValue(4, 1, '4603'); book.SetCellValue(4, 2, 'Пластырь <малый>'); book.SetCellValue(4, 3, 12.75);
      book.Save(bookName, ffXlsx);
    finally
      book.Free;
    end;
  end;

  // JSON and XML of the rows.
  book := TXlsFile.Create;
  rows := TJSONObject.Create;
  doc := TJclSimpleXML.Create;
  try
    book.Open(bookName);
    list := TJSONArray.Create;
    rows.AddPair3('prices', list);
    doc.Root.Name := 'prices';
    for r := 2 to book.RowCount do
    begin
      item := TJSONObject.Create;
      item.AddPair('code', book.GetCellValue(r, 1));
      item.AddPair('name', book.GetCellValue(r, 2));
      // The number's JSON text is also the schema's decimal (a point, never a comma).
      price := TJSONNumber.Create1(book.GetCellValue(r, 3));
      item.AddPair3('price', price);
      list.AddOBJ(item);
      row := doc.Root.Items.Add('row');
      row.Properties.Add('code', book.GetCellValue(r, 1));
      row.Items.Add_Str('name', book.GetCellValue(r, 2));
      row.Items.Add_Str('price', price.Value);
    end;
    // JSON in UTF-8, as every reader of it expects.
    f := FileCreate(jsonName);
    try
      FileWriteString(f, rows.ToString, wstUTF8);
    finally
      FileClose(f);
    end;
    doc.IndentString := '  ';
    doc.AutoIndent := True;
    doc.SaveToFile(xmlName);
  finally
    doc.Free;
    rows.Free;
    book.Free;
  end;

  check := ValidateXMLFileWithXSD(xmlName, xsdName);
  if check <> '' then raise Exception.Create('XML не прошел проверку: ' + check);

  DeleteFile(zipName);
  ZipAdd(zipName, bookName + ';' + jsonName + ';' + xmlName, dir);

  // The listing, read back from the archive.
  data := TMemoryStream.Create;
  streams := TObjectList.Create;
  try
    data.LoadFromFile(zipName);
    listing := ZipExtractAllSL(data, streams);
    listing := StringReplace(listing, ';', #13#10, [rfReplaceAll]);
    ShowMessage('Архив ' + zipName + ' (' + IntToStr(streams.Count) + ' файла, схема: XML верен):' + #13#10 + listing);
  finally
    streams.Free;
    data.Free;
  end;
end.
