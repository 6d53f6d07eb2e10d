// Demo of the dialogs, dates and JScript: asks a date, writes a small
// JScript file to the temporary folder and runs it as a command, then shows
// the weekday, the time in UTC and the value the JScript set in an
// information alert that stays until it is closed.
const
  DayNames = 'понедельник,вторник,среда,четверг,пятница,суббота,воскресенье';
var
  d: TDateTime;
  js, day, answer: string;
  lines, names: TStringList;
  host: TActiveScript;
  weekday: Integer;
begin
  d := Date;
  if not QueryDate(d, 'Даты и JScript', 'Дата:') then Exit;
  day := FormatDateTime('dd.mm.yyyy', d);

  js := IncludeTrailingPathDelimiter(GetTempDir) + 'orv_demo_dialogs.js';
  lines := TStringList.Create;
  try
    lines.Add('var d = String(LUMVAR_VARS.GETVAR("Day")).split(".");');
    lines.Add('if (d.length != 3) throw new Error("нет даты");');
    lines.Add('LUMVAR_VARS.SETVAR("Result", "JScript: " + d[2] + "-" + d[1] + "-" + d[0]);');
    lines.SaveToFile(js);
  finally
    lines.Free;
  end;

  // The command string passes the date; a failed script raises here.
  DoCommandLine(js + '?Day=' + day);

  // The same file in a host of our own, to read the value back.
  host := TActiveScript.Create;
  try
    host.SetVariable('Day', day);
    host.ExecScript(js);
    if host.ErrorMsg <> '' then RaiseException(host.ErrorMsg + ' в позиции ' + host.ErrorPos);
    answer := VarToStr(host.GetVariable('Result'));
  finally
    host.Free;
  end;

  weekday := DayOfTheWeek(d);
  names := TStringList.Create;
  try
    names.CommaText := DayNames;
    CreateHintI('Дата: ' + day + ', день недели ' + IntToStr(weekday) + ' (' + names[weekday - 1] + ')' + #13#10 +
                'Сейчас по UTC: ' + DateTimeToUTCString(Now, False) + #13#10 + answer, 'Даты и JScript', 0);
  finally
    names.Free;
  end;
end.
