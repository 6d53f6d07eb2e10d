#include "exchange/HttpServerModule.h"

#include "datamodule/HttpServerHook.h"
#include "exchange/HttpServer.h"

#include <QCoreApplication>

void RegisterHttpServerModule()
{
    DefaultCheckHTTPServer() = [] { CheckHTTPServer(); };
    // The server stops before the application and the database client go.
    qAddPostRoutine([] { ProgramHttpServer().Stop(1000); });
}
