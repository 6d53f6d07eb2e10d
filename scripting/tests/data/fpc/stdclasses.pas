program stdclasses;
{$PACKSET 4}
uses SysUtils, Classes, IniFiles;

type
  TOpt = (opA, opB, opC, opD);
  TOpts = set of TOpt;

var
  ms, ms2: TMemoryStream;
  ss: TStringStream;
  fs: TFileStream;
  l: TList;
  ini: TIniFile;
  mem: TMemIniFile;
  sl: TStringList;
  dir, s: string;
  i: Integer;
  o: TOpts;
begin
  // The test gives both runs a folder of their own.
  dir := GetEnvironmentVariable('ORV_FPC_WORK') + '/';
  ss := TStringStream.Create('Hello, streams');
  WriteLn(ss.Size, ' ', ss.Position, ' ', ss.DataString);
  ss.Position := 7;
  WriteLn(ss.ReadString(3), ' ', ss.Position);
  ss.Seek(0, soFromEnd);
  ss.WriteString('!');
  WriteLn(ss.DataString, ' ', ss.Size);
  ss.Position := 10;
  WriteLn('[', ss.ReadString(100), '] ', ss.Position);
  ms := TMemoryStream.Create;
  ss.Position := 0;
  WriteLn(ms.CopyFrom(ss, 5), ' ', ms.Size, ' ', ms.Position);
  ms.CopyFrom(ss, 0);
  WriteLn(ms.Size);
  ms.SaveToFile(dir + 'a.bin');
  fs := TFileStream.Create(dir + 'b.bin', fmCreate);
  ms.Position := 0;
  fs.CopyFrom(ms, ms.Size);
  WriteLn(fs.Size, ' ', fs.Position);
  fs.Free;
  fs := TFileStream.Create(dir + 'b.bin', fmOpenRead or fmShareDenyNone);
  ms2 := TMemoryStream.Create;
  ms2.CopyFrom(fs, 0);
  WriteLn(ms2.Size, ' ', fs.Seek(-3, soFromEnd), ' ', fs.Seek(1, soFromCurrent));
  fs.Free;
  ms2.LoadFromFile(dir + 'a.bin');
  WriteLn(ms2.Size);
  ms.Free;
  ms2.Free;
  ss.Free;
  try
    fs := TFileStream.Create(dir + 'missing.bin', fmOpenRead);
    fs.Free;
  except
    on E: EFOpenError do WriteLn('open failed');
  end;

  l := TList.Create;
  for i := 1 to 5 do l.Add(Pointer(i * 10));
  l.Delete(1);
  l.Exchange(0, 3);
  l.Insert(2, Pointer(7));
  s := '';
  for i := 0 to l.Count - 1 do s := s + IntToStr(Integer(l[i])) + ',';
  WriteLn(s, ' ', l.IndexOf(Pointer(40)), ' ', l.IndexOf(Pointer(99)));
  l.Free;

  ini := TIniFile.Create(dir + 'x.ini');
  ini.WriteString('Main', 'Name', 'Касса 1');
  ini.WriteInteger('Main', 'Port', 3);
  ini.WriteBool('Opts', 'On', True);
  WriteLn(ini.ReadString('Main', 'Name', '?'), ' ', ini.ReadInteger('Main', 'Port', 0), ' ', ini.ReadBool('Opts', 'On', False), ' ', ini.ReadString('None', 'x', 'def'));
  WriteLn(ini.SectionExists('Opts'), ' ', ini.ValueExists('Main', 'Port'), ' ', ini.ValueExists('Main', 'Nope'));
  ini.DeleteKey('Main', 'Port');
  ini.Free;
  mem := TMemIniFile.Create(dir + 'x.ini');
  sl := TStringList.Create;
  mem.ReadSections(sl);
  WriteLn(sl.CommaText);
  mem.ReadSectionValues('Main', sl);
  WriteLn(sl.Count, ' ', sl[0]);
  mem.WriteString('Main', 'Extra', 'e');
  mem.UpdateFile;
  mem.Free;
  ini := TIniFile.Create(dir + 'x.ini');
  WriteLn(ini.ReadString('Main', 'Extra', '?'));
  ini.Free;

  sl.Clear;
  sl.Delimiter := ';';
  sl.QuoteChar := '''';
  sl.DelimitedText := 'a;''b c'';d';
  WriteLn(sl.Count, ' ', sl[1], ' ', sl.DelimitedText);
  sl.StrictDelimiter := True;
  sl.DelimitedText := 'x y;z';
  WriteLn(sl.Count, ' ', sl[0]);
  sl.Free;

  o := [opA, opC];
  WriteLn(LongWord(o), ' ', LongWord([opB, opD]), ' ', LongWord(o + [opD]));
end.
