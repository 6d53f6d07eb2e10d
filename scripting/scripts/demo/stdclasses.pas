// Demo of the standard classes: writes an ini file through TIniFile, copies
// it through TFileStream and TMemoryStream and shows the captions of the open
// windows. The files go to the folder ORV_DEMO_OUT names (or the temporary
// folder).
var
  dir, text: string;
  ini: TIniFile;
  src: TFileStream;
  mem: TMemoryStream;
  i: Integer;
begin
  dir := GetEnvironmentVariable('ORV_DEMO_OUT');
  if dir = '' then dir := GetEnvironmentVariable('TMPDIR');
  if dir = '' then dir := '/tmp';
  dir := dir + '/';

  ini := TIniFile.Create(dir + 'stdclasses_demo.ini');
  try
    ini.WriteString('Demo', 'Caption', 'Проверка стандартных классов');
    ini.WriteInteger('Demo', 'Forms', Screen.FormCount);
    ini.WriteBool('Demo', 'Done', True);
  finally
    ini.Free;
  end;

  src := TFileStream.Create(dir + 'stdclasses_demo.ini', fmOpenRead or fmShareDenyNone);
  mem := TMemoryStream.Create;
  try
    mem.CopyFrom(src, 0);
    mem.SaveToFile(dir + 'stdclasses_demo_copy.ini');
  finally
    mem.Free;
    src.Free;
  end;

  text := 'Окна программы:';
  for i := 0 to Screen.FormCount - 1 do
    text := text + #13#10 + Screen.Forms[i].Caption;
  ShowMessage(text);
end.
