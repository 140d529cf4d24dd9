// A small blocking HTTP/1.1 client over a plain socket on the loopback, for the tests of the
// live pages: it sends exactly the bytes it is given, so that malformed requests can be sent.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace pelagor::test {

// A default-built answer (status 0, no headers, empty body) is what every failure path hands back
// through `return {}`.
struct HttpAnswer {
    int status = 0;                             // 0: no answer (refused, closed or timed out)
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    // Looks the name up exactly as given, so callers must pass it in lower case, e.g.
    // header("content-length"); a missing header and an empty value both give an empty string.
    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }
};

// Returns a blocking, connected descriptor that the caller must close, or -1; on a failed connect
// the socket is closed here so nothing is left open.
inline int connectLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads one answer from `fd`; `head` says that it has no body whatever its Content-Length.
inline HttpAnswer readAnswer(int fd, bool head, int timeoutMs = 5000) {
    HttpAnswer answer;
    std::string data;
    // headerEnd is the offset of the first body byte; wanted is the body length, and npos there
    // means no Content-Length, so the loop reads until the peer closes.
    std::size_t headerEnd = std::string::npos;
    std::size_t wanted = std::string::npos;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[16384];
    for (;;) {
        if (headerEnd != std::string::npos && wanted != std::string::npos &&
            data.size() >= headerEnd + wanted)
            break;
        // The time left is recomputed on each pass, so the whole read, over any number of recv
        // calls, is bounded by timeoutMs.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // A timeout discards whatever partial data has arrived.
        if (left <= 0) return {};
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left)) <= 0) return {};
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero means the peer closed; this is how a body without Content-Length ends.
        if (n <= 0) break;
        data.append(buffer, static_cast<std::size_t>(n));
        if (headerEnd == std::string::npos) {
            // Searching the whole accumulated data finds a blank line even when it was split
            // across two recv calls.
            const std::size_t end = data.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            headerEnd = end + 4;
            std::size_t line = data.find("\r\n");
            const std::string status = data.substr(0, line);
            // The code sits at characters 9 to 11 of "HTTP/1.1 200 OK"; a line shorter than 12
            // characters leaves the status at 0.
            if (status.size() >= 12) answer.status = std::stoi(status.substr(9, 3));
            std::size_t pos = line + 2;
            while (pos < end) {
                const std::size_t eol = data.find("\r\n", pos);
                const std::string h = data.substr(pos, eol - pos);
                const std::size_t colon = h.find(':');
                if (colon != std::string::npos) {
                    std::string name = h.substr(0, colon);
                    std::transform(name.begin(), name.end(), name.begin(),
                                   [](unsigned char c) { return std::tolower(c); });
                    std::string value = h.substr(colon + 1);
                    // Only leading spaces are trimmed; for a repeated header name, the last line
                    // wins.
                    value.erase(0, value.find_first_not_of(' '));
                    answer.headers[name] = value;
                }
                pos = eol + 2;
            }
            // For HEAD, wanted is 0, so the next pass breaks as soon as the head is complete.
            if (head)
                wanted = 0;
            else if (answer.headers.count("content-length"))
                wanted = std::stoul(answer.headers["content-length"]);
        }
    }
    if (headerEnd == std::string::npos) return {};
    // Bytes past the announced length are dropped; if the peer closed early, the body is simply
    // shorter.
    answer.body = data.substr(headerEnd, wanted == std::string::npos ? std::string::npos : wanted);
    return answer;
}

// Loops because send may write only part of the buffer; MSG_NOSIGNAL turns a closed peer into a
// false return instead of SIGPIPE.
inline bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Sends `request` as it is on a new connection and reads the answer.
inline HttpAnswer sendRaw(std::uint16_t port, const std::string& request, bool head = false) {
    const int fd = connectLoopback(port);
    if (fd < 0) return {};
    HttpAnswer answer;
    // If sending fails, the answer keeps status 0.
    if (sendAll(fd, request)) answer = readAnswer(fd, head);
    ::close(fd);
    return answer;
}

// Connection: close makes the server end the connection, which is also what ends a body without
// Content-Length.
inline HttpAnswer request(std::uint16_t port, const std::string& method, const std::string& path) {
    return sendRaw(
        port, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
        method == "HEAD");
}

} // namespace pelagor::test
