#pragma once
// The button row at the foot of the invoice dialogs: "Принять" (default)
// and the cancel button, right-aligned. OK runs OnOk (accept when none).
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

#include <functional>

struct TDialogButtons {
    QPushButton* Ok = nullptr;
    QPushButton* Cancel = nullptr;
    QHBoxLayout* Row = nullptr;
};

inline TDialogButtons AddDialogButtons(QDialog* Dialog, const QString& CancelCaption, std::function<void()> OnOk = {})
{
    TDialogButtons b;
    b.Ok = new QPushButton(QStringLiteral("Принять"), Dialog);
    b.Ok->setDefault(true);
    b.Cancel = new QPushButton(CancelCaption, Dialog);
    if (OnOk) QObject::connect(b.Ok, &QPushButton::clicked, Dialog, std::move(OnOk));
    else QObject::connect(b.Ok, &QPushButton::clicked, Dialog, &QDialog::accept);
    QObject::connect(b.Cancel, &QPushButton::clicked, Dialog, &QDialog::reject);
    b.Row = new QHBoxLayout;
    b.Row->addStretch();
    b.Row->addWidget(b.Ok);
    b.Row->addWidget(b.Cancel);
    return b;
}
