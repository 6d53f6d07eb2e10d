#pragma once
// Text counters kept in DB_GENERATORS (name, fvalue): the next-number logic
// of documents reads and writes them under a row lock, so two workstations
// never hand out the same number.
#include <QString>
#include <cstdint>
#include <functional>

class TFbDatabase;

class TDBGenerators {
public:
    explicit TDBGenerators(TFbDatabase* DB) : m_db(DB) {}

    // The stored value ("" when none), read in a committed transaction of its
    // own (write and row-locked with WithLock). A blank name raises
    // "Пустой параметр в функции GetDBGenerators".
    QString GetDBGenerator(const QString& Name, bool WithLock = false);
    // Locks the row and stores the value when it differs. A blank name raises
    // "Пустой параметр в функции SetDBGenerators"; a lock still held by
    // another workstation after RetryTimeoutMs raises "Не могу заблокировать
    // данные для проверки следующего номера. ..." with its message.
    void SetDBGenerator(const QString& Name, const QString& Value);

    // How long lock conflicts ("CONCURRENT TRANSACTION") are retried.
    int RetryTimeoutMs = 20000;
    int RetryPauseMs = 100;

    // Whether the error text is a lock conflict worth retrying.
    static bool IsConcurrentError(const QString& Message);

private:
    void Retry(const std::function<void()>& Body, bool RaiseWithPrefix);
    TFbDatabase* m_db;
};
