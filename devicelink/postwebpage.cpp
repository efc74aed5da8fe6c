#include "devicelink/postwebpage.h"

#include <string_view>
#include <utility>

#include "text/textconv.h"

namespace {

// Library start-up, held for one upload and released when it ends.
class LibrarySession {
public:
    explicit LibrarySession(SocketApi& sockets) : sockets_(sockets) {}
    ~LibrarySession()
    {
        if (started_) {
            sockets_.cleanup();
        }
    }
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;

    int start()
    {
        const int error = sockets_.startup();
        started_ = error == 0;
        return error;
    }

private:
    SocketApi& sockets_;
    bool started_ = false;
};

// The upload's socket, closed when it ends. Declared after the LibrarySession
// so that it is closed before the library goes.
class UploadSocket {
public:
    explicit UploadSocket(SocketApi& sockets) : sockets_(sockets) {}
    ~UploadSocket()
    {
        if (handle_ != InvalidSocket) {
            sockets_.close(handle_);
        }
    }
    UploadSocket(const UploadSocket&) = delete;
    UploadSocket& operator=(const UploadSocket&) = delete;

    int open() { return sockets_.openStream(handle_); }
    SocketHandle handle() const { return handle_; }

private:
    SocketApi& sockets_;
    SocketHandle handle_ = InvalidSocket;
};

// The three lines of a failed step, kept in `record` too; returns the
// upload's result.
bool reportFailure(StatusSink& sink, std::u16string_view failure, const std::string& Host, int error_code,
                   UploadFailure& record)
{
    record = UploadFailure{std::u16string(failure), Host, error_code};
    sink.statusLine(failure, RED);
    std::u16string hostText;
    str8_to_str16(hostText, Host);
    sink.statusLine(hostText, BLACK);
    sink.systemErrorLine(error_code);
    return true;
}

// A step that went well still fails once the upload has been cancelled.
int unlessCancelled(int error, const UploadCancel* cancel)
{
    if (error == 0 && cancel != nullptr && cancel->cancelled()) {
        return OperationCancelledError;
    }
    return error;
}

// Connects only where nothing goes through a gateway, unless told otherwise:
// off the device's own network the request would travel toward whatever
// answers at its address beyond this PC's networks.
int connectOnLink(SocketApi& sockets, SocketHandle socket, const Ipv4Endpoint& device, const UploadOptions& options)
{
    if (!options.allowRouted) {
        if (const int error = sockets.checkOnLink(device); error != 0) {
            return error;
        }
    }
    return sockets.connectTo(socket, device, ConnectTimeout, options.cancel);
}

// Sent counts only once the device's TCP has acknowledged every byte: bytes
// still queued here would be lost to the reset of a close with unread input.
int deliver(SocketApi& sockets, SocketHandle socket, std::string_view request, const UploadCancel* cancel)
{
    if (const int error = sockets.sendAll(socket, request, SendTimeout, cancel); error != 0) {
        return error;
    }
    return sockets.awaitAcknowledged(socket, request.size(), SendTimeout, cancel);
}

}  // namespace

bool postWebPage(std::string Host, int Port, std::string Path, std::vector<FormField> vPostReqs, StatusSink& sink,
                 SocketApi& sockets)
{
    UploadFailure ignored;
    return postWebPage(std::move(Host), Port, std::move(Path), std::move(vPostReqs), sink, UploadOptions{}, ignored,
                       sockets);
}

bool postWebPage(std::string Host, int Port, std::string Path, std::vector<FormField> vPostReqs, StatusSink& sink,
                 const UploadOptions& options, UploadFailure& failure, SocketApi& sockets)
{
    const UploadCancel* cancel = options.cancel;
    sink.statusLine(u"Initializing connection to Korvel!!", BLUE);
    LibrarySession library(sockets);
    if (const int error = unlessCancelled(library.start(), cancel); error != 0) {
        return reportFailure(sink, u"Failed to connection to Korvel!!", Host, error, failure);
    }
    const Ipv4Endpoint device = sockets.makeEndpoint(Host, Port);

    sink.statusLine(u"Validating connection to Korvel?", BLUE);
    UploadSocket socket(sockets);
    if (const int error = unlessCancelled(socket.open(), cancel); error != 0) {
        return reportFailure(sink, u"Connection is invalid to Korvel?", Host, error, failure);
    }

    sink.statusLine(u"Connecting to Korvel!!", BLUE);
    if (const int error = unlessCancelled(connectOnLink(sockets, socket.handle(), device, options), cancel);
        error != 0) {
        return reportFailure(sink, u"Failed to connect to Korvel!!", Host, error, failure);
    }

    const std::string request = buildPostRequest(Host, Path, vPostReqs);
    sink.statusLine(u"Sending network info to Korvel!!", BLUE);
    if (const int error = unlessCancelled(deliver(sockets, socket.handle(), request, cancel), cancel); error != 0) {
        return reportFailure(sink, u"Failed to send network data to Korvel!!", Host, error, failure);
    }

    sink.statusLine(u"Closing connection to Korvel!!", BLUE);
    return false;  // the socket, then the library, are released on the way out
}
