// HTTP and HTTPS requests through libcurl: one synchronous request with the method, headers and
// body a script gives, redirects followed, and the answer as the language wants it (the body as a
// binary!, a block of lines or a string!, or with /info a block of the status, a map of the
// response headers and the body). An HTTP error status is no failure: its body is the answer.
// A body is held to a cap, as sent and as decoded from its content encoding, while it arrives:
// system/options/max-http-bytes, which the environment variable ZUB_HTTP_MAX_BYTES may lower.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/cell.h"

namespace zub::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The longest body taken: the longest content a series holds, as for files.
inline constexpr size_t kMaxBody = 0x7FFF0000;
// The cap unless a script sets another: a body is held whole, then copied into a series that a
// string! may make up to four times wider, so 64 MiB of body costs up to 320 MB at its peak;
// more than most replies a script reads need, and a script that wants more says so.
inline constexpr size_t kDefaultMaxBody = size_t{64} << 20;

struct Request {
    std::string method = "GET";
    std::string url;
    bool own_headers = false;  // without them, the three default headers are sent
    Headers headers;
    bool has_body = false;
    std::string body;
};

// The bytes of a body as they arrive. Its room doubles as it fills, but never past the cap, and
// grows through realloc, which moves a large block's pages rather than copying them: a body
// holds its own size at its peak, not its old room and its new one together.
class Body {
  public:
    Body() = default;
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;
    ~Body() { std::free(data_); }

    std::string_view bytes() const { return {data_, size_}; }
    size_t size() const { return size_; }
    size_t room() const { return room_; }
    // Appends the bytes. A room they do not fit doubles, but to no more than `most` (or their
    // end, when that is past it). False, with nothing appended, when there is no memory for them.
    bool append(std::string_view bytes, size_t most);

  private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t room_ = 0;
};

struct Response {
    long status = 0;
    Headers headers;          // the last response's, in order (a redirect's own are dropped)
    Body body;                // its room grows as bytes arrive, never past `limit`
    size_t limit = kMaxBody;  // the most body bytes taken, as sent and as decoded
    size_t header_bytes = 0;  // the size of the last response's header lines so far
    bool too_long = false;    // the body went past `limit`: the transfer was given up
    std::string failure;      // why the transfer was given up by this side, when it was
};

// The most bytes of header lines one response may have.
inline constexpr size_t kMaxHeaderBytes = 300 * 1024;

// The body cap of a request: system/options/max-http-bytes (none for kMaxBody, kDefaultMaxBody
// when it holds no integer!), lowered to ZUB_HTTP_MAX_BYTES when that holds a smaller count.
size_t body_limit();

// Appends bytes of the body as they arrive. False, with nothing appended, when they would take it
// past its limit (`too_long` set) or there is no memory for them (`failure` says so).
bool take(Response& response, std::string_view bytes);

// The headers sent when a request names none, in this order.
extern const Headers kDefaultHeaders;

// Performs the request. False on any failure to reach the server or to speak HTTP with it (a
// refused connection, an unknown host, a malformed URL, a timeout, a reply cut short or not HTTP,
// too many redirects or header bytes), with the reason in `error`; and false with
// `response.too_long` set for a body longer than the response's limit. libcurl is opened at the
// first request: internal/not-here when it cannot be.
bool perform(const Request& request, Response& response, std::string& error);

// The URL text as it goes on the wire: a url! holds its text decoded, so a control character or
// a space in it is written %XX here (a NUL would end the URL, a line end start a header line).
std::string wire_url(std::string_view text);

// One header line's name and value: the value runs from the first character after the colon that
// is not a space or a tab to the end of the line (CR LF dropped). False for a line with no colon.
bool split_header(std::string_view line, std::string& name, std::string& value);

// The request a read or write of an http or https url! makes: the method word (get, head and post
// as GET, HEAD and POST, any other word in upper case), a block of header names and values or
// none, a body or none (never sent by GET and HEAD), and the answer shaped by the flags.
// A header name that is not a token (empty, or holding a character other than a letter, a digit
// or one of !#$%&'*+-.^_`|~), a value holding a CR, LF or NUL, or a Content-Length other than the
// body's byte count, raises script invalid-arg naming the header; a failed request raises access
// no-connect with the url and the reason as a string!; a body past the cap raises script
// size-limit with the url. May collect.
Cell request(Cell method, Cell url, Cell headers, Cell data, bool binary, bool lines, bool info);

}  // namespace zub::http
