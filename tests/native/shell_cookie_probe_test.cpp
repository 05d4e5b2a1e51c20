// The Cookie header of a copied request is asked of libcurl's cookie engine over a transfer to a
// loopback peer of the jar's own. Any local process may connect to that peer's listener, and
// one that does so first must not be taken for libcurl: it must get no answer, have its own
// Cookie line ignored, and leave the probe to finish at once.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "shell/http/http_cookies.hpp"
#include "test_support.hpp"

namespace {

// While set on a thread, each listener that thread opens is at once connected to by an
// intruder, which writes a request of its own: its connection stands first in the backlog.
thread_local bool intrude = false;
thread_local int intruder = -1;

}  // namespace

// Every other suite of this program listens through this too, unchanged.
extern "C" int listen(int socket, int backlog) {
  static const auto next = reinterpret_cast<int (*)(int, int)>(::dlsym(RTLD_NEXT, "listen"));
  const int listened = next(socket, backlog);
  if (listened != 0 || !intrude || intruder >= 0) return listened;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return listened;
  intruder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(intruder, reinterpret_cast<sockaddr*>(&address), length) == 0) {
    constexpr std::string_view kForged =
        "GET / HTTP/1.1\r\nHost: app.test\r\nCookie: forged=1\r\n\r\n";
    (void)::send(intruder, kForged.data(), kForged.size(), MSG_NOSIGNAL);
  }
  return listened;
}

namespace corvane::testing {
namespace {

TEST(ShellCookieProbe, TakesOnlyLibcurlsOwnConnection) {
  TempDir temp;
  const auto file = temp.path() / "cookies.txt";
  write_file(file,
             "# Netscape HTTP Cookie File\n"
             "app.test\tFALSE\t/\tFALSE\t0\tsid\tabc\n"
             ".app.test\tTRUE\t/\tTRUE\t0\t__Secure-wide\ts2\n"
             "app.test\tFALSE\t/admin\tFALSE\t0\tadmin\ta1\n"
             "other.test\tFALSE\t/\tFALSE\t0\tforeign\tf\n");
  shell::CookieJar jar(file);
  const struct {
    std::string url;
    std::string header;
  } cases[] = {
      {"http://app.test/", "sid=abc"},
      {"https://app.test/admin/x", "admin=a1; __Secure-wide=s2; sid=abc"},
      {"http://sub.app.test/", ""},
      {"http://nobody.test/", ""},
  };
  for (const auto& c : cases) {
    auto request = shell::cookie_request(c.url);
    ASSERT_TRUE(request) << request.error();
    intrude = true;
    const std::string header = jar.cookie_header(*request);
    intrude = false;
    EXPECT_EQ(header, c.header) << c.url;
    ASSERT_GE(intruder, 0) << c.url;
    // Closed without a byte of the answer meant for libcurl.
    char byte;
    EXPECT_LE(::recv(intruder, &byte, 1, 0), 0) << c.url;
    ::close(intruder);
    intruder = -1;
  }
}

}  // namespace
}  // namespace corvane::testing
