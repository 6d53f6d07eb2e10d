#pragma once
// The page "Общие: HTTP": the built-in HTTP server of this workstation (on or
// off, port, address, access key, limits) and its HTTP client (server, port,
// direct access, waiting time, access key), with the connection test.
#include "settings_pages/PageKit.h"

#include <functional>
#include <map>

class QPushButton;

class TParamsFrameHTTP : public TKitPage {
public:
    explicit TParamsFrameHTTP(QWidget* AOwner = nullptr);
    // Writes every row, then the server follows the saved values at once.
    void Save() override;
    // "Проверить подключение к серверу": asks, saves, sends GET "test" (10 s)
    // and shows the answer, or the error alert "Ошибка теста HTTP-клиента".
    void ButtonTestClick();
    QPushButton* ButtonTest;

    // The question and the answer's window (tests replace them).
    static std::function<bool(const QString& Text)> OnAsk;
    static std::function<void(const QString& Text, const QString& Caption)> OnShow;
};

const std::map<QString, std::function<QWidget*(QWidget*)>>& HttpPageFactories();
