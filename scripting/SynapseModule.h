#pragma once
// The script module of the HTTP and FTP clients: the transfer functions of
// the category "Synapse(Kelmor)" and the client classes.
#include "core/Object.h"

class QIODevice;

// A script object that holds a byte stream (the stream classes that scripts
// create implement it); the transfer functions read and write through it.
class IScriptStream {
public:
    virtual ~IScriptStream() = default;
    virtual QIODevice* Device() = 0;
};

// Adds the module to the process-wide module list.
void RegisterSynapseModule();
