/*
 * Returns the time fixed by tests while it is valid, else the system time; a mutex guards the
 * shared value across threads.
 */
#include "clock.h"

#include <mutex>

namespace Clock {
namespace {
std::mutex mutex;
QDateTime fixedTime;
} // namespace

QDateTime now()
{
    std::lock_guard lock(mutex);
    return fixedTime.isValid() ? fixedTime : QDateTime::currentDateTime();
}

void setFixed(const QDateTime& when)
{
    std::lock_guard lock(mutex);
    fixedTime = when;
}

} // namespace Clock
