#pragma once

#include <QDateTime>

// The one source of the current time for behaviour that depends on it (the spoken time check,
// log records). Tests fix it.
namespace Clock {

QDateTime now();
void setFixed(const QDateTime& when); // an invalid QDateTime returns to the system clock

} // namespace Clock
