// Demo of the string, number and file functions: builds a sales slip (a
// centred header, money lines, a rounded price, a quantity in parts of a
// pack, the total in words), saves it, lists the slips of the folder and
// shows the text. The file goes to the folder ORV_DEMO_OUT names (or the
// temporary folder).
const
  W = 40;
var
  dir, slip, line: string;
  names, files: TStringList;
  prices: Variant;
  nums: Variant;
  dens: Variant;
  i: Integer;
  num: Int64;
  den: Integer;
  sum, total: Double;
begin
  dir := GetEnvironmentVariable('ORV_DEMO_OUT');
  if dir = '' then dir := GetTempDir;
  dir := IncludeTrailingPathDelimiter(dir);

  names := TStringList.Create;
  files := TStringList.Create;
  try
    StringToList('Аспирин 500 мг;Бинт стерильный;Витамин C 30 таб.', names, ';');
    prices := VarArrayOf([105.5, 1234.4, 89.99]);
    nums := VarArrayOf([3, 1, 2]);
    dens := VarArrayOf([2, 1, 1]);

    slip := StrCenter('ТОВАРНЫЙ ЧЕК № 17', W, ' ');
    IncStrCR(slip, StringOfChar('=', W));
    total := 0;
    for i := 0 to names.Count - 1 do
    begin
      // A quantity in parts of a pack: 3/2 is one pack and a half.
      sum := RoundTo(RationalToFloat(nums[i], dens[i]) * prices[i], -2);
      total := total + sum;
      IncStrCR(slip, names[i]);
      line := StrPadLeft(AsNormString(nums[i], dens[i]), 9, ' ') + ' x ' + StrPadLeft(znCurrToStrF(prices[i], ',', '', ' ', 2), 9, ' ');
      IncStrCR(slip, line + StrPadLeft('= ' + znCurrToStrF(sum, ',', '', ' ', 2), W - Length(line), ' '));
    end;
    // Half a pack more of the first goods.
    num := nums[0];
    den := dens[0];
    RationalAdd(num, den, 1, 2);
    IncStrCR(slip, 'Аспирин в запасе: ' + RationalToString(num, den) + ' уп.');
    IncStrCR(slip, 'Цена со скидкой 7%: ' + znCurrToStrF(RoundTo(prices[1] * 0.93, -2), ',', 'р.', ' ', 2));
    IncStrCR(slip, StringOfChar('-', W));
    IncStrCR(slip, StrPadRight('ИТОГО', W - 12, '.') + StrPadLeft(znCurrToStrF(total, ',', '', ' ', 2), 12, '.'));
    IncStrCR(slip, MoneyText(total));
    StringToFile(dir + 'strings_demo.txt', slip);

    // The slips of the folder, the new one among them.
    GetFileList(dir, files, 'strings_demo*.txt');
    IncStrCR(slip, StringOfChar('-', W));
    IncStrCR(slip, 'Файлы чеков: ' + ListToString(files, ', '));
    StringToFile(dir + 'strings_demo.txt', slip);
  finally
    files.Free;
    names.Free;
  end;
  ShowMessage(slip);
end.
