// The demo's folder mirror: a script of the organisations directory's
// "Скрипты" list that uploads a local folder to the FTP server named in its
// variables in the background and waits until the transfer ended.
#include "db/FbClient.h"

namespace {

const char kFtpMirror[] = R"pas(// Зеркало папки на FTP: выгружает папку LocalDir в каталог RemoteDir сервера
// Host:Port в фоне (окно ожидания с кнопкой "СТОП!"), прерванная передача
// при следующем запуске продолжается с места остановки.
var
  Host, Port, User, Pass, LocalDir, RemoteDir: string;
  t: TznFTPThread;
  l: TStringList;
begin
  Host := '127.0.0.1';
  Port := '2121';
  User := 'orv';
  Pass := 'orv';
  RemoteDir := '/mirror';
  LocalDir := GetTempDir + 'orv_ftp_mirror';
  if not DirectoryExists(LocalDir) then
  begin
    ForceDirectories(LocalDir);
    l := TStringList.Create;
    l.Add('Зеркало папки организации ' + IntToStr(ID));
    l.SaveToFile(LocalDir + '/readme.txt');
    l.Free;
  end;
  t := TznFTPThread.Create(ftpEnIndy);
  t.Host := Host;
  t.Port := Port;
  t.Username := User;
  t.Password := Pass;
  t.WorkMode := wmWrite;
  t.Directory := RemoteDir;
  t.LocalDirectory := LocalDir;
  t.ShowWaitForm := True;
  t.ShowHints := True;
  t.LockingErrorType := letWarning;
  t.Start;
  while znFTPGetCount > 0 do
  begin
    Application.ProcessMessages;
    Sleep(50);
  end;
end.
)pas";

}  // namespace

// Stores a script of the organisations directory's list (DemoMail.cpp).
void StoreDemoOrgScript(TFbDatabase* db, const QString& Name, const char* Text, const QString& Caption);

void StoreDemoFtpScript(TFbDatabase* db)
{
    StoreDemoOrgScript(db, QStringLiteral("scripts\\demo\\ftp_mirror.pas"), kFtpMirror,
                       QStringLiteral("ЗЕРКАЛО ПАПКИ НА FTP"));
}
