{ Virtual bank card terminal of the demo database and the tests.
  It charges no card: every payment, refund, slip and report is appended to a
  text file (VirtualTerminalFile, by default virtual_card_terminal.txt in the
  current folder). The till sets the card variables, calls an entry point by
  name and reads the slip (ChequeString) and the card details back.
  TwoSteps: true confirms the payment in RTLCC_Commit after the register
  printed the receipt; false (the default) makes it final at once.
  DeclineNext: the next payment or refund is declined. }

var
  VirtualTerminalFile: string;
  TwoSteps: Boolean;
  DeclineNext: Boolean;
  TermTransaction: Integer;
  PendingSum: Currency;

  // Read by the till.
  RTLCC_2STEPS, RTLCC_RETURN2STEPS: Boolean;
  ChequeString: string;
  ClientCard, CardName, TermNum, MerchantTSN, MerchantBatchNum: string;

  // Set by the till.
  Summary: Currency;
  USER_NAME: string;
  VarDevice: Variant;

procedure PrintSlip(const Text: string);
var
  Paper: TStringList;
begin
  Paper := TStringList.Create;
  try
    try
      Paper.LoadFromFile(VirtualTerminalFile);
    except
      Paper.Clear;
    end;
    Paper.Add(Text);
    Paper.SaveToFile(VirtualTerminalFile);
  finally
    Paper.Free;
  end;
end;

function MakeSlip(const Kind: string; Sum: Currency): string;
begin
  Result := 'ВИРТУАЛЬНЫЙ ТЕРМИНАЛ T0000001' + #13#10 + Kind + ' ' + FormatFloat('0.00', Sum) + #13#10 +
    'Карта ****0000 МИР  Операция ' + IntToStr(TermTransaction) + #13#10 + 'ОДОБРЕНО';
end;

procedure TakeCard(const Kind: string; Steps: Boolean);
begin
  if DeclineNext then
  begin
    DeclineNext := False;
    PrintSlip(Kind + ' ' + FormatFloat('0.00', Summary) + ': ОТКАЗ');
    raise Exception.Create('Операция по карте отклонена банком');
  end;
  Inc(TermTransaction);
  PendingSum := Summary;
  ChequeString := MakeSlip(Kind, Summary);
  ClientCard := '****0000';
  CardName := 'МИР';
  TermNum := 'T0000001';
  MerchantTSN := IntToStr(TermTransaction);
  MerchantBatchNum := '1';
  if Steps then
    PrintSlip(Kind + ' ' + FormatFloat('0.00', Summary) + ': ОЖИДАЕТ ПОДТВЕРЖДЕНИЯ')
  else
    PrintSlip(ChequeString);
end;

procedure RTLCC_Execute;
begin
  RTLCC_2STEPS := TwoSteps;
  TakeCard('ОПЛАТА', TwoSteps);
end;

procedure RTLCC_ExecuteReturn(OnlyReturn: Boolean = True);
begin
  RTLCC_RETURN2STEPS := TwoSteps;
  RTLCC_2STEPS := TwoSteps;
  TakeCard('ВОЗВРАТ', TwoSteps);
end;

procedure RTLCC_Commit;
begin
  PrintSlip('ПОДТВЕРЖДЕНО ' + FormatFloat('0.00', PendingSum));
  if TwoSteps then PrintSlip(ChequeString);
end;

procedure RTLCC_CommitReturn;
begin
  RTLCC_Commit;
end;

procedure RTLCC_PrintCheque(OnlyPrint: Boolean);
begin
  PrintSlip(ChequeString);
end;

procedure RTLCC_XReport;
begin
  PrintSlip('СВЕРКА ИТОГОВ (X) ' + USER_NAME);
end;

procedure RTLCC_ZReport;
begin
  PrintSlip('СВЕРКА ИТОГОВ (Z) ' + USER_NAME);
end;

begin
  if VirtualTerminalFile = '' then
    VirtualTerminalFile := 'virtual_card_terminal.txt';
  TermTransaction := 0;
end.
