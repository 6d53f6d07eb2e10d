program control;
uses SysUtils;

type
  TDay = (Mon, Tue, Wed, Thu, Fri, Sat, Sun);
  TDays = set of TDay;

var
  log: string;

procedure Note(const S: string);
begin
  log := log + S + ';';
end;

function Classify(n: Integer): string;
begin
  case n of
    0: Result := 'zero';
    1, 2, 3: Result := 'small';
    4..9: Result := 'medium';
  else
    Result := 'large';
  end;
end;

function FindFirst(const a: array of Integer; v: Integer): Integer;
var
  i: Integer;
begin
  for i := Low(a) to High(a) do
    if a[i] = v then
    begin
      Result := i;
      Exit;
    end;
  Result := -1;
end;

function SafeDiv(a, b: Integer): string;
begin
  try
    Result := IntToStr(a div b);
  except
    on E: Exception do Result := 'error: ' + E.Message;
  end;
end;

procedure Nested(level: Integer);
begin
  try
    if level = 0 then raise Exception.Create('deep');
    Nested(level - 1);
  finally
    Note('unwind ' + IntToStr(level));
  end;
end;

procedure Sort(var a: array of Integer);
var
  i, j, t: Integer;
begin
  for i := Low(a) to High(a) - 1 do
    for j := i + 1 to High(a) do
      if a[j] < a[i] then
      begin
        t := a[i];
        a[i] := a[j];
        a[j] := t;
      end;
end;

var
  i, n, sum: Integer;
  days: TDays;
  d: TDay;
  primes: array[1..10] of Integer;
  dyn: array of Integer;
  grid: array[0..2, 0..2] of Integer;
  s: string;
  ok: Boolean;
begin
  for i := 0 to 12 do Write(Classify(i), ' ');
  WriteLn;

  n := 0;
  i := 2;
  while n < 10 do
  begin
    ok := True;
    for sum := 2 to i - 1 do
      if i mod sum = 0 then
      begin
        ok := False;
        Break;
      end;
    if ok then
    begin
      Inc(n);
      primes[n] := i;
    end;
    Inc(i);
  end;
  for i := 1 to 10 do Write(primes[i], ' ');
  WriteLn;
  WriteLn(FindFirst(primes, 13), ' ', FindFirst(primes, 4), ' ', FindFirst([5, 6, 7], 7));

  i := 0;
  repeat
    i := i + 3;
    if i = 9 then Continue;
    Write(i, ' ');
  until i > 15;
  WriteLn;

  days := [Mon, Wed, Fri];
  Include(days, Sun);
  Exclude(days, Mon);
  s := '';
  for d := Mon to Sun do
    if d in days then s := s + IntToStr(Ord(d));
  WriteLn(s, ' ', Wed in days, ' ', Tue in days, ' ', 3 in [1..5], ' ', 'q' in ['a'..'f', 'x']);

  SetLength(dyn, 6);
  for i := 0 to High(dyn) do dyn[i] := (i * 7) mod 6;
  Sort(dyn);
  for i := 0 to High(dyn) do Write(dyn[i], ' ');
  WriteLn(Length(dyn));

  for i := 0 to 2 do
    for n := 0 to 2 do
      grid[i, n] := i * 3 + n;
  sum := 0;
  for i := 0 to 2 do sum := sum + grid[i, i];
  WriteLn(sum, ' ', grid[2, 1]);

  WriteLn(SafeDiv(10, 3), ' ', SafeDiv(1, 0));
  try
    Nested(2);
  except
    on E: Exception do Note('caught ' + E.Message);
  end;
  WriteLn(log);

  try
    try
      raise Exception.Create('first');
    except
      on E: Exception do
      begin
        Note('handling ' + E.Message);
        raise Exception.Create('second');
      end;
    end;
  except
    on E: Exception do WriteLn('outer got ', E.Message);
  end;

  s := '';
  for i := 10 downto 1 do
  begin
    if i mod 4 = 0 then Continue;
    if i = 2 then Break;
    s := s + IntToStr(i);
  end;
  WriteLn(s);
end.
