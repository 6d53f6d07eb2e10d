program masks;
{ The display masks of the printed-form editor under FormatFloat and FormatDateTime. }
uses SysUtils;
const
  NumMasks: array[0..6] of string = ('#.00', '#.00; ; ;', '#.00;-#.00; ;', '#.#', '#.#;-#.#; ;',
    '### ### ###.00', '0.000');
  Values: array[0..7] of Double = (0, 1234567.891, -2.5, 0.125, 1.005, 99.95, -0.004, 123456789012.5);
  DateMasks: array[0..2] of string = ('dd.mm.yy', 'dd.mm.yyyy', 'dd.mm.yyyy hh:nn');
var
  i, j: Integer;
  d: TDateTime;
begin
  DefaultFormatSettings.DecimalSeparator := '.';
  DefaultFormatSettings.ThousandSeparator := ',';
  for i := 0 to High(NumMasks) do
    for j := 0 to High(Values) do
      WriteLn(NumMasks[i], '|', FormatFloat(NumMasks[i], Values[j]), '|');
  d := EncodeDate(2026, 3, 7) + EncodeTime(9, 5, 0, 0);
  for i := 0 to High(DateMasks) do
    WriteLn(DateMasks[i], '|', FormatDateTime(DateMasks[i], d), '|');
end.
