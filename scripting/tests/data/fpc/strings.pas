program strings;
uses SysUtils;

function Reverse(const S: string): string;
var
  i: Integer;
begin
  Result := '';
  for i := Length(S) downto 1 do
    Result := Result + S[i];
end;

function CountChar(const S: string; C: Char): Integer;
var
  i: Integer;
begin
  Result := 0;
  for i := 1 to Length(S) do
    if S[i] = C then Inc(Result);
end;

var
  s, t: string;
  i: Integer;
  c: Char;
begin
  s := 'Hello, World';
  WriteLn(Length(s), ' ', UpperCase(s), ' ', LowerCase(s));
  WriteLn(Copy(s, 8, 5), '|', Copy(s, 20, 3), '|', Copy(s, 0, 2), '|');
  WriteLn(Pos('World', s), ' ', Pos('xyz', s), ' ', Pos('l', s));
  t := s;
  Delete(t, 6, 7);
  WriteLn(t);
  Insert(' there', t, 6);
  WriteLn(t);
  WriteLn(Reverse('abcdef'), ' ', CountChar('banana', 'a'));
  WriteLn('[', Trim('  pad  '), '][', TrimLeft('  pad  '), '][', TrimRight('  pad  '), ']');
  WriteLn(StringOfChar('*', 5), ' ', QuotedStr('it''s'));
  s := 'abc';
  s[2] := 'X';
  WriteLn(s, ' ', Ord(s[1]), ' ', Chr(72), Chr(105));
  t := '';
  for c := 'a' to 'e' do t := t + c;
  WriteLn(t);
  t := 'line1'#13#10'line2';
  WriteLn(Length(t), ' ', Pos(#10, t));
  WriteLn(IntToStr(-42), ' ', IntToStr(1234567890123), ' ', StrToInt('  77'), ' ', StrToIntDef('x', -1));
  WriteLn(CompareText('abc', 'ABD') < 0, ' ', SameText('Abc', 'aBC'), ' ', 'abc' < 'abd', ' ', 'b' > 'abc');
  WriteLn(StringReplace('a.b.c', '.', '::', [rfReplaceAll]), ' ', StringReplace('a.b.c', '.', '-', []));
  s := '';
  for i := 1 to 10 do
  begin
    if Odd(i) then continue;
    s := s + IntToStr(i) + ',';
  end;
  WriteLn(s);
  WriteLn(Format('[%s] [%5s] [%-5s] [%d] [%4d] [%-4d] [%.3d] [%x] [%%]', ['a', 'bc', 'de', 42, 7, 7, 5, 255]));
  WriteLn(IntToHex(48879, 6), ' ', UpCase('q'));
end.
