#pragma once
// The system's reason for a failed file operation.
#include <QString>

class QFileDevice;

// The reason a file operation on File failed, as the system gives it: the
// device's own text, or, where the device has none ("Unknown error": Qt
// loses it when a buffered write fails while the file is committed), the
// text of Errno, the errno saved right after the failure.
QString FileErrorText(const QFileDevice& File, int Errno);
