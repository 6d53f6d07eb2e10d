// Проба печати: the test page of the printing module through the report
// manager, with a variable of the script.
var
  m: TRepoManager;
begin
  m := TRepoManager.Create(nil);
  try
    m.GroupName := 'Проба печати';
    m.SetVariable('ТЕКСТ', 'Привет из скрипта');
    m.Execute(0);
  finally
    m.Free;
  end;
end.
