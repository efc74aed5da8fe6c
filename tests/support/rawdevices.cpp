/*
 * A thread accepts one connection at a time, treats it as the chosen behaviour says, and files
 * what it saw in a list that tests wait on and copy under a mutex. Control runs from acceptLoop
 * through serve and record to finish, with a reply going out once enough bytes are in. Both socket
 * waits also watch the wake, so the destructor signals it, joins the thread and only then closes
 * the sockets. The other parts make a listener whose queue is taken and find a free loopback port.
 */
#include "tests/support/rawdevices.h"

#include <string>
#include <utility>

#include "devicelink/devicetarget.h"

namespace testsupport {

RecordingDevice::Options RecordingDevice::atDeviceAddress()
{
    Options options;
    options.address = std::string(DeviceAddress);
    options.port = static_cast<std::uint16_t>(DevicePort);
    return options;
}

RecordingDevice::RecordingDevice() : RecordingDevice(Options{}) {}

RecordingDevice::RecordingDevice(Options options) : options_(std::move(options))
{
    listener_ = standin::listenOn(options_.address, options_.port, standin::LongestBacklog, options_.receiveBuffer);
    try {
        port_ = standin::boundPort(listener_);
        // Started last, when the listener, the port and all the members the thread uses are in
        // place.
        thread_ = std::thread([this] { acceptLoop(); });
    } catch (...) {
        // The destructor will not run after a throw from here, so the listener is closed by hand.
        standin::closeSocket(listener_);
        throw;
    }
}

RecordingDevice::~RecordingDevice()
{
    // Without the signal the thread could wait forever and the join with it. After the join, held_
    // needs no lock.
    wake_.signal();
    thread_.join();
    for (const SocketHandle connection : held_) {
        standin::closeSocket(connection);
    }
    standin::closeSocket(listener_);
}

bool RecordingDevice::waitForConnections(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, limit, [&] { return connections_.size() >= count; });
}

std::vector<RecordedConnection> RecordingDevice::connections() const
{
    const std::lock_guard lock(mutex_);
    return connections_;
}

// Connections are served strictly in turn; later ones wait in the backlog meanwhile. A failed
// accept is skipped and the wait resumes.
void RecordingDevice::acceptLoop()
{
    while (wake_.waitReadable(listener_)) {
        const SocketHandle connection = standin::acceptConnection(listener_);
        if (connection != InvalidSocket) {
            serve(connection);
        }
    }
}

void RecordingDevice::serve(SocketHandle connection)
{
    switch (options_.behaviour) {
    case Behaviour::CloseAtOnce:
        standin::closeSocket(connection);
        // Filed after the close, so a test that has waited for this record knows the socket is
        // already closed. The empty record has neither peerClosed nor an error set.
        finish({});
        return;
    case Behaviour::ResetAtOnce:
        standin::resetAndClose(connection);
        finish({});
        return;
    // No finish(), so this connection never appears in connections() and never satisfies
    // waitForConnections().
    case Behaviour::NeverRead: held_.push_back(connection); return;
    case Behaviour::Record:
    case Behaviour::ResetAfterFirstRead:
    case Behaviour::HoldAfterEnd: break;
    }
    RecordedConnection recorded = record(connection);
    if (options_.behaviour == Behaviour::ResetAfterFirstRead) {
        standin::resetAndClose(connection);
    } else if (options_.behaviour == Behaviour::HoldAfterEnd) {
        // Held open but still filed by finish() below, so waitForConnections() does count it.
        held_.push_back(connection);
    } else {
        standin::closeSocket(connection);
    }
    finish(std::move(recorded));
}

RecordedConnection RecordingDevice::record(SocketHandle connection)
{
    RecordedConnection recorded;
    // readSize must be above 0: a read into an empty buffer returns 0 bytes, which would pass for
    // a close below.
    std::string chunk(options_.readSize, '\0');
    bool replied = false;
    replyIfDue(connection, 0, replied);
    // If the wake ends this loop, the bytes so far are still returned, with peerClosed false and
    // endError 0.
    while (wake_.waitReadable(connection)) {
        if (options_.readPause.count() > 0) {
            std::this_thread::sleep_for(options_.readPause);
        }
        const standin::Received got = standin::receiveSome(connection, chunk.data(), chunk.size());
        if (got.error != 0) {
            recorded.endError = got.error;
            break;
        }
        if (got.size == 0) {
            recorded.peerClosed = true;
            break;
        }
        // Only the first got.size characters are new; the rest of chunk is left over from earlier
        // reads.
        recorded.bytes.append(chunk, 0, got.size);
        replyIfDue(connection, recorded.bytes.size(), replied);
        if (options_.behaviour == Behaviour::ResetAfterFirstRead) {
            break;
        }
    }
    return recorded;
}

// Sends the reply at most once, at the first total that reaches replyAfter. With replyAfter 10 and
// reads of 4 bytes, the totals 4 and 8 do nothing and 12 sends it.
void RecordingDevice::replyIfDue(SocketHandle connection, std::size_t received, bool& replied) const
{
    if (replied || options_.reply.empty() || received < options_.replyAfter) {
        return;
    }
    replied = true;
    // The client may be gone already; a failed reply is part of what is tested.
    standin::sendSome(connection, options_.reply);
}

void RecordingDevice::finish(RecordedConnection connection)
{
    {
        const std::lock_guard lock(mutex_);
        connections_.push_back(std::move(connection));
    }
    ended_.notify_all();
}

UnresponsivePeer::UnresponsivePeer(const std::string& address, std::uint16_t port)
{
    listener_ = standin::listenOn(address, port, 0);
    try {
        port_ = standin::boundPort(listener_);
        // Blocking, so the one place of the accept queue is taken on return.
        queued_ = standin::connectTo(address, port_);
    } catch (...) {
        standin::closeSocket(listener_);
        throw;
    }
}

UnresponsivePeer::~UnresponsivePeer()
{
    standin::closeSocket(queued_);
    standin::closeSocket(listener_);
}

std::uint16_t unusedLoopbackPort()
{
    // Declared first so that Winsock, where it is used, outlives the listener.
    const standin::SocketLibrary library;
    const SocketHandle listener = standin::listenOn("127.0.0.1", 0, 1);
    const std::uint16_t port = standin::boundPort(listener);
    standin::closeSocket(listener);
    return port;
}

}  // namespace testsupport
