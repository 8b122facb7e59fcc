// The HTTP client against a loopback server that sends what each case asks: bodies within and
// over the request's bound, with and without an announced length, to a receiver or kept.
#include "http_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace tarp::gtk {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Answers one connection with `head` and then `body_bytes` bytes of "x", stopping when the
// client goes; counts what it could send.
class OneAnswer {
 public:
  OneAnswer(std::string head, std::uint64_t body_bytes) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(listener_, 1), 0);
    EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, head = std::move(head), body_bytes] { serve(head, body_bytes); });
  }
  ~OneAnswer() {
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/p"; }
  // Waits for the answer to end.
  std::uint64_t sent() {
    if (thread_.joinable()) thread_.join();
    return sent_;
  }

 private:
  void serve(const std::string& head, std::uint64_t body_bytes) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    bool open =
        ::send(client, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
    const std::string piece(64 * 1024, 'x');
    while (open && sent_ < body_bytes) {
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), body_bytes - sent_));
      const ssize_t put = ::send(client, piece.data(), n, MSG_NOSIGNAL);
      open = put > 0;
      if (open) sent_ += static_cast<std::uint64_t>(put);
    }
    ::close(client);
  }

  int listener_ = -1;
  unsigned port_ = 0;
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

std::string head(const char* status, const std::string& headers) {
  return std::string("HTTP/1.1 ") + status + "\r\n" + headers + "Connection: close\r\n\r\n";
}

std::string length(std::uint64_t bytes) {
  return "Content-Length: " + std::to_string(bytes) + "\r\n";
}

TEST(HttpClient, BodiesWithinAndOverTheBound) {
  struct Case {
    const char* name;
    std::string head;
    std::uint64_t body;
    bool to_receiver;
    bool ok;
    std::uint64_t kept;      // In the response's body.
    std::uint64_t received;  // Handed to the receiver.
    std::optional<std::uint64_t> announced;
  };
  const Case cases[] = {
      {"kept", head("200 OK", length(5)), 5, false, true, 5, 0, 5},
      {"kept up to the bound", head("200 OK", length(kMiB)), kMiB, false, true, kMiB, 0, kMiB},
      {"announced over the bound",
       head("200 OK", length(kMiB + 1)),
       kMiB + 1,
       false,
       false,
       0,
       0,
       {}},
      {"sent over the bound, unannounced", head("200 OK", ""), 64 * kMiB, false, false, 0, 0, {}},
      {"to the receiver",
       head("200 OK", length(3 * kMiB / 2)),
       3 * kMiB / 2,
       true,
       false,
       0,
       0,
       {}},
      {"another status is not read", head("404 Not Found", length(1000)), 1000, true, true, 0, 0,
       1000},
      {"a compressed body's length is not the delivered one",
       head("200 OK", length(10) + "Content-Encoding: x-unknown\r\n"),
       10,
       false,
       true,
       10,
       0,
       {}},
  };
  for (const auto& c : cases) {
    OneAnswer server(c.head, c.body);
    HttpRequest request;
    request.url = server.url();
    std::uint64_t received = 0;
    if (c.to_receiver) {
      request.receive_body = [&](std::span<const std::uint8_t> piece) {
        received += piece.size();
        return true;
      };
    }
    auto response = send_http_request(request);
    ASSERT_EQ(response.ok(), c.ok)
        << c.name << (response.ok() ? "" : ": " + response.error().message);
    if (response.ok()) {
      EXPECT_EQ(response->body.size(), c.kept) << c.name;
      EXPECT_EQ(response->content_length, c.announced) << c.name;
    }
    EXPECT_EQ(received, c.received) << c.name;
    // The client stops reading at the bound: what the server got out is what the sockets hold.
    EXPECT_LT(server.sent(), 32 * kMiB) << c.name;
  }
}

TEST(HttpClient, ReceiverTakesTheBodyInPiecesAndCanStopIt) {
  {
    OneAnswer server(head("200 OK", length(3 * kMiB)), 3 * kMiB);
    HttpRequest request;
    request.url = server.url();
    request.max_body_bytes = 4 * kMiB;
    std::uint64_t received = 0;
    std::size_t pieces = 0;
    request.receive_body = [&](std::span<const std::uint8_t> piece) {
      received += piece.size();
      ++pieces;
      return std::all_of(piece.begin(), piece.end(), [](std::uint8_t b) { return b == 'x'; });
    };
    auto response = send_http_request(request);
    ASSERT_TRUE(response.ok()) << response.error().message;
    EXPECT_EQ(received, 3 * kMiB);
    EXPECT_GT(pieces, 1u);
    EXPECT_TRUE(response->body.empty());
    EXPECT_EQ(response->content_length, 3 * kMiB);
  }
  {
    OneAnswer server(head("200 OK", ""), 64 * kMiB);
    HttpRequest request;
    request.url = server.url();
    request.max_body_bytes = 128 * kMiB;
    std::uint64_t received = 0;
    request.receive_body = [&](std::span<const std::uint8_t> piece) {
      received += piece.size();
      return received < kMiB;
    };
    auto response = send_http_request(request);
    ASSERT_FALSE(response.ok());
    EXPECT_LT(received, 2 * kMiB);
    EXPECT_LT(server.sent(), 32 * kMiB);
  }
}

}  // namespace
}  // namespace tarp::gtk
