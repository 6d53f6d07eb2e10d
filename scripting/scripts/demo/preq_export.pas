// Export of a request to a supplier (demo). The program hands the script
// the supplier's address (VarExportEMail), the flag of original prices
// (VarExportOutPreqOriginalPrices), every filled header value of the request
// as VAR + column (VARID, VARNUMBER_DOC, VARNAME_ORG...), its rows as Dataset
// and the PDF of the request (VarExportReport, empty without a report). A
// real supplier's script would build its file and send it; this one writes
// what it was given to the log folder as preq_<ID>.txt.
var
  L: TStringList;
begin
  L := TStringList.Create;
  try
    L.Add('Заявка ' + VarToStr(VARID) + ' для ' + VarExportEMail);
    L.Add('PDF: ' + VarExportReport);
    if VarExportOutPreqOriginalPrices then
      L.Add('Цены: по прайс-листу')
    else
      L.Add('Цены: заявки');
    Dataset.First;
    while not Dataset.Eof do
    begin
      L.Add(Dataset.FieldByName('NAME1').AsString + ';' + Dataset.FieldByName('QUANTITY').AsString + ';' +
            Dataset.FieldByName('PRICE').AsString);
      Dataset.Next;
    end;
    L.SaveToFile(GetLogFilesDir + 'preq_' + VarToStr(VARID) + '.txt');
  finally
    L.Free;
  end;
end.
