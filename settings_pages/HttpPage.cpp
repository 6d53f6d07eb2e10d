/*
 * Builds the settings page of the built-in HTTP server and HTTP client and runs the connection
 * test from it. The constructor declares rows that pair an editor with a setting of this
 * workstation, in display order, and then calls Load() to fill them. Save() writes the rows first
 * and only then has the data module check the server, so that the server meets the new values.
 * ButtonTestClick() goes through the same Save() before it sends its request, because the request
 * is built from the ini file and not from the editors. HttpPageFactories() lets a caller create
 * the page by its class name.
 */
#include "settings_pages/HttpPage.h"

#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/gui/MessageForms.h"
#include "core/Wait.h"
#include "datamodule/DataModule.h"
#include "datamodule/HttpPeer.h"
#include "settings/AppIniFile.h"
#include "settings/HttpSettings.h"

#include <QPushButton>

using K = TKitKind;

// Both hooks are static and start out empty. While one is empty, ButtonTestClick() falls back to
// the real dialog; once set, it serves every instance of the page until it is cleared again.
std::function<bool(const QString& Text)> TParamsFrameHTTP::OnAsk;
std::function<void(const QString& Text, const QString& Caption)> TParamsFrameHTTP::OnShow;

TParamsFrameHTTP::TParamsFrameHTTP(QWidget* AOwner) : TKitPage(AOwner)
{
    AddHeading(QStringLiteral("параметры для сервера"));
    Add(Row(K::Check, QStringLiteral("CheckHTTPServerActive"), QStringLiteral("Активизирован HTTP-сервер на данном рабочем месте"),
            LocalProp("HTTPServerActive")));
    Add(Row(K::Digits, QStringLiteral("EditHTTPServerPort"), QStringLiteral(":порт"), LocalProp("HTTPServerPort")));
    // This row has no named property: it reads and writes through a getter and a setter taking the
    // ini file, and the list after them names the ini key concerned. The limits below are built in
    // the same way.
    Add(Row(K::Text, QStringLiteral("EditHTTPServerBindAddress"), QStringLiteral(":адрес (127.0.0.1 - только это рабочее место)"),
            LocalAt([](TAppIniFile& I) { return Variant(HttpServerBindAddress(&I)); },
                    [](TAppIniFile& I, const Variant& V) { SetHttpServerBindAddress(&I, V.ToString()); },
                    {QStringLiteral("httpserver/BindAddress")}))
            .WithHint(QStringLiteral("Другой адрес открывает сервер сети; ключ доступа нужен каждому запросу")));
    Add(Row(K::Password, QStringLiteral("EditHTTPServerAccessToken"), QStringLiteral(":ключ доступа"),
            LocalAt([](TAppIniFile& I) { return Variant(HttpServerAccessToken(&I)); },
                    [](TAppIniFile& I, const Variant& V) { SetHttpServerAccessToken(&I, V.ToString()); },
                    {QStringLiteral("httpserver/AccessToken")}))
            .WithHint(QStringLiteral("Пусто - ключ магазина (создается при первом запуске сервера, не короче 16 знаков)")));
    // The number arrives as a 64-bit value and is narrowed to int before the setter gets it.
    Add(Row(K::Int, QStringLiteral("EditHTTPServerMaxBodyKB"), QStringLiteral(":наибольший размер запроса (КБ)"),
            LocalAt([](TAppIniFile& I) { return Variant(HttpServerMaxBodyKB(&I)); },
                    [](TAppIniFile& I, const Variant& V) { SetHttpServerMaxBodyKB(&I, int(V.ToInt64())); },
                    {QStringLiteral("httpserver/MaxBodyKB")})));
    Add(Row(K::Int, QStringLiteral("EditHTTPServerMaxConnections"), QStringLiteral(":наибольшее число подключений"),
            LocalAt([](TAppIniFile& I) { return Variant(HttpServerMaxConnections(&I)); },
                    [](TAppIniFile& I, const Variant& V) { SetHttpServerMaxConnections(&I, int(V.ToInt64())); },
                    {QStringLiteral("httpserver/MaxConnections")})));
    Add(Row(K::Int, QStringLiteral("EditHTTPServerMaxPerAddress"), QStringLiteral(":наибольшее число одновременных запросов с одного адреса"),
            LocalAt([](TAppIniFile& I) { return Variant(HttpServerMaxPerAddress(&I)); },
                    [](TAppIniFile& I, const Variant& V) { SetHttpServerMaxPerAddress(&I, int(V.ToInt64())); },
                    {QStringLiteral("httpserver/MaxPerAddress")})));
    Add(Row(K::Int, QStringLiteral("EditHTTPServerRequestDeadline"), QStringLiteral(":срок получения всего запроса (сек)"),
            LocalAt([](TAppIniFile& I) { return Variant(HttpServerRequestDeadline(&I)); },
                    [](TAppIniFile& I, const Variant& V) { SetHttpServerRequestDeadline(&I, int(V.ToInt64())); },
                    {QStringLiteral("httpserver/RequestDeadline")})));
    Add(Row(K::Int, QStringLiteral("EditHTTPServerHeaderDeadline"), QStringLiteral(":срок получения заголовков запроса без ключа (сек)"),
            LocalAt([](TAppIniFile& I) { return Variant(HttpServerHeaderDeadline(&I)); },
                    [](TAppIniFile& I, const Variant& V) { SetHttpServerHeaderDeadline(&I, int(V.ToInt64())); },
                    {QStringLiteral("httpserver/HeaderDeadline")})));
    Add(Row(K::Int, QStringLiteral("EditHTTPServerWrongKeysPerMinute"),
            QStringLiteral(":наибольшее число неверных ключей доступа в минуту со всех адресов"),
            LocalAt([](TAppIniFile& I) { return Variant(HttpServerWrongKeysPerMinute(&I)); },
                    [](TAppIniFile& I, const Variant& V) { SetHttpServerWrongKeysPerMinute(&I, int(V.ToInt64())); },
                    {QStringLiteral("httpserver/WrongKeysPerMinute")})));
    Add(Row(K::Int, QStringLiteral("EditHTTPServerIdleTimeout"), QStringLiteral(":разрыв простаивающего подключения (сек)"),
            LocalAt([](TAppIniFile& I) { return Variant(HttpServerIdleTimeout(&I)); },
                    [](TAppIniFile& I, const Variant& V) { SetHttpServerIdleTimeout(&I, int(V.ToInt64())); },
                    {QStringLiteral("httpserver/IdleTimeout")})));
    // The key lies under db/ and not httpserver/, since the pool serves background queries as well
    // as the requests of the server.
    Add(Row(K::Int, QStringLiteral("EditAttachmentPoolSize"),
            QStringLiteral(":наибольшее число готовых подключений к базе (запросы сервера и фоновые запросы)"),
            LocalAt([](TAppIniFile& I) { return Variant(AttachmentPoolSize(&I)); },
                    [](TAppIniFile& I, const Variant& V) { SetAttachmentPoolSize(&I, int(V.ToInt64())); },
                    {QStringLiteral("db/AttachmentPoolSize")})));
    AddHeading(QStringLiteral("параметры для клиента"));
    Add(Row(K::Check, QStringLiteral("CheckHTTPClientActive"), QStringLiteral("Активизирован HTTP-клиент на данном рабочем месте"),
            LocalProp("HTTPClientActive")));
    Add(Row(K::Text, QStringLiteral("EditHTTPClientHOST"), QStringLiteral(":хост для клиентских запросов"),
            LocalProp("HTTPClientHost")));
    Add(Row(K::Digits, QStringLiteral("EditHTTPClientPort"), QStringLiteral(":порт"), LocalProp("HTTPClientPort")));
    Add(Row(K::Check, QStringLiteral("CheckHTTPClientCanUseDirectAccess"),
            QStringLiteral("HTTP-клиент: разрешить пользоваться прямым доступом в случае отсутствия ответа от сервера"),
            LocalProp("HTTPClientCanUseDirectAccess")));
    // A Digits row edits text while the timeout is an int, so the getter formats the number and
    // the setter parses it back.
    Add(Row(K::Digits, QStringLiteral("EditHTTPClientTimeout"), QStringLiteral(":период ожидания ответов от сервера (сек)"),
            LocalAt([](TAppIniFile& I) { return Variant(QString::number(I.HTTPClientTimeout())); },
                    [](TAppIniFile& I, const Variant& V) {
                        bool ok = false;
                        // toInt() clears ok for empty text, for text that is no number and for a
                        // number too large for int. The stored timeout is then 0: " 15 " gives 15,
                        // an empty field gives 0.
                        const int t = V.ToString().trimmed().toInt(&ok);
                        I.SetHTTPClientTimeout(ok ? t : 0);
                    },
                    {QStringLiteral("httpclient/Timeout")})));
    Add(Row(K::Password, QStringLiteral("EditHTTPClientAccessToken"), QStringLiteral(":ключ доступа к серверу"),
            LocalAt([](TAppIniFile& I) { return Variant(HttpClientAccessToken(&I)); },
                    [](TAppIniFile& I, const Variant& V) { SetHttpClientAccessToken(&I, V.ToString()); },
                    {QStringLiteral("httpclient/AccessToken")})));
    ButtonTest = new QPushButton(QStringLiteral("Проверить подключение к серверу"));
    ButtonTest->setObjectName(QStringLiteral("ButtonTest"));
    // The page is the context object of the connection, so the lambda can't run after the page has
    // been destroyed.
    connect(ButtonTest, &QPushButton::clicked, this, [this] { ButtonTestClick(); });
    AddWidget(ButtonTest);
    // Comes last, when the rows it has to fill have been added.
    Load();
}

void TParamsFrameHTTP::Save()
{
    // The order matters: the data module is asked to check the server after the new values are
    // written. If writing throws, the server is left alone. DM() may give null, and then saving
    // the settings is all that happens.
    TKitPage::Save();
    if (TDM* dm = DM())
        dm->CheckHTTPServer();
}

void TParamsFrameHTTP::ButtonTestClick()
{
    const QString question = QStringLiteral("Этот тест начнет работать только после того,\nкак данные параметры будут "
                                            "сохранены.\n\n Сохранить параметры и начать тест?");
    // GetConfirm() means yes by 1; any other result ends the test before anything is saved.
    const bool yes = OnAsk ? OnAsk(question) : GetConfirm(question) == 1;
    if (!yes)
        return;
    try {
        // Lives until the end of the try block, so it also spans the showing of the answer. When
        // something throws, it is destroyed before the handler runs, so the error alert appears
        // after it has gone.
        TMyWait wait(QStringLiteral("Идет тест подключения"));
        // Inside the try block on purpose of order: an Exception thrown while saving is reported
        // by the same alert as a failed request, and no request is sent.
        Save();
        THttpPeerRequest r;
        r.Method = QStringLiteral("GET");
        r.Proc = QStringLiteral("test");
        r.Timeout = 10;
        const QString answer = HttpClientQueryData(r, AppIniFile());
        if (OnShow)
            OnShow(answer, QStringLiteral("!"));
        else
            znMessage(answer, QStringLiteral("!"));
    } catch (const Exception& e) {
        CreateHintE(e.Message() + QStringLiteral("\nКласс ошибки: ") + e.ClassName(),
                    QStringLiteral("Ошибка теста HTTP-клиента"));
    }
}

const std::map<QString, std::function<QWidget*(QWidget*)>>& HttpPageFactories()
{
    // Built once, on the first call, and then shared by reference. The key must stay equal to the
    // name under which callers look the page up. The new page gets Owner as its Qt parent, which
    // deletes it.
    static const std::map<QString, std::function<QWidget*(QWidget*)>> pages{
        {QStringLiteral("TParamsFrameHTTP"), [](QWidget* Owner) -> QWidget* { return new TParamsFrameHTTP(Owner); }},
    };
    return pages;
}
