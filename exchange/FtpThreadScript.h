#pragma once
// Registers the FTP thread's script class TznFTPThread, its enumerations and
// znFTPGetCount, and the runner of its end scripts.
void RegisterFtpThreadScript();
