#pragma once

#include <QByteArray>

// Whether the system reports a connection to the internet, of any kind (cable, wireless, modem,
// VPN). It asks Qt's network information first; when no backend can tell (no NetworkManager, no
// GLib monitor) it looks for a default route in the kernel's routing tables. Like the system's own
// report it does not try to reach any host. Call it on the GUI thread.
bool ConectadoInternet();

// The routing-table rule on its own: true when /proc/net/route (IPv4) or /proc/net/ipv6_route
// text holds a default route that is up, is no reject route, and does not leave through the
// loopback interface.
bool TemRotaPadrao(const QByteArray& rotasIpv4, const QByteArray& rotasIpv6);
