// One easy handle per request: requests are rare next to the time they take, and a fresh handle
// carries no state from the last one.
#include "system/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/map.h"
#include "datatypes/object.h"
#include "datatypes/registry.h"
#include "datatypes/stack.h"
#include "datatypes/string.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "platform/os.h"
#include "runtime/error.h"
#include "runtime/symbol.h"
#include "runtime/unicode.h"
#include "system/lazy_library.h"

namespace zub::http {

const Headers kDefaultHeaders = {
    {"Content-Type", "application/x-www-form-urlencoded"},
    {"Accept-Charset", "UTF-8"},
    {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) Zub"},
};

namespace {

// libcurl, opened at the first transfer (system/lazy_library.h).
// clang-format off
#define ZUB_CURL_FUNCTIONS(X)                                                                           \
    X(curl_global_init) X(curl_easy_init) X(curl_easy_setopt) X(curl_easy_perform) X(curl_easy_getinfo) \
    X(curl_easy_strerror) X(curl_easy_cleanup) X(curl_slist_append) X(curl_slist_free_all)
ZUB_LAZY_LIBRARY(g_curl, ZUB_SONAME_CURL, "HTTP", ZUB_CURL_FUNCTIONS);
// clang-format on

constexpr long kConnectSeconds = 60;
constexpr long kStalledSeconds = 30;  // a transfer that moves no byte for this long is given up
constexpr long kMaxRedirects = 10;

// Past the cap the transfer is given up: what arrives is already decoded, so a small compressed
// body cannot swell past it either.
size_t take_body(char* data, size_t size, size_t count, void* into) {
    const size_t n = size * count;
    return take(*static_cast<Response*>(into), {data, n}) ? n : 0;
}

size_t take_header(char* data, size_t size, size_t count, void* into) {
    auto* r = static_cast<Response*>(into);
    const std::string_view line(data, size * count);
    // Each response of a redirect chain begins with its status line: only the last one's count.
    if (line.starts_with("HTTP/")) {
        r->headers.clear();
        r->header_bytes = 0;
    }
    r->header_bytes += line.size();
    if (r->header_bytes > kMaxHeaderBytes) {
        r->failure = "response headers longer than " + std::to_string(kMaxHeaderBytes) + " bytes";
        return 0;
    }
    std::string name, value;
    if (split_header(line, name, value)) r->headers.emplace_back(std::move(name), std::move(value));
    return size * count;
}

// The bytes received as sent, before any content decoding: a body that decodes to little or
// nothing is held to the cap too.
int watch_transfer(void* into, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* r = static_cast<Response*>(into);
    if (received <= 0 || static_cast<uint64_t>(received) <= r->limit) return 0;
    r->too_long = true;
    return 1;
}

// Header names are compared without regard to ASCII case.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Loads libcurl (raising internal/not-here when it cannot be) and sets it up once.
void init_once() {
    lazy_library::require(g_curl);
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

size_t body_limit() {
    const size_t option =
        std::min<uint64_t>(object::option_limit(words::Word::max_http_bytes, kDefaultMaxBody), kMaxBody);
    std::string text;
    if (!platform::get_env("ZUB_HTTP_MAX_BYTES", text) || text.empty()) return option;
    size_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || n > option) return option;
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    return std::min(n, option);
}

bool Body::append(std::string_view bytes, size_t most) {
    const size_t end = size_ + bytes.size();
    if (end > room_) {
        const size_t room = std::max(std::min(room_ * 2, most), end);
        char* grown = static_cast<char*>(std::realloc(data_, room));
        if (!grown) return false;
        data_ = grown;
        room_ = room;
    }
    if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ = end;
    return true;
}

bool take(Response& response, std::string_view bytes) {
    if (bytes.size() > response.limit - response.body.size()) {
        response.too_long = true;
        return false;
    }
    // Doubling alone would take the room past the cap: a body refused one byte past a cap of
    // 1.1 GiB would have asked for 2 GiB.
    if (response.body.append(bytes, response.limit)) return true;
    response.failure = "no memory for a body of " + std::to_string(response.body.size() + bytes.size()) + " bytes";
    return false;
}

std::string wire_url(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte > 0x20 && byte != 0x7F) {
            out += c;
            continue;
        }
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    }
    return out;
}

bool split_header(std::string_view line, std::string& name, std::string& value) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    name.assign(line.substr(0, colon));
    size_t from = colon + 1;
    while (from < line.size() && (line[from] == ' ' || line[from] == '\t')) ++from;
    value.assign(line.substr(from));
    return true;
}

bool perform(const Request& request, Response& response, std::string& error) {
    init_once();
    CURL* curl = curl_easy_init();
    if (!curl) {
        error = "no transfer handle";
        return false;
    }
    char reason[CURL_ERROR_SIZE] = {};
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.own_headers ? request.headers : kDefaultHeaders) {
        // "Name;" sends a header with no value; "Name:" alone would drop it.
        std::string line = name;
        line += value.empty() ? ";" : ": ";
        line += value;
        list = curl_slist_append(list, line.c_str());
    }
    // Headers of the script's own replace the defaults: curl's own content type for a body goes too.
    const auto named = [&](std::string_view wanted) {
        return std::any_of(request.headers.begin(), request.headers.end(),
                           [&](const auto& h) { return same_name(h.first, wanted); });
    };
    if (request.own_headers && !named("Content-Type")) list = curl_slist_append(list, "Content-Type:");
    const std::string url = wire_url(request.url);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, reason);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");  // whatever curl can decode
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, take_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, take_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watch_transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &response);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    const bool head = request.method == "HEAD", get = request.method == "GET";
    // A length announced past the cap ends the transfer before the body comes (a HEAD has none;
    // a cap of 0 is curl's "no limit" here, and the body's first byte is refused as it arrives).
    if (!head) curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(response.limit));
    if (head) {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (!get) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.has_body) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        }
    }
    const CURLcode done = curl_easy_perform(curl);
    if (done == CURLE_FILESIZE_EXCEEDED) response.too_long = true;
    if (done == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    else if (!response.failure.empty()) error = response.failure;
    else error = reason[0] ? reason : curl_easy_strerror(done);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return done == CURLE_OK;
}

namespace {

// The UTF-8 text of a value: a string's own, any other value formed.
std::string text_of(Cell value) {
    stack::Rooted kept(value);
    if (!type_group::in(type_group::text_like, cell::type(value))) {
        const Cell formed = string::make(16);
        kept.cell() = formed;
        registry::actions(cell::type(value))
            .form(value, cell::series_node(formed), std::numeric_limits<int32_t>::max());
    }
    const unicode::Converted utf8 = unicode::string_to_utf8(kept.cell());
    return {reinterpret_cast<const char*>(utf8.data), utf8.size};
}

std::string method_of(const Cell& word) {
    std::string m(symbol::utf8(word::symbol_of(word)));
    std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return std::toupper(c); });
    return m;
}

Cell text(std::string_view utf8) {
    const Cell s = string::make(static_cast<uint32_t>(utf8.size()));
    stack::Rooted kept(s);
    string::append_utf8(cell::series_node(s), utf8);
    return s;
}

// A block of the lines of the text: LF ends a line and a CR before it is dropped.
Cell lines_of(std::string_view body) {
    stack::Rooted out(block::make(8));
    while (!body.empty()) {
        const size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        block::append(cell::series_node(out.cell()), text(line));
        if (end == std::string_view::npos) break;
        body.remove_prefix(end + 1);
    }
    return out.cell();
}

// The headers as a map: a name met again turns its entry into a block of every value.
Cell headers_map(const Headers& headers) {
    std::vector<std::pair<std::string, std::vector<std::string>>> grouped;
    std::unordered_map<std::string_view, size_t> at;  // a name's place in `grouped`
    at.reserve(headers.size());
    for (const auto& [name, value] : headers) {
        const auto [it, fresh] = at.try_emplace(name, grouped.size());
        if (fresh) grouped.push_back({name, {value}});
        else grouped[it->second].second.push_back(value);
    }
    stack::Rooted pairs(block::make(static_cast<uint32_t>(grouped.size() * 2)));
    for (const auto& [name, values] : grouped) {
        block::append(cell::series_node(pairs.cell()), words::global(symbol::make(name)));
        if (values.size() == 1) {
            block::append(cell::series_node(pairs.cell()), text(values[0]));
            continue;
        }
        stack::Rooted all(block::make(static_cast<uint32_t>(values.size())));
        for (const std::string& v : values) block::append(cell::series_node(all.cell()), text(v));
        block::append(cell::series_node(pairs.cell()), all.cell());
    }
    return map::init_cell(cell::series_node(pairs.cell()));
}

// Whether a Content-Length value is the count given: digits only, blanks around them allowed.
bool is_length(std::string_view value, size_t count) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty() || value.size() > 19) return false;
    size_t n = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    return n == count;
}

// The characters of a token, which a header name is.
bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A header is sent as the line "name: value": anything that would end that line early, split
// its name from its value elsewhere or make the name one a server reads otherwise (a space, a
// separator), or announce a body other than the one sent is refused, so a script's data can
// never become another header or a second request.
bool header_sound(const std::string& name, const std::string& value, size_t body_size) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) return false;
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
    return !same_name(name, "Content-Length") || is_length(value, body_size);
}

}  // namespace

Cell request(Cell method, Cell url, Cell headers, Cell data, bool binary, bool lines, bool info) {
    stack::Rooted kept_url(url), kept_headers(headers);
    Request r;
    r.method = method_of(method);
    r.url = text_of(url);
    if (!cell::is(data, TypeId::none) && r.method != "GET" && r.method != "HEAD") {
        r.has_body = true;
        r.body = cell::is(data, TypeId::binary) ? std::string(binary::bytes_of(data)) : text_of(data);
    }
    if (cell::is(headers, TypeId::block)) {
        r.own_headers = true;
        const NodeId node = cell::series_node(headers);
        for (uint32_t i = cell::series_index(headers); i + 1 < block::length(cell::series(TypeId::block, node));
             i += 2) {
            const Cell name = memory::buffer(node)->cells()[i];
            const Cell value = memory::buffer(node)->cells()[i + 1];
            r.headers.emplace_back(
                word::is_all_word(cell::type(name)) ? std::string(symbol::utf8(word::symbol_of(name))) : text_of(name),
                text_of(value));
            if (!header_sound(r.headers.back().first, r.headers.back().second, r.body.size()))
                error::fire(ErrorId::invalid_arg, name);
        }
    }
    Response response;
    response.limit = body_limit();
    std::string error;
    if (!perform(r, response, error)) {
        if (response.too_long) error::fire(ErrorId::size_limit, kept_url.cell());
        const Cell reason = text(error);
        stack::Rooted kept_reason(reason);
        error::fire(ErrorId::no_connect, kept_url.cell(), kept_reason.cell());
    }
    const std::string_view bytes = response.body.bytes();
    const Cell body = binary ? binary::from_bytes(bytes) : lines ? lines_of(bytes) : text(bytes);
    if (!info) return body;
    stack::Rooted kept(body);
    stack::Rooted answer(block::make(3));
    block::append(cell::series_node(answer.cell()), cell::integer(static_cast<int32_t>(response.status)));
    block::append(cell::series_node(answer.cell()), headers_map(response.headers));
    block::append(cell::series_node(answer.cell()), kept.cell());
    return answer.cell();
}

}  // namespace zub::http
