{ Virtual fiscal register of the demo database and the tests.
  It prints nothing on paper: every receipt, report and slip is appended to a
  text file (VirtualRegisterFile, by default virtual_register.txt in the
  current folder). The till sets the receipt variables, calls an entry point
  by name and reads the result variables back.
  The register's counters (shift, document number, totals) live in a state
  file beside the paper (VirtualRegisterFile + '.state') and every fiscal
  document gets a line in the journal (VirtualRegisterFile + '.journal'), so
  numbering goes on after a restart. A test makes an entry fail once by
  naming it in FailNextEntry. }

var
  // Where the "paper" goes; the program may set it before the main block runs.
  VirtualRegisterFile: string;
  // Register state: kept in globals, the main block runs once per load.
  RegSerial: string;
  RegSession: Integer;
  RegDocNumber: Integer;
  RegShiftOpen: Boolean;
  RegCashInDrawer: Currency;
  RegSalesTotal: Currency;
  RegReturnsTotal: Currency;

  // Results read by the till after CASH_GetNumbers and CASH_Execute.
  ResultSerialNumber: string;
  ResultSessionNumber: string;
  ResultDocumentNumber: Integer;
  ResultSerialNumberFN: string;
  ResultRegNumberFN: string;
  ResultDocumentNumberFN: string;
  ResultDocumentSignFN: string;
  VarDevice: Variant;

  // Set by the till before a call.
  Summary, PaySummary: Currency;
  DiscountSummary: Double;
  DOC_TYPE_CLOSE: Integer;
  IsReturn: Boolean;
  USER_NAME, ClientName, EMAIL: string;
  Dataset: TDataSet;
  ResultRegisterListNames, ResultRegisterListValues: TStrings;
  // The entry (any case) whose next call fails with a register fault.
  FailNextEntry: string;

procedure CheckFail(const Entry: string);
begin
  if (FailNextEntry <> '') and (UpperCase(FailNextEntry) = UpperCase(Entry)) then
  begin
    FailNextEntry := '';
    raise Exception.Create('Ошибка ККМ: сбой при выполнении ' + Entry);
  end;
end;

function Kop(Value: Currency): string;
begin
  Result := FormatFloat('0', Value * 100);
end;

procedure SaveState;
var
  L: TStringList;
  Open: string;
begin
  L := TStringList.Create;
  try
    if RegShiftOpen then Open := '1' else Open := '0';
    L.Add(IntToStr(RegSession));
    L.Add(IntToStr(RegDocNumber));
    L.Add(Open);
    L.Add(Kop(RegCashInDrawer));
    L.Add(Kop(RegSalesTotal));
    L.Add(Kop(RegReturnsTotal));
    L.SaveToFile(VirtualRegisterFile + '.state');
  finally
    L.Free;
  end;
end;

procedure LoadState;
var
  L: TStringList;
  Last: string;
  N: Integer;
begin
  L := TStringList.Create;
  try
    try
      L.LoadFromFile(VirtualRegisterFile + '.state');
    except
      L.Clear; // a new register
    end;
    if L.Count >= 6 then
    begin
      RegSession := StrToInt(L[0]);
      RegDocNumber := StrToInt(L[1]);
      RegShiftOpen := L[2] = '1';
      RegCashInDrawer := StrToInt(L[3]) / 100;
      RegSalesTotal := StrToInt(L[4]) / 100;
      RegReturnsTotal := StrToInt(L[5]) / 100;
    end;
    // The journal holds the documents: a number it has is spent, also when
    // the register stopped before its counters were written.
    try
      L.LoadFromFile(VirtualRegisterFile + '.journal');
    except
      L.Clear;
    end;
    if L.Count > 0 then
    begin
      Last := L[L.Count - 1];
      N := StrToIntDef(Copy(Last, 1, Pos(';', Last) - 1), 0);
      if N > RegDocNumber then RegDocNumber := N;
    end;
  finally
    L.Free;
  end;
end;

// One line per fiscal document: number, shift, kind, sum in kopecks.
procedure Journal(const Kind: string; Sum: Currency);
var
  L: TStringList;
begin
  L := TStringList.Create;
  try
    try
      L.LoadFromFile(VirtualRegisterFile + '.journal');
    except
      L.Clear;
    end;
    L.Add(IntToStr(RegDocNumber) + ';' + IntToStr(RegSession) + ';' + Kind + ';' + Kop(Sum));
    L.SaveToFile(VirtualRegisterFile + '.journal');
  finally
    L.Free;
  end;
  SaveState;
end;

procedure PrintLines(Lines: TStringList);
var
  Paper: TStringList;
  i: Integer;
begin
  Paper := TStringList.Create;
  try
    try
      Paper.LoadFromFile(VirtualRegisterFile);
    except
      Paper.Clear; // a new roll
    end;
    for i := 0 to Lines.Count - 1 do
      Paper.Add(Lines[i]);
    Paper.SaveToFile(VirtualRegisterFile);
  finally
    Paper.Free;
  end;
end;

procedure PrintLine(const S: string);
var
  L: TStringList;
begin
  L := TStringList.Create;
  try
    L.Add(S);
    PrintLines(L);
  finally
    L.Free;
  end;
end;

function FiscalSign(DocNumber: Integer; Sum: Currency): string;
var
  h, i: Integer;
  s: string;
begin
  s := RegSerial + IntToStr(DocNumber) + FormatFloat('0.00', Sum);
  h := 5381;
  for i := 1 to Length(s) do
    h := (h * 33 + Ord(s[i])) mod 1000000007;
  Result := Format('%.10d', [h]);
end;

procedure FillResults;
begin
  ResultSerialNumber := RegSerial;
  ResultSessionNumber := IntToStr(RegSession);
  ResultDocumentNumber := RegDocNumber;
  ResultSerialNumberFN := '9999078900001234';
  ResultRegNumberFN := '0000000001012345';
  ResultDocumentNumberFN := IntToStr(RegDocNumber);
end;

procedure OpenShiftIfNeeded;
begin
  if not RegShiftOpen then
  begin
    Inc(RegSession);
    RegShiftOpen := True;
    RegSalesTotal := 0;
    RegReturnsTotal := 0;
    PrintLine('ОТКРЫТИЕ СМЕНЫ ' + IntToStr(RegSession));
    SaveState;
  end;
end;

function FieldText(DS: TDataSet; const Names: array of string): string;
var
  i: Integer;
  F: TField;
begin
  Result := '';
  for i := 0 to High(Names) do
  begin
    F := DS.FindField(Names[i]);
    if F <> nil then
    begin
      Result := F.AsString;
      Exit;
    end;
  end;
end;

function FieldNumber(DS: TDataSet; const Names: array of string): Double;
var
  i: Integer;
  F: TField;
begin
  Result := 0;
  for i := 0 to High(Names) do
  begin
    F := DS.FindField(Names[i]);
    if (F <> nil) and not F.IsNull then
    begin
      Result := F.AsFloat;
      Exit;
    end;
  end;
end;

// The row's quantity as sold: whole packs, or a part of a pack as its
// fraction ("1/2", "1 1/3") when the rows carry the pack's parts; Qty gets
// its value.
function QuantityText(DS: TDataSet; var Qty: Double): string;
var
  Num, Dnmr: Integer;
begin
  Qty := FieldNumber(DS, ['QUANTITY', 'QUANT']);
  Dnmr := Round(FieldNumber(DS, ['QUANTITY_DNMR', 'QUANT_DNMR']));
  Result := FormatFloat('0.###', Qty);
  if (Dnmr <= 1) or (Frac(Qty) <> 0) then Exit;
  Num := Round(Qty);
  Qty := Num / Dnmr;
  if Num mod Dnmr = 0 then
    Result := IntToStr(Num div Dnmr)
  else if Num < Dnmr then
    Result := IntToStr(Num) + '/' + IntToStr(Dnmr)
  else
    Result := IntToStr(Num div Dnmr) + ' ' + IntToStr(Num mod Dnmr) + '/' + IntToStr(Dnmr);
end;

procedure CASH_CheckDevice;
begin
  CheckFail('CASH_CheckDevice');
  VarDevice := 'VIRTUAL:' + RegSerial;
end;

procedure CASH_GetNumbers;
begin
  CheckFail('CASH_GetNumbers');
  FillResults;
  ResultDocumentSignFN := '';
end;

procedure CASH_Execute;
var
  L: TStringList;
  Total, Change, Pay: Currency;
  Qty, Price, RowSum: Double;
  Title, QtyText: string;
begin
  CheckFail('CASH_Execute');
  OpenShiftIfNeeded;
  L := TStringList.Create;
  try
    if IsReturn then Title := 'ВОЗВРАТ ПРИХОДА' else Title := 'КАССОВЫЙ ЧЕК / ПРИХОД';
    Inc(RegDocNumber);
    L.Add('========================================');
    L.Add(Title);
    L.Add(Format('Чек %d  Смена %d  Кассир %s', [RegDocNumber, RegSession, USER_NAME]));
    Total := 0;
    if Assigned(Dataset) then
    begin
      Dataset.First;
      while not Dataset.Eof do
      begin
        QtyText := QuantityText(Dataset, Qty);
        Price := FieldNumber(Dataset, ['PRICE']);
        RowSum := FieldNumber(Dataset, ['SUMMA', 'SUMM']);
        if RowSum = 0 then RowSum := Qty * Price;
        L.Add(FieldText(Dataset, ['NAME', 'GOODS_NAME']));
        L.Add(Format('  %s x %s = %s', [QtyText, FormatFloat('0.00', Price), FormatFloat('0.00', RowSum)]));
        Total := Total + RowSum;
        Dataset.Next;
      end;
    end;
    if Summary <> 0 then Total := Summary;
    if DiscountSummary <> 0 then
      L.Add('Скидка: ' + FormatFloat('0.00', DiscountSummary));
    L.Add('ИТОГ: ' + FormatFloat('0.00', Total));
    case DOC_TYPE_CLOSE of
      0: begin
           Pay := PaySummary;
           if Pay < Total then Pay := Total;
           Change := Pay - Total;
           L.Add('НАЛИЧНЫМИ: ' + FormatFloat('0.00', Pay));
           L.Add('СДАЧА: ' + FormatFloat('0.00', Change));
           if IsReturn then RegCashInDrawer := RegCashInDrawer - Total
           else RegCashInDrawer := RegCashInDrawer + Total;
         end;
      1, 2: L.Add('БЕЗНАЛИЧНЫМИ: ' + FormatFloat('0.00', Total));
    else
      L.Add('ПРЕДОПЛАТА: ' + FormatFloat('0.00', Total));
    end;
    if IsReturn then RegReturnsTotal := RegReturnsTotal + Total
    else RegSalesTotal := RegSalesTotal + Total;
    if ClientName <> '' then L.Add('Покупатель: ' + ClientName);
    if EMAIL <> '' then L.Add('Эл. адрес покупателя: ' + EMAIL);
    FillResults;
    ResultDocumentSignFN := FiscalSign(RegDocNumber, Total);
    L.Add('ФН ' + ResultSerialNumberFN + '  ФД ' + ResultDocumentNumberFN + '  ФП ' + ResultDocumentSignFN);
    PrintLines(L);
    Journal(Title, Total);
  finally
    L.Free;
  end;
end;

procedure CASH_OpenDrawer;
begin
  CheckFail('CASH_OpenDrawer');
  PrintLine('ДЕНЕЖНЫЙ ЯЩИК ОТКРЫТ');
end;

procedure Cash_DoSummaryIn;
begin
  CheckFail('Cash_DoSummaryIn');
  OpenShiftIfNeeded;
  RegCashInDrawer := RegCashInDrawer + Summary;
  PrintLine('ВНЕСЕНИЕ ' + FormatFloat('0.00', Summary));
  Journal('ВНЕСЕНИЕ', Summary);
end;

procedure Cash_DoSummaryOut;
begin
  CheckFail('Cash_DoSummaryOut');
  if Summary > RegCashInDrawer then
    raise Exception.Create('В кассе недостаточно наличных: ' + FormatFloat('0.00', RegCashInDrawer));
  RegCashInDrawer := RegCashInDrawer - Summary;
  PrintLine('ИЗЪЯТИЕ ' + FormatFloat('0.00', Summary));
  Journal('ИЗЪЯТИЕ', Summary);
end;

procedure CASH_XReport;
begin
  CheckFail('CASH_XReport');
  PrintLine(Format('X-ОТЧЕТ смена %d: продажи %s, возвраты %s, в кассе %s',
    [RegSession, FormatFloat('0.00', RegSalesTotal), FormatFloat('0.00', RegReturnsTotal), FormatFloat('0.00', RegCashInDrawer)]));
  Journal('X-ОТЧЕТ', RegSalesTotal);
end;

procedure CASH_ZReport;
begin
  CheckFail('CASH_ZReport');
  PrintLine(Format('Z-ОТЧЕТ смена %d: продажи %s, возвраты %s',
    [RegSession, FormatFloat('0.00', RegSalesTotal), FormatFloat('0.00', RegReturnsTotal)]));
  RegShiftOpen := False;
  Journal('Z-ОТЧЕТ', RegSalesTotal);
end;

procedure CASH_SectionReport;
begin
  CheckFail('CASH_SectionReport');
  PrintLine('ОТЧЕТ ПО СЕКЦИЯМ: секция 1 ' + FormatFloat('0.00', RegSalesTotal));
end;

procedure CASH_UsersReport;
begin
  CheckFail('CASH_UsersReport');
  PrintLine('ОТЧЕТ ПО КАССИРАМ');
end;

procedure CASH_CancelCheck;
begin
  CheckFail('CASH_CancelCheck');
  PrintLine('ЧЕК АННУЛИРОВАН');
end;

procedure CASH_RepeatCheck;
begin
  CheckFail('CASH_RepeatCheck');
  PrintLine('ПОВТОР ПЕЧАТИ ЧЕКА ' + IntToStr(RegDocNumber));
end;

procedure Cash_ShowProperties;
begin
  CheckFail('Cash_ShowProperties');
  PrintLine('Виртуальный регистратор ' + RegSerial);
end;

procedure Cash_RegistersReport;
begin
  CheckFail('Cash_RegistersReport');
  ResultRegisterListNames.Add('Продажи за смену');
  ResultRegisterListValues.Add(FormatFloat('0.00', RegSalesTotal));
  ResultRegisterListNames.Add('Возвраты за смену');
  ResultRegisterListValues.Add(FormatFloat('0.00', RegReturnsTotal));
  ResultRegisterListNames.Add('Наличных в кассе');
  ResultRegisterListValues.Add(FormatFloat('0.00', RegCashInDrawer));
end;

procedure CASH_CheckShiftState(OpenIfClosed, CloseIfExpired: Boolean);
begin
  CheckFail('CASH_CheckShiftState');
  if OpenIfClosed then OpenShiftIfNeeded;
end;

procedure CASH_PrintText(Strings: TStrings; NeedConnect: Boolean = True; RepeatPrint: Integer = 1;
  CutAfter: Boolean = False; CutLine: Boolean = False; CutLineText: string = '';
  CutLineLength: Integer = 0; CutLineSleep: Integer = 0);
var
  L: TStringList;
  n, i: Integer;
begin
  CheckFail('CASH_PrintText');
  L := TStringList.Create;
  try
    for n := 1 to RepeatPrint do
    begin
      for i := 0 to Strings.Count - 1 do
        L.Add(Strings[i]);
      if CutLine then
        L.Add(StringOfChar('-', CutLineLength) + CutLineText);
    end;
    if CutAfter then L.Add('--- отрез ---');
    PrintLines(L);
  finally
    L.Free;
  end;
end;

begin
  if VirtualRegisterFile = '' then
    VirtualRegisterFile := 'virtual_register.txt';
  RegSerial := '00000000VIRTUAL1';
  RegSession := 0;
  RegDocNumber := 0;
  RegShiftOpen := False;
  RegCashInDrawer := 0;
  VarDevice := Null;
  LoadState;
end.
