{ Benchmark: integer, float and string work and function calls. }
function Collatz(n: Integer): Integer;
var
  steps: Integer;
begin
  steps := 0;
  while n <> 1 do
  begin
    if n mod 2 = 0 then
      n := n div 2
    else
      n := 3 * n + 1;
    steps := steps + 1;
  end;
  Result := steps;
end;

function Weight(i: Integer): Double;
begin
  Result := Sqrt(i) / (i + 1.5);
end;

var
  i, total, sevens: Integer;
  x: Double;
  s: string;
begin
  total := 0;
  for i := 1 to 20000 do
    total := total + Collatz(i);
  x := 0;
  for i := 1 to 200000 do
    x := x + Weight(i);
  s := '';
  for i := 1 to 50000 do
    s := s + IntToStr(i mod 10);
  sevens := 0;
  for i := 1 to Length(s) do
    if s[i] = '7' then
      sevens := sevens + 1;
  WriteLn(total, ' ', Round(x), ' ', Length(s), ' ', sevens);
end.
