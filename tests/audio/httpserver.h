#pragma once

#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP/1.1 server on 127.0.0.1 for network-stream tests, on threads of its own (one for
// the listening socket, one per connection).
//
//   /file/<name>     a registered file, with Content-Length and Range support
//   /endless/<name>  a registered file sent over and over, without a length (a radio stream)
//   /dir/<path>      files of the registered folder (an HLS playlist and its segments)
//   /stall           accepts and reads the request, never answers
//   /stallafter/<name>  answers with headers and the first 64 KiB of a file, then stalls
//   /html            a web page (text/html)
//   anything else    404
class TestHttpServer
{
public:
    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    bool listening() const { return m_listenFd >= 0; }
    int port() const { return m_port; }
    QString url(const QString& path) const; // "http://127.0.0.1:<port>" + path

    void addFile(const QString& name, const QString& path);
    void setDirectory(const QString& path);

    // Connections accepted so far.
    int connections() const { return m_connections.load(); }

    // A port on 127.0.0.1 where nothing listens: connecting is refused.
    static int refusedPort();

private:
    void acceptLoop();
    void serve(int fd);
    bool stopping() const { return m_stop.load(); }

    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
    std::string m_directory;
    std::vector<std::thread> m_workers;
    std::vector<int> m_clientFds;
};
