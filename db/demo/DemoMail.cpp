// The demo's test letter: a script of the organisations directory's
// "Скрипты" list that checks the mail settings (asking for what is missing)
// and mails two files to the shop's own address.
#include "db/FbClient.h"

namespace {

// Stores a Pascal script in the database and lists it under a caption. StoreDemoMailScript passes
// the script text, its file name and its caption to StoreDemoOrgScript, which writes a db_files
// row with the content and an ini row that refers to it by name. Both writes share one
// transaction, so the caption is not committed without its file.
const char kTestLetter[] = R"pas(// Тестовое письмо: проверяет параметры эл.почты (недостающие спрашивает в окне
// "Укажите параметры эл.почты") и отправляет на свой обратный адрес письмо
// с двумя вложениями.
var
  s: TEmailSender;
  l: TStringList;
  addr, f1, f2: string;
begin
  if not CheckMailParams(15) then exit;
  s := TEmailSender.Create;
  s.IniSetMain;
  addr := s.SMTPAddress;
  s.Free;
  f1 := GetTempDir + 'Сведения об организации.txt';
  f2 := GetTempDir + 'org.csv';
  l := TStringList.Create;
  l.Add('Тестовое письмо программы, организация ' + IntToStr(ID));
  l.SaveToFile(f1);
  l.Clear;
  l.Add('ID;Примечание');
  l.Add(IntToStr(ID) + ';тест');
  l.SaveToFile(f2);
  l.Free;
  SendMail(addr, 'Тестовое письмо', 'Проверка отправки почты из программы.', f1 + ';' + f2);
  CreateHintI('Письмо отправлено: ' + addr, 'Почта');
end.
)pas";

void demoMailExec(TFbTransaction& tr, const char* sql, const QList<QPair<QString, Variant>>& params)
{
    TFbQuery q(nullptr, &tr);
    q.SetSQL(QString::fromUtf8(sql));
    for (const auto& p : params) q.SetParamByName(p.first, p.second);
    q.ExecQuery();
    q.Close();
}

}  // namespace

void StoreDemoOrgScript(TFbDatabase* db, const QString& Name, const char* Text, const QString& Caption)
{
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    // The three bytes in front are the UTF-8 byte order mark. They are part of the stored content,
    // so filesize, taken from data.size(), counts them too.
    const QByteArray data = QByteArray("\xEF\xBB\xBF") + QByteArray(Text);
    // Deleting first, with case ignored, lets a repeated call replace the file instead of adding a
    // second row.
    demoMailExec(tr, "delete from db_files where upper(filename) = upper(:f)", {{"f", Variant(Name)}});
    demoMailExec(tr, "insert into db_files (filename, filesize, packed_type, filedata, fileage) values (:f, :s, 0, :d, current_timestamp)",
         {{"f", Variant(Name)}, {"s", Variant(int64_t(data.size()))}, {"d", Variant::FromBytes(data)}});
    // Matching on section and caption makes a repeated call overwrite the entry. The value is the
    // file name in single quotes.
    demoMailExec(tr, "update or insert into ini (fsection, ident, fvalue) values ('ORG_SCRIPTS', :i, :v) matching (fsection, ident)",
         {{"i", Variant(Caption)}, {"v", Variant(QLatin1Char('\'') + Name + QLatin1Char('\''))}});
    tr.Commit();
}

void StoreDemoMailScript(TFbDatabase* db)
{
    StoreDemoOrgScript(db, QStringLiteral("scripts\\demo\\test_letter.pas"), kTestLetter,
                       QStringLiteral("ОТПРАВИТЬ ТЕСТОВОЕ ПИСЬМО"));
}
