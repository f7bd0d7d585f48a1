/*
 * The constructor opens a listening socket and starts one worker thread, which takes clients one
 * after another: it reads the request head, records its first line, counts it and then acts on the
 * chosen behaviour. The test thread and the worker share the body and the last request line under
 * one mutex, and the stop flag and the counter as atomics. The destructor joins the worker before
 * it closes the listener and the clients left unanswered.
 */
#pragma once

// A tiny HTTP server on 127.0.0.1 for the update check's download path: one behaviour at a time,
// and a count of the requests it was sent. Test-only; it never leaves the loopback interface.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LocalHttpServer
{
public:
    enum class Behaviour
    {
        answer,        // the given status and body
        redirectLoop,  // 302 back to itself, for ever
        neverAnswer,   // accepts, reads the request and stays silent
    };

    LocalHttpServer (Behaviour b, int statusCode = 200, std::string responseBody = {})
        : behaviour (b), status (statusCode), body (std::move (responseBody))
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port, so several servers can live at once;
        // getsockname below reads back the one chosen.
        address.sin_port = 0;
        ::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address));
        ::listen (listener, 8);
        socklen_t length = sizeof (address);
        ::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length);
        port = ntohs (address.sin_port);
        // Started last, since serve() reads the listener and the port without a lock.
        worker = std::thread ([this] { serve(); });
    }

    ~LocalHttpServer()
    {
        stopping = true;
        worker.join();
        for (int c : silentClients)
            ::close (c);
        ::close (listener);
    }

    // The root the update check is pointed at: the address of this server, ending in "/".
    std::string root() const { return "http://127.0.0.1:" + std::to_string (port) + "/"; }
    int requests() const { return requestCount.load(); }

    // For a body that names the server's own address, known only once it listens.
    void setBody (std::string newBody)
    {
        const std::lock_guard<std::mutex> lock (lineLock);
        body = std::move (newBody);
    }
    std::string lastRequestLine() const
    {
        const std::lock_guard<std::mutex> lock (lineLock);
        return lastLine;
    }

private:
    void serve()
    {
        while (! stopping)
        {
            pollfd waiting { listener, POLLIN, 0 };
            // The 20 ms timeout lets the loop see the stop flag; a blocking accept could hold up
            // the destructor's join for ever.
            if (::poll (&waiting, 1, 20) <= 0)
                continue;
            const int client = ::accept (listener, nullptr, nullptr);
            if (client < 0)
                continue;
            const std::string request = readRequest (client);
            {
                const std::lock_guard<std::mutex> lock (lineLock);
                // Without a CR LF, find gives npos and the whole text is kept.
                lastLine = request.substr (0, request.find ("\r\n"));
            }
            // Counted before the answer goes out, so a client that has its response finds its
            // request already in the count.
            ++requestCount;

            if (behaviour == Behaviour::neverAnswer)
            {
                // Kept open, because closing it would end the client's wait at once instead of
                // leaving it to time out.
                silentClients.push_back (client);
                continue;
            }
            std::string currentBody;
            {
                const std::lock_guard<std::mutex> lock (lineLock);
                currentBody = body;
            }
            const std::string response = behaviour == Behaviour::redirectLoop
                                             ? "HTTP/1.1 302 Found\r\nLocation: " + root() + "versions.json\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                                             : "HTTP/1.1 " + std::to_string (status) + " Status\r\nContent-Type: application/json\r\nContent-Length: "
                                                   + std::to_string (currentBody.size()) + "\r\nConnection: close\r\n\r\n" + currentBody;
            for (size_t sent = 0; sent < response.size();)
            {
                // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client
                // that hung up into an error return, where SIGPIPE would by default end the test
                // process.
                const auto n = ::send (client, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += size_t (n);
            }
            ::close (client);
        }
    }

    static std::string readRequest (int client)
    {
        std::string request;
        char chunk[1024];
        // Searches all the text so far, so a blank line split between two chunks is still found. A
        // client silent for 2 seconds, or one that closes, ends the loop with whatever has
        // arrived.
        while (request.find ("\r\n\r\n") == std::string::npos)
        {
            pollfd readable { client, POLLIN, 0 };
            if (::poll (&readable, 1, 2000) <= 0)
                break;
            const auto n = ::recv (client, chunk, sizeof (chunk), 0);
            if (n <= 0)
                break;
            request.append (chunk, size_t (n));
        }
        return request;
    }

    const Behaviour behaviour;
    const int status;
    std::string body;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> requestCount { 0 };
    mutable std::mutex lineLock;
    std::string lastLine;
    std::vector<int> silentClients;
    std::thread worker;
};
