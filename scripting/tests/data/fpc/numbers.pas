program numbers;
uses SysUtils;

function Power2(n: Integer): Int64;
var
  i: Integer;
begin
  Result := 1;
  for i := 1 to n do Result := Result * 2;
end;

function Gcd(a, b: Integer): Integer;
begin
  while b <> 0 do
  begin
    Result := b;
    b := a mod b;
    a := Result;
  end;
  Result := a;
end;

var
  i, j: Integer;
  x, y: Double;
  big: Int64;
begin
  WriteLn(7 div 2, ' ', -7 div 2, ' ', 7 mod 3, ' ', -7 mod 3, ' ', 7 mod -3);
  WriteLn(2 + 3 * 4 - 6 div 2, ' ', (2 + 3) * (4 - 6), ' ', 17 and 5, ' ', 17 or 5, ' ', 17 xor 5, ' ', 1 shl 10, ' ', 1024 shr 3);
  WriteLn(Power2(40), ' ', Power2(62), ' ', Gcd(1071, 462));
  big := 1;
  for i := 1 to 20 do big := big * i;
  WriteLn(big, ' ', big div 1000000007, ' ', big mod 1000000007);
  x := 10 / 4;
  y := 1 / 3;
  WriteLn(x:0:2, ' ', y:0:5, ' ', y:10:3, ' ', -x:8:1);
  WriteLn(FloatToStr(x), ' ', FloatToStr(y), ' ', FloatToStr(0.1 + 0.2), ' ', FloatToStr(100), ' ', FloatToStr(-1.5e-3), ' ', FloatToStr(1e20));
  WriteLn(Round(2.5), ' ', Round(3.5), ' ', Round(-2.5), ' ', Round(2.6), ' ', Trunc(-3.7), ' ', Trunc(3.7));
  WriteLn(Abs(-5), ' ', Sqr(7), ' ', Sqrt(16):0:1, ' ', Frac(3.25):0:2, ' ', Int(-3.75):0:1);
  WriteLn(Format('%.2f|%8.3f|%-8.1f|%.0f|%f', [3.14159, 2.71828, 1.05, 2.5, 1 / 8]));
  WriteLn(Format('%n|%.1n', [1234567.891, 1000.05]));
  WriteLn(FormatFloat('0.00', 3.14159), ' ', FormatFloat('#,##0.00', 1234567.5), ' ', FormatFloat('0.###', 2.5), ' ',
    FormatFloat('000', 7), ' ', FormatFloat('#.##', 0.5), ' ', FormatFloat('0', 2.5), ' ', FormatFloat('0.0', -0.04));
  j := 0;
  for i := 1 to 1000 do
    if (i mod 3 = 0) or (i mod 5 = 0) then j := j + i;
  WriteLn(j);
  x := 0;
  for i := 1 to 100 do x := x + 1 / i;
  WriteLn(x:0:10);
  WriteLn(StrToFloat('2.5') * 2:0:1, ' ', High(Integer), ' ', Low(Integer), ' ', MaxInt);
  WriteLn(Ord(True), ' ', Ord('A'), ' ', Succ(5), ' ', Pred(5), ' ', Odd(3));
end.
