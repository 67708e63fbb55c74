/*
 * Serves test files over HTTP on the loopback interface. The constructor binds a kernel-chosen
 * port and starts an accept thread, which starts one worker thread per connection running serve().
 * The mutex guards the file map, the directory, the worker list and the list of open client
 * sockets. m_stop is checked by every loop at least every 50 ms, so the destructor can end them
 * all. Teardown runs in order: the accept thread stops first so no worker is added, then client
 * sockets are shut down to wake blocked workers, then the workers are joined.
 */
#include "httpserver.h"

#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Returns an empty string when the file cannot be opened, so a missing file and an empty file look
// the same to every caller, which answers both with a 404 or with no stream.
std::string readFile(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

// Picks the MIME type from the name's suffix, case-sensitively: "seg0.ts" gives video/mp2t, while
// "TONE.MP3" falls through to application/octet-stream.
std::string contentType(const std::string& name)
{
    // The size check keeps compare from starting before the beginning of a name shorter than the
    // suffix.
    auto ends = [&](const char* ext) {
        const std::size_t n = std::strlen(ext);
        return name.size() >= n && name.compare(name.size() - n, n, ext) == 0;
    };
    if (ends(".mp3"))
        return "audio/mpeg";
    if (ends(".m3u8"))
        return "application/vnd.apple.mpegurl";
    if (ends(".ts"))
        return "video/mp2t";
    if (ends(".ogg") || ends(".opus"))
        return "audio/ogg";
    if (ends(".m4a"))
        return "audio/mp4";
    if (ends(".wav"))
        return "audio/wav";
    return "application/octet-stream";
}

} // namespace

TestHttpServer::TestHttpServer()
{
    // On failure m_listenFd stays negative and no thread is started, which listening() reports.
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return;
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below reads the chosen one back into
    // addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // If any of the three steps fails, the socket is closed, m_port stays 0 and no accept thread
    // exists, so the destructor has nothing to join.
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 64) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return;
    }
    m_port = ntohs(addr.sin_port);
    // Started only after m_port is set, so url() is usable as soon as the constructor returns.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

TestHttpServer::~TestHttpServer()
{
    // Each loop in acceptLoop and serve rechecks this through its 50 ms poll timeout, so the joins
    // below end promptly.
    m_stop = true;
    // Joined before the workers are taken, because the accept thread is the only one that appends
    // to m_workers.
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Shutting down both directions makes a pending recv return 0 and a send fail, which ends
        // stall loops and endless streams without waiting for the client.
        for (int fd : m_clientFds)
            ::shutdown(fd, SHUT_RDWR);
        // Swapped out under the lock and joined outside it, because each worker takes the same
        // mutex when it removes its fd at the end of serve.
        workers.swap(m_workers);
    }
    for (auto& t : workers)
        t.join();
    // Closed last so the accept thread never polls a closed descriptor.
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

QString TestHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void TestHttpServer::addFile(const QString& name, const QString& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A later call with the same name replaces the earlier path; /file/, /endless/ and
    // /stallafter/ requests look names up at request time.
    m_files[name.toStdString()] = path.toStdString();
}

void TestHttpServer::setDirectory(const QString& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Read only by /dir/ requests; while it is empty every /dir/ request gets a 404.
    m_directory = path.toStdString();
}

int TestHttpServer::refusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd); // bound once, never listened on: the port refuses connections
    return ntohs(addr.sin_port);
}

void TestHttpServer::acceptLoop()
{
    while (!stopping()) {
        pollfd p{m_listenFd, POLLIN, 0};
        // Timeouts and poll errors simply loop again, so stopping() is rechecked every 50 ms at
        // most.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Counts every accepted connection, including ones that later get a 404 or never send a
        // request.
        ++m_connections;
        // The fd is recorded before its worker exists so the destructor can shut it down; the
        // worker removes it again when it finishes.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_clientFds.push_back(fd);
        m_workers.emplace_back([this, fd] { serve(fd); });
    }
}

void TestHttpServer::serve(int fd)
{
    // Sends everything unless the server stops or the client goes away.
    auto sendAll = [&](const char* data, std::size_t size) {
        // A socket not writable within 50 ms is retried rather than failing; the result is false
        // on a send error, a closed peer, or a stop before everything went out.
        while (size > 0 && !stopping()) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= std::size_t(n);
        }
        return size == 0;
    };
    // Reads and discards whatever the client sends, never answering, until the client closes, recv
    // fails, or the server stops.
    auto stall = [&] {
        char sink[4096];
        while (!stopping()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0 && ::recv(fd, sink, sizeof sink, 0) <= 0)
                return;
        }
    };

    std::string request;
    char buf[4096];
    // Reads until the blank line that ends the headers; a client closing early leaves a partial
    // request that still goes through the parsing below, and any body is ignored.
    while (request.find("\r\n\r\n") == std::string::npos && !stopping()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        request.append(buf, std::size_t(n));
    }
    // The path is the text between the first two spaces, so "GET /file/tone.mp3 HTTP/1.1" gives
    // "/file/tone.mp3"; without two spaces it is empty and gets a 404. Query strings are kept as
    // part of the path.
    const std::size_t sp1 = request.find(' ');
    const std::size_t sp2 = request.find(' ', sp1 + 1);
    const std::string path = sp1 == std::string::npos || sp2 == std::string::npos
                                 ? ""
                                 : request.substr(sp1 + 1, sp2 - sp1 - 1);
    // An unknown name maps to an empty path, which readFile turns into empty data.
    auto lookup = [&](const std::string& name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_files.find(name);
        return it == m_files.end() ? std::string() : it->second;
    };
    // rfind from position 0 matches only a prefix at the very start.
    auto starts = [&](const char* prefix) { return path.rfind(prefix, 0) == 0; };

    if (path == "/stall") {
        stall();
    } else if (path == "/html") {
        const std::string body = "<!DOCTYPE html><html><head><title>Not audio</title></head>"
                                 "<body><p>Esta página não é um fluxo de áudio.</p></body></html>";
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                 "Content-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        sendAll(head.data(), head.size()) && sendAll(body.data(), body.size());
    } else if (starts("/endless/") || starts("/stallafter/")) {
        const bool endless = starts("/endless/");
        // 9 and 12 are the lengths of "/endless/" and "/stallafter/", so "/endless/tone.mp3" gives
        // "tone.mp3".
        const std::string name = path.substr(endless ? 9 : 12);
        const std::string data = readFile(lookup(name));
        // No Content-Length is sent, so the client sees a stream of unknown size that ends only
        // when the connection closes.
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType(name) +
                                 "\r\nConnection: close\r\n\r\n";
        // An unknown or empty file closes the connection without sending a single response byte.
        if (!data.empty() && sendAll(head.data(), head.size())) {
            if (endless) {
                // Resends the whole file back to back until the client goes away or the server
                // stops.
                while (sendAll(data.data(), data.size()))
                    ;
            } else {
                // Sends at most 64 KiB, then keeps the connection open with no further data until
                // the client or the server gives up.
                sendAll(data.data(), std::min<std::size_t>(data.size(), 64 * 1024));
                stall();
            }
        }
    } else if (starts("/file/") || starts("/dir/")) {
        std::string file;
        if (starts("/file/")) {
            file = lookup(path.substr(6));
        } else if (path.find("..") == std::string::npos) {
            std::lock_guard<std::mutex> lock(m_mutex);
            file = m_directory.empty() ? "" : m_directory + "/" + path.substr(5);
        }
        const std::string data = file.empty() ? std::string() : readFile(file);
        if (data.empty()) {
            const std::string head =
                "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            sendAll(head.data(), head.size());
        } else {
            // to is inclusive; data is non-empty here, so size() - 1 cannot wrap.
            std::size_t from = 0, to = data.size() - 1;
            bool partial = false;
            // Only a header spelled exactly "Range: bytes=" is recognised. On a 1000-byte file,
            // "bytes=100-199" serves bytes 100 to 199, which is 100 bytes. "bytes=100-" has
            // nothing between the dash and the line end, so to stays 999. An end past the file is
            // clamped to 999.
            const std::size_t range = request.find("Range: bytes=");
            if (range != std::string::npos) {
                from = std::stoull(request.substr(range + 13));
                const std::size_t dash = request.find('-', range + 13);
                const std::size_t eol = request.find("\r\n", range);
                if (dash != std::string::npos && dash + 1 < eol)
                    to = std::min<std::size_t>(to, std::stoull(request.substr(dash + 1)));
                partial = true;
            }
            // A start at or past the end, such as "bytes=1000-" on a 1000-byte file, gets 416 with
            // the full size.
            if (from >= data.size()) {
                const std::string head = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: "
                                         "bytes */" +
                                         std::to_string(data.size()) +
                                         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                sendAll(head.data(), head.size());
            } else {
                std::string head =
                    partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
                // The type comes from the resolved file path, not from the name in the request.
                head += "Content-Type: " + contentType(file) + "\r\nAccept-Ranges: bytes\r\n";
                if (partial)
                    head += "Content-Range: bytes " + std::to_string(from) + "-" +
                            std::to_string(to) + "/" + std::to_string(data.size()) + "\r\n";
                head += "Content-Length: " + std::to_string(to - from + 1) +
                        "\r\nConnection: close\r\n\r\n";
                // The body is sent only if the headers went out completely.
                sendAll(head.data(), head.size()) && sendAll(data.data() + from, to - from + 1);
            }
        }
    } else {
        const std::string head =
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll(head.data(), head.size());
    }
    ::shutdown(fd, SHUT_WR);
    {
        // Removed before close, so the destructor never shuts down a descriptor number the kernel
        // may have reused for a new socket.
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase(m_clientFds, fd);
    }
    ::close(fd);
}
