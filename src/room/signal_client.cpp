/*
 * Runs the signalling WebSocket on one strand. open() resolves, connects, upgrades and reads one
 * message, which join() or resume() judges; start() then begins the loop that hands later messages
 * to the owner, and the pings. send() only queues, and a single writer, running since open(), puts
 * the frames on the wire. finished_ is the shared stop flag, looked at after the waits in open(),
 * the reader and the pinger. The end comes through close(), which sends what is queued first,
 * abort(), which tells the owner nothing, or lost(), which reports the reason.
 */
#include "room/signal_client.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>

#include "base/log.h"
#include "room/deadline.h"

namespace talvenne::room {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using asio::ip::tcp;
using boost::system::error_code;

namespace {
auto use_ec(error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); }
auto signal_log() { return log::logger(log::room_target); }
}  // namespace

struct SignalClient::Socket {
  using Plain = websocket::stream<beast::tcp_stream>;
  using Tls = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
  explicit Socket(asio::any_io_executor ex) : resolver(ex), tls_context(asio::ssl::context::tls_client) {}
  tcp::resolver resolver;
  asio::ssl::context tls_context;
  std::variant<std::monostate, std::unique_ptr<Plain>, std::unique_ptr<Tls>> ws;
  beast::flat_buffer buffer;

  // Only called while open().
  template <class F>
  auto visit(F&& f) {
    // Both calls of f must return the same type for the two kinds of stream, as the return type is
    // deduced from them.
    if (auto* plain = std::get_if<1>(&ws)) return f(**plain);
    return f(*std::get<2>(ws));
  }
  // True from the moment a stream is placed in ws, before it has connected, and still true after
  // its socket was closed.
  bool open() const { return ws.index() != 0; }
};

// writer_done_ is made from the member, since the parameter has been moved from by then; strand_
// must be declared before it.
SignalClient::SignalClient(Strand strand, std::shared_ptr<Clock> clock, std::chrono::milliseconds close_timeout)
    : strand_(std::move(strand)), clock_(std::move(clock)), close_timeout_(close_timeout), writer_done_(strand_) {}
// The running tasks hold references to the client, so letting go of it does not stop them: after a
// successful open() the writer waits on the outbox until close(), abort() or lost() ends it.
SignalClient::~SignalClient() { abort(); }

// url and token are held by reference across the waits, so the caller must keep them until this
// completes.
asio::awaitable<Result<livekit::JoinResponse, RoomError>> SignalClient::join(const SignalUrl& url,
                                                                             const std::string& token) {
  auto self = shared_from_this();
  auto first = co_await open(url, token, join_target(url, token));
  if (!first) co_return std::move(first).error();
  if (!first->has_join()) co_return protocol_error("the first message was not the join");
  co_return std::move(*first->mutable_join());
}

asio::awaitable<Result<livekit::ReconnectResponse, RoomError>> SignalClient::resume(const SignalUrl& url,
                                                                                    const std::string& token,
                                                                                    const std::string& sid) {
  auto self = shared_from_this();
  auto first = co_await open(url, token, resume_target(url, token, sid));
  if (!first) co_return std::move(first).error();
  if (first->has_reconnect()) co_return std::move(*first->mutable_reconnect());
  // Anything but a reconnect ends this connection, so the writer that open() started must be
  // stopped too. The message itself is a local copy and can still be read below.
  abort();
  if (first->has_leave()) co_return not_resumed_error();
  co_return protocol_error("the first message of a resume was not the reconnect");
}

asio::awaitable<Result<livekit::SignalResponse, RoomError>> SignalClient::open(const SignalUrl& url,
                                                                               const std::string& token,
                                                                               const std::string& target) {
  auto self = shared_from_this();
  socket_ = std::make_unique<Socket>(strand_);
  error_code ec;
  auto endpoints = co_await socket_->resolver.async_resolve(url.host, url.port, use_ec(ec));
  // An abort between steps leaves nothing to close yet: each step looks before it goes on.
  if (finished_) co_return connection_error("aborted");
  // finished_ is tested before ec because an abort also makes the pending step fail; the caller
  // then gets "aborted" instead of the cancelled step's own text.
  if (ec) co_return connection_error(ec.message());

  auto host_header = url.host + ":" + url.port;
  // The token is captured by copy, as the stream stores this function and calls it when it builds
  // the upgrade request.
  auto decorate = [token](websocket::request_type& request) {
    request.set(http::field::authorization, "Bearer " + token);
    request.set(http::field::user_agent, "talvenne-room");
  };
  websocket::response_type response;
  if (url.secure) {
    auto& tls = socket_->tls_context;
    tls.set_default_verify_paths();
    tls.set_verify_mode(asio::ssl::verify_peer);
    auto ws = std::make_unique<Socket::Tls>(strand_, tls);
    auto& stream = *ws;
    // Placed before connecting, so that an abort during the connect or a handshake finds the
    // stream and can close it.
    socket_->ws = std::move(ws);
    co_await beast::get_lowest_layer(stream).async_connect(endpoints, use_ec(ec));
    if (finished_) co_return connection_error("aborted");
    if (ec) co_return connection_error(ec.message());
    // The server may choose its certificate by this name, so it must be set before the handshake.
    SSL_set_tlsext_host_name(stream.next_layer().native_handle(), url.host.c_str());
    // verify_peer checks only the certificate's chain; this callback also ties it to the host we
    // asked for.
    stream.next_layer().set_verify_callback(asio::ssl::host_name_verification(url.host));
    co_await stream.next_layer().async_handshake(asio::ssl::stream_base::client, use_ec(ec));
    if (finished_) co_return connection_error("aborted");
    if (ec) co_return connection_error("TLS: " + ec.message());
    stream.set_option(websocket::stream_base::decorator(decorate));
    // The messages are serialized protobuf, which a text frame could not carry because it must be
    // valid UTF-8.
    stream.binary(true);
    co_await stream.async_handshake(response, host_header, target, use_ec(ec));
  } else {
    auto ws = std::make_unique<Socket::Plain>(strand_);
    auto& stream = *ws;
    socket_->ws = std::move(ws);
    co_await beast::get_lowest_layer(stream).async_connect(endpoints, use_ec(ec));
    if (finished_) co_return connection_error("aborted");
    if (ec) co_return connection_error(ec.message());
    stream.set_option(websocket::stream_base::decorator(decorate));
    stream.binary(true);
    co_await stream.async_handshake(response, host_header, target, use_ec(ec));
  }
  if (finished_) co_return connection_error("aborted");
  // Tested before the general error: here the server did answer, and its status and body say why
  // it refused.
  if (ec == websocket::error::upgrade_declined) co_return refused_error(response.result_int(), response.body());
  if (ec) co_return connection_error(ec.message());

  co_await socket_->visit([&](auto& ws) { return ws.async_read(socket_->buffer, use_ec(ec)); });
  if (finished_) co_return connection_error("aborted");
  if (ec) co_return connection_error("before the join: " + ec.message());
  livekit::SignalResponse first;
  auto data = socket_->buffer.cdata();
  const bool parsed = first.ParseFromArray(data.data(), static_cast<int>(data.size()));
  // async_read appends to the buffer, so a message left in it would be parsed again in front of
  // the next one.
  socket_->buffer.consume(socket_->buffer.size());
  if (!parsed) co_return protocol_error("the first message could not be read");
  last_heard_ = clock_->now();
  opened_ = true;
  // Started here and not in start(), so a request sent between the two goes out. However the
  // writer ends, writer_done_ opens, which close() waits for.
  asio::co_spawn(strand_, writer(), asio::bind_cancellation_slot(stop_writer_.slot(), [self](std::exception_ptr) {
                   self->stop_writer_.slot().clear();
                   self->writer_done_.open();
                 }));
  co_return std::move(first);
}

// Call it once, after join() or resume() has succeeded: without an open socket the reader ends at
// once. Messages that arrive earlier stay unread until then.
void SignalClient::start(std::function<void(livekit::SignalResponse)> on_message,
                         std::function<void(std::string)> on_end, std::chrono::seconds ping_interval,
                         std::chrono::seconds ping_timeout) {
  on_message_ = std::move(on_message);
  on_end_ = std::move(on_end);
  // A finished task's slot is cleared: its cancellation handler points into a frame that is gone.
  auto self = shared_from_this();
  asio::co_spawn(strand_, reader(), asio::bind_cancellation_slot(stop_reader_.slot(), [self](std::exception_ptr) {
                   self->stop_reader_.slot().clear();
                 }));
  // With an interval of zero there are no pings and no check for silence; only a failing read then
  // shows that the connection is lost.
  if (ping_interval.count() > 0)
    asio::co_spawn(strand_, pinger(ping_interval, ping_timeout),
                   asio::bind_cancellation_slot(stop_pinger_.slot(),
                                                [self](std::exception_ptr) { self->stop_pinger_.slot().clear(); }));
}

asio::awaitable<void> SignalClient::reader() {
  auto self = shared_from_this();
  while (!finished_ && socket_ && socket_->open()) {
    error_code ec;
    co_await socket_->visit([&](auto& ws) { return ws.async_read(socket_->buffer, use_ec(ec)); });
    // After an abort or a close the failed read is expected, so it is not reported as a loss.
    if (finished_) co_return;
    if (ec) {
      lost(ec == websocket::error::closed ? "the server closed the connection" : ec.message());
      co_return;
    }
    // Any message counts as a sign of life, even one that cannot be decoded.
    last_heard_ = clock_->now();
    livekit::SignalResponse message;
    auto data = socket_->buffer.cdata();
    const bool parsed = message.ParseFromArray(data.data(), static_cast<int>(data.size()));
    socket_->buffer.consume(socket_->buffer.size());
    if (!parsed) {
      signal_log()->warn("dropped an undecodable signal message");
      continue;
    }
    // The handler may end the client; the loop's condition is tested again before the next read.
    if (on_message_) on_message_(std::move(message));
  }
}

void SignalClient::send(const livekit::SignalRequest& request) {
  // A request sent before open() or after the end is dropped without notice.
  if (finished_ || !socket_) return;
  outbox_.push(request.SerializeAsString());
}

asio::awaitable<void> SignalClient::writer() {
  auto self = shared_from_this();
  // Ends once the outbox has ended and is drained, or when cancelled.
  while (auto frame = co_await outbox_.next()) {
    if (!socket_ || !socket_->open()) break;
    error_code ec;
    // The write refers to the frame's memory, so the frame must live until it completes. Waiting
    // here also keeps writes apart, as the stream allows only one at a time.
    co_await socket_->visit([&](auto& ws) { return ws.async_write(asio::buffer(*frame), use_ec(ec)); });
    // A failed write is not reported from here; telling the owner is left to the reader and the
    // pinger, through lost().
    if (ec) break;
  }
}

asio::awaitable<void> SignalClient::pinger(std::chrono::seconds interval, std::chrono::seconds timeout) {
  auto self = shared_from_this();
  while (!finished_) {
    co_await clock_->sleep_for(interval);
    if (finished_) co_return;
    // Tested once per interval, so silence is noticed up to about one interval late: with 5 s and
    // a timeout of 15 s, after roughly 15 to 20 s.
    if (clock_->now() - last_heard_ > timeout) {
      lost("no answer from the server for " + std::to_string(timeout.count()) + " s");
      co_return;
    }
    const auto now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_->wall_now().time_since_epoch()).count();
    livekit::SignalRequest ping;
    ping.mutable_ping_req()->set_timestamp(now_ms);
    send(ping);
    // A request holds one kind of message at a time, so the second form of ping needs a request of
    // its own.
    livekit::SignalRequest legacy;
    legacy.set_ping(now_ms);
    send(legacy);
  }
}

void SignalClient::lost(std::string why) {
  // Reader and pinger may both find the loss; only the first reason is reported.
  if (finished_) return;
  // Set before the tasks are cancelled, so that they see it when they wake.
  finished_ = true;
  stop_tasks();
  if (socket_ && socket_->open()) {
    socket_->visit([](auto& ws) {
      error_code ignored;
      beast::get_lowest_layer(ws).socket().close(ignored);
    });
  }
  // Moved into a local first, so the handler stays alive while it runs even if it calls abort(),
  // which clears on_end_.
  if (auto on_end = std::move(on_end_)) on_end(std::move(why));
}

asio::awaitable<Result<void, RoomError>> SignalClient::close_socket() {
  error_code ec;
  co_await socket_->visit([&](auto& ws) { return ws.async_close(websocket::close_code::normal, use_ec(ec)); });
  if (ec) co_return connection_error(ec.message());
  co_return Result<void, RoomError>();
}

asio::awaitable<void> SignalClient::close() {
  auto self = shared_from_this();
  if (finished_ || !socket_ || !socket_->open()) {
    abort();
    co_return;
  }
  // What is queued (the leave) goes out first; a server that does not take it, or does not
  // answer the close, is not waited for long.
  const auto deadline = clock_->now() + close_timeout_;
  // Lets the writer send what is queued and then finish. One deadline covers both waits: if
  // draining takes 1.5 s of 2 s, the closing handshake has 0.5 s left.
  outbox_.end();
  co_await within(*clock_, deadline, writer_done_.wait());
  // Set only after the drain, so until then the reader still delivers messages and a loss is still
  // reported.
  finished_ = true;
  on_end_ = nullptr;
  // Otherwise the pinger would sleep out its interval and keep the client alive that long.
  stop_pinger_.emit(asio::cancellation_type::all);
  if (socket_->open()) {
    // (Named, not made inside the co_await: GCC 12 destroys such temporaries twice.)
    std::function<void()> stop = [this] { abort(); };
    co_await within(*clock_, deadline, close_socket(), std::move(stop));
  }
  abort();
}

void SignalClient::stop_tasks() {
  outbox_.end();
  // A slot with no task bound to it ignores the signal, so this works before start() and after
  // tasks have ended.
  for (auto* stop : {&stop_reader_, &stop_writer_, &stop_pinger_}) stop->emit(asio::cancellation_type::all);
}

void SignalClient::abort() {
  finished_ = true;
  on_end_ = nullptr;
  stop_tasks();
  if (!socket_) return;
  // During the name lookup there is no stream to close yet; cancelling the resolver ends that
  // step.
  socket_->resolver.cancel();
  if (socket_->open()) {
    // Closes the TCP socket but keeps the stream and buffer, which cancelled operations may still
    // refer to until they have unwound.
    socket_->visit([](auto& ws) {
      error_code ignored;
      beast::get_lowest_layer(ws).socket().close(ignored);
    });
  }
}

}  // namespace talvenne::room
