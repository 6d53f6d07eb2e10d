program fidelity;
{$PACKSET 4}
uses SysUtils, Math;

type
  TColorKind = (ckRed, ckGreen, ckBlue);
  TKinds = set of TColorKind;

procedure TryInt(const S: string);
var
  v: Integer;
begin
  try
    v := StrToInt(S);
    WriteLn('StrToInt(', S, ')=', v);
  except
    on E: EConvertError do WriteLn('StrToInt(', S, ') ', E.ClassName);
  end;
end;

procedure TryInt64(const S: string);
var
  v: Int64;
begin
  try
    v := StrToInt64(S);
    WriteLn('StrToInt64(', S, ')=', v);
  except
    on E: EConvertError do WriteLn('StrToInt64(', S, ') ', E.ClassName);
  end;
end;

procedure Rounds(v: Double; d: Integer);
begin
  WriteLn(FloatToStr(v), ' ', d, ': ', FloatToStr(RoundTo(v, d)), ' ', FloatToStr(SimpleRoundTo(v, d)));
end;

var
  a, b: Integer;
  x, y: Double;
  k1, k2: TKinds;
  c: Cardinal;
  bt: Byte;
begin
  TryInt('12');
  TryInt('-12');
  TryInt('+12');
  TryInt('--12');
  TryInt('+-12');
  TryInt('- 12');
  TryInt(' 12');
  TryInt('12 ');
  TryInt('$FF');
  TryInt('$FFFFFFFF');
  TryInt('-2147483648');
  TryInt64('-9223372036854775808');
  TryInt64('9223372036854775807');
  TryInt64('9223372036854775808');
  TryInt64('$FFFFFFFF');
  a := 7;
  b := 0;
  try
    WriteLn(a div b);
  except
    on E: Exception do WriteLn('div: ', E.ClassName);
  end;
  try
    WriteLn(a mod b);
  except
    on E: Exception do WriteLn('mod: ', E.ClassName);
  end;
  x := 1;
  y := 0;
  try
    x := x / y;
    WriteLn(x);
  except
    on E: Exception do WriteLn('fdiv: ', E.ClassName);
  end;
  WriteLn(Format('[%*d] [%-*d] [%.*f] [%*.*f]', [5, 42, 4, 7, 2, 3.14159, 8, 3, 2.5]));
  WriteLn(Format('%g|%g|%g|%g', [1.5e20, 1.5e-7, 123456.0, 0.0001]));
  WriteLn(FloatToStrF(1.5e20, ffGeneral, 15, 0), '|', FloatToStrF(1.23e-10, ffGeneral, 15, 0));
  WriteLn(FloatToStrF(12345.678, ffExponent, 4, 2), '|', FloatToStrF(12345.678, ffExponent, 6, 0), '|', FloatToStrF(0.00123, ffExponent, 3, 3));
  WriteLn(FormatFloat('0.00e-00', 12345.678), '|', FormatFloat('0.00e-00', 0.000123), '|', FormatFloat('0.0E+0', 12345.678));
  x := 1;
  y := 3;
  WriteLn(Format('%.18f|%.20f|%.17f', [x / 10, x / y, 2 / y]));
  WriteLn(AnsiQuotedStr('it''s', '"'), '|', AnsiQuotedStr('a"b', '"'), '|', AnsiQuotedStr('x', ''''));
  WriteLn(Ord(True), ' ', Ord(False), ' ', Succ(False), ' ', Pred(True), ' ', True > False, ' ', False < True);
  WriteLn(High(Byte), ' ', Low(Byte), ' ', High(Word), ' ', High(ShortInt), ' ', Low(ShortInt), ' ', High(SmallInt), ' ', Low(SmallInt));
  WriteLn(High(Cardinal), ' ', Low(Cardinal), ' ', High(Boolean), ' ', Low(Boolean), ' ', Ord(Low(Char)));
  c := 4294967295;
  WriteLn(c, ' ', c div 2);
  c := c + 1;
  WriteLn(c);
  bt := 255;
  bt := bt + 1;
  WriteLn(bt);
  k1 := [ckRed, ckGreen];
  k2 := [ckRed];
  WriteLn(k2 <= k1, ' ', k1 <= k2, ' ', k1 >= k2, ' ', k2 >= k1, ' ', k1 <= k1);
  WriteLn(LongWord(k1), ' ', LongWord(k2));
  Rounds(1.235, -2);
  Rounds(1.245, -2);
  Rounds(-1.235, -2);
  Rounds(2.5, 0);
  Rounds(3.5, 0);
  Rounds(-2.5, 0);
  Rounds(1234.5, 1);
  Rounds(0.285, -2);
  Rounds(1.005, -2);
  Rounds(0.125, -2);
  Rounds(2.675, -2);
end.
