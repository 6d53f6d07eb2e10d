#pragma once
// The edit controls of the objects script module as Qt widgets, and the
// hook that registers them (with TWaitCursor) on every script.
#include <QDateEdit>
#include <QLineEdit>
#include <cstdint>

// A number edit: the text read as a number (either decimal separator).
class TJvValidateEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
public:
    explicit TJvValidateEdit(QWidget* Parent = nullptr);
    bool IsValid() const;  // empty or a number
    double AsFloat() const;
    int64_t AsInteger() const;
    void SetAsFloat(double Value);
    void SetAsInteger(int64_t Value);
};

class TJvComboEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
public:
    explicit TJvComboEdit(QWidget* Parent = nullptr);
};

class TJvFilenameEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ text WRITE setText)
public:
    explicit TJvFilenameEdit(QWidget* Parent = nullptr);
};

class TJvDirectoryEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(QString Text READ text WRITE setText)
public:
    explicit TJvDirectoryEdit(QWidget* Parent = nullptr);
};

class TJvDateEdit : public QDateEdit {
    Q_OBJECT
    Q_PROPERTY(QDate Date READ date WRITE setDate)
public:
    explicit TJvDateEdit(QWidget* Parent = nullptr);
};

// Registers the visual classes with the objects module (once at start-up).
void InstallObjectsScriptGui();
