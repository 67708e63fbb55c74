#include "connectivity.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>
#include <QNetworkInformation>
#include <QThread>

namespace {

// Route flags of the kernel (linux/route.h, linux/ipv6_route.h).
constexpr unsigned kRouteUp = 0x0001;
constexpr unsigned kRouteReject = 0x0200;

QList<QByteArray> fieldsOf(const QByteArray& line)
{
    return line.simplified().split(' ');
}

bool ipv4DefaultRoute(const QByteArray& table)
{
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ... (first line is the header)
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = fieldsOf(lines.at(i));
        if (f.size() < 8 || f.at(0) == "lo")
            continue;
        bool okDest = false, okFlags = false, okMask = false;
        const unsigned dest = f.at(1).toUInt(&okDest, 16);
        const unsigned flags = f.at(3).toUInt(&okFlags, 16);
        const unsigned mask = f.at(7).toUInt(&okMask, 16);
        if (okDest && okFlags && okMask && dest == 0 && mask == 0 && (flags & kRouteUp) &&
            !(flags & kRouteReject))
            return true;
    }
    return false;
}

bool ipv6DefaultRoute(const QByteArray& table)
{
    // dest dest_len src src_len next_hop metric refcnt use flags iface (no header line)
    const QList<QByteArray> lines = table.split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> f = fieldsOf(line);
        if (f.size() < 10 || f.at(9) == "lo")
            continue;
        bool okLen = false, okFlags = false;
        const unsigned prefixLength = f.at(1).toUInt(&okLen, 16);
        const unsigned flags = f.at(8).toUInt(&okFlags, 16);
        const bool anyDestination = f.at(0).count('0') == f.at(0).size() && !f.at(0).isEmpty();
        if (okLen && okFlags && anyDestination && prefixLength == 0 && (flags & kRouteUp) &&
            !(flags & kRouteReject))
            return true;
    }
    return false;
}

QByteArray readProcFile(const char* path)
{
    QFile file(QString::fromLatin1(path));
    // Files under /proc report size 0, so read until the end instead of by size.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace

bool TemRotaPadrao(const QByteArray& rotasIpv4, const QByteArray& rotasIpv6)
{
    return ipv4DefaultRoute(rotasIpv4) || ipv6DefaultRoute(rotasIpv6);
}

bool ConectadoInternet()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        // Loading looks for a backend (NetworkManager over D-Bus); when there is none, do not
        // search again on every call.
        static bool backendTried = false;
        if (!backendTried && !QNetworkInformation::instance()) {
            backendTried = true;
            QNetworkInformation::loadDefaultBackend();
        }
        if (QNetworkInformation::instance()) {
            switch (QNetworkInformation::instance()->reachability()) {
            case QNetworkInformation::Reachability::Online:
                return true;
            case QNetworkInformation::Reachability::Disconnected:
            case QNetworkInformation::Reachability::Local:
            case QNetworkInformation::Reachability::Site:
                return false;
            case QNetworkInformation::Reachability::Unknown:
                break;
            }
        }
    }
    return TemRotaPadrao(readProcFile("/proc/net/route"), readProcFile("/proc/net/ipv6_route"));
}
