#pragma once
// The script module of the HTTP and FTP clients: the transfer functions of
// the category "Synapse(Kelmor)" and the client classes.
#include "core/Object.h"
#include <QByteArray>

class QIODevice;

// A script object that holds a byte stream (the stream classes that scripts
// create implement it); the transfer functions read and write through it.
class IScriptStream {
public:
    virtual ~IScriptStream() = default;
    virtual QIODevice* Device() = 0;
};

// A new memory stream object as scripts' TMemoryStream (the caller owns it).
TObject* NewScriptMemoryStream(const QByteArray& Bytes);
// Appends Item to a script's TList or TObjectList; false when List is none.
bool AddToScriptList(TObject* List, TObject* Item);
bool IsScriptList(TObject* List);

// Adds the module to the process-wide module list.
void RegisterSynapseModule();
