#include "httpstore.h"

#include "messages.h"

#include <curl/curl.h>

#include <QString>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <limits>
#include <mutex>

namespace {

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// curl's words for a failure: its detailed message, or the fixed text for the code should the
// detailed one hold the password. curl's messages carry no credentials, but no message may
// ever show one; masking it instead would garble a message round a short password.
std::string curlReason(const char* detailed, CURLcode result, const std::string& secret) {
    if (detailed[0] && (secret.empty() || std::strstr(detailed, secret.c_str()) == nullptr))
        return detailed;
    return curl_easy_strerror(result);
}

} // namespace

std::string percentEncoded(const std::string& key) {
    std::string out;
    for (const char c : key) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        }
    }
    return out;
}

namespace {

// One URL taken apart by curl: the store's address without credentials or query, the
// credentials, and the query that goes with every request.
struct StoreUrl {
    std::string base, user, password, query;
};

std::string urlPart(CURLU* url, CURLUPart part, unsigned flags, std::string* value) {
    char* text = nullptr;
    const CURLUcode code = curl_url_get(url, part, &text, flags);
    if (text)
        *value = text;
    curl_free(text);
    return code == CURLUE_OK ? "" : curl_url_strerror(code);
}

// Whether the URL's user information runs past the first "/" after "//".
bool slashInPassword(const std::string& location) {
    const std::size_t host = location.find("://") + 3;
    const std::size_t slash = std::min(location.find('/', host), location.size());
    return withoutUserInfo(location) != location && location.find('@', host) > slash;
}

std::string parseStoreUrl(const std::string& location, StoreUrl* parsed) {
    const std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), curl_url_cleanup);
    if (!url)
        return "out of memory";
    if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, location.c_str(), 0))
        return std::string("not a URL the converter reads (") + curl_url_strerror(code) + ")" +
               (slashInPassword(location) ? "; a \"/\" in a password is written %2F" : "");
    std::string scheme, unused;
    urlPart(url.get(), CURLUPART_SCHEME, 0, &scheme);
    if (scheme != "http" && scheme != "https")
        return "a store's URL starts with http:// or https://";
    if (urlPart(url.get(), CURLUPART_FRAGMENT, 0, &unused).empty())
        return "a store's URL has no fragment (#): its keys follow its path";
    urlPart(url.get(), CURLUPART_QUERY, 0, &parsed->query);
    urlPart(url.get(), CURLUPART_USER, CURLU_URLDECODE, &parsed->user);
    urlPart(url.get(), CURLUPART_PASSWORD, CURLU_URLDECODE, &parsed->password);
    curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0);
    if (const std::string failure = urlPart(url.get(), CURLUPART_URL, 0, &parsed->base);
        !failure.empty())
        return "not a URL the converter reads (" + failure + ")";
    while (!parsed->base.empty() && parsed->base.back() == '/')
        parsed->base.pop_back();
    return "";
}

// The certificates a user trusts beyond the system's (a private authority), named as curl's own
// tool takes them: a PEM file in CURL_CA_BUNDLE, else SSL_CERT_FILE; a hashed folder in
// SSL_CERT_DIR. Empty: libcurl's defaults.
struct TrustedCertificates {
    std::string file, folder;
};

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

TrustedCertificates trustedCertificates() {
    TrustedCertificates trusted{environmentValue("CURL_CA_BUNDLE"),
                                environmentValue("SSL_CERT_DIR")};
    if (trusted.file.empty())
        trusted.file = environmentValue("SSL_CERT_FILE");
    return trusted;
}

// What one GET gathers: the body while the answer is 200 and the body within its bound.
struct Transfer {
    CURL* curl;
    std::vector<unsigned char>* bytes;
    std::uint64_t maxBytes;
    bool tooBig = false;
    std::size_t discarded = 0;
    std::string bucketRegion = {}; // S3's x-amz-bucket-region header, where the answer has one
};

// Keeps the value of an x-amz-bucket-region header.
std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* context) {
    const std::size_t length = size * count;
    const std::string name = "x-amz-bucket-region:";
    if (length > name.size() && length < 128 && strncasecmp(data, name.c_str(), name.size()) == 0) {
        std::string value(data + name.size(), length - name.size());
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t\r\n") + 1);
        static_cast<Transfer*>(context)->bucketRegion = value;
    }
    return length;
}

// A region as AWS names one: lower-case letters, digits and dashes.
bool isRegionName(const std::string& region) {
    return !region.empty() && std::all_of(region.begin(), region.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

// Requests kept in flight at once, each on a connection of its own: more wait out a distant
// server's round trips together, but a small server (Python's http.server queues five) drops
// connections opened at once beyond its queue, and each dropped one costs a second.
const unsigned requestsInFlight = 4;

// What one read of a connection takes at most. Larger than curl's default: a chunk comes in
// fewer reads, and on a server near by each read also wakes the server to send more.
const long receiveBufferBytes = 128 << 10;

// The body of an error page is read and dropped, so that the connection stays open for the
// next request (a sparse array answers 404 often); a long one is not waited for.
const std::size_t maxDiscarded = 1 << 16;

std::size_t receive(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    long status = 0;
    curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
    const std::size_t length = size * count;
    if (status != 200) {
        transfer->discarded += length;
        return transfer->discarded <= maxDiscarded ? length : 0;
    }
    if (length > transfer->maxBytes - transfer->bytes->size()) {
        transfer->tooBig = true;
        return 0;
    }
    if (transfer->bytes->empty()) {
        curl_off_t declared = -1;
        curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
        if (declared > 0 && std::uint64_t(declared) <= transfer->maxBytes)
            transfer->bytes->reserve(std::size_t(declared));
    }
    // As bytes of the vector's own type, so that the copy is one memcpy and not a loop.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    transfer->bytes->insert(transfer->bytes->end(), bytes, bytes + length);
    return length;
}

std::string statusReason(long status, const HttpAccess& access) {
    if (status == 403 && !access.forbidden.empty())
        return access.forbidden;
    if (status == 301 && !access.moved.empty())
        return access.moved;
    if (status == 401)
        return "the server wants a user name and password (http://USER:PASSWORD@...) or refused "
               "the ones given (HTTP 401)";
    if (status == 403)
        return "the server forbids it (HTTP 403)";
    return "the server answered HTTP " + std::to_string(status);
}

class HttpStore : public KeyStore {
public:
    HttpStore(StoreUrl address, HttpAccess rules, const HttpLimits& bounds)
        : url(std::move(address)), access(std::move(rules)), limits(bounds),
          share(curl_share_init()) {
        if (!access.region.empty())
            signing = signingHeaders(access);
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lockShared);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlockShared);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~HttpStore() override {
        for (CURL* curl : idle)
            curl_easy_cleanup(curl);
        curl_share_cleanup(share);
        curl_slist_free_all(signing);
    }

    std::string get(const std::string& key, std::uint64_t maxBytes,
                    std::vector<unsigned char>* bytes, bool* missing) override;
    // curl takes a password's "/" for the end of the host, and leaves the rest in the path.
    std::string name() const override {
        return access.name.empty() ? withoutUserInfo(url.base) : access.name;
    }
    std::uint64_t bytesRead() const override { return received; }
    unsigned fetchesAtOnce() const override { return requestsInFlight; }

private:
    static void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<HttpStore*>(self)->shareLocks[std::size_t(data) % lockCount].lock();
    }
    static void unlockShared(CURL*, curl_lock_data data, void* self) {
        static_cast<HttpStore*>(self)->shareLocks[std::size_t(data) % lockCount].unlock();
    }

    // An easy handle of the pool (its connections stay open between requests), or a new one.
    CURL* take() {
        {
            const std::lock_guard<std::mutex> lock(pool);
            if (!idle.empty()) {
                CURL* curl = idle.back();
                idle.pop_back();
                return curl;
            }
        }
        return curl_easy_init();
    }
    void giveBack(CURL* curl) {
        const std::lock_guard<std::mutex> lock(pool);
        idle.push_back(curl);
    }

    // What is left of the store's time in all, in milliseconds (0 or less: none).
    long millisecondsLeft() const {
        const auto spent = std::chrono::steady_clock::now() - started;
        return limits.storeMilliseconds -
               long(std::chrono::duration_cast<std::chrono::milliseconds>(spent).count());
    }
    std::string timeSpent() const {
        return "gave up on the server after " + std::to_string(limits.storeMilliseconds / 1000) +
               " s in all, the most one command waits: copy the store into a folder first";
    }
    // Counts a request: "" while the store has requests and time left, else the refusal.
    std::string checkBounds();
    void setOptions(CURL* curl, const std::string& address, Transfer* transfer, char* errors) const;
    std::string fetch(CURL* curl, const std::string& address, std::uint64_t maxBytes,
                      std::vector<unsigned char>* bytes, bool* missing, std::string* movedTo);
    std::string fetchKey(const std::string& path, std::uint64_t maxBytes,
                         std::vector<unsigned char>* bytes, bool* missing, std::string* movedTo);
    // Where requests go now, and the region they are signed for.
    std::string base() const {
        const std::lock_guard<std::mutex> lock(moving);
        return movedBase.empty() ? url.base : movedBase;
    }
    std::string signingRegion() const {
        const std::lock_guard<std::mutex> lock(moving);
        return movedRegion.empty() ? access.region : movedRegion;
    }
    // Moves the store to the bucket's own region: once, and only where that changes where
    // requests go or how they are signed, so that a server naming the region asked never
    // loops. Whether the request should be made again.
    bool moveTo(const std::string& region);

    // The headers S3 wants beside curl's signature: the payload's hash (a GET has none) and a
    // session token where the credentials are temporary.
    static curl_slist* signingHeaders(const HttpAccess& access) {
        curl_slist* headers = curl_slist_append(nullptr, emptyPayloadHash);
        if (!access.sessionToken.empty())
            headers = curl_slist_append(headers,
                                        ("x-amz-security-token: " + access.sessionToken).c_str());
        return headers;
    }
    static constexpr const char* emptyPayloadHash =
        "x-amz-content-sha256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    // The secret no message may show: the URL's password or the AWS secret key.
    const std::string& secret() const {
        return url.password.empty() ? access.secretKey : url.password;
    }

    const StoreUrl url;
    const HttpAccess access;
    curl_slist* signing = nullptr; // read only, by every request at once
    const HttpLimits limits;
    const TrustedCertificates trusted = trustedCertificates();
    CURLSH* share;
    static constexpr std::size_t lockCount = CURL_LOCK_DATA_LAST;
    std::array<std::mutex, lockCount> shareLocks;
    std::mutex pool;
    std::vector<CURL*> idle;
    std::atomic<std::uint64_t> received{0};
    const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::atomic<long> requests{0};
    mutable std::mutex moving;
    std::string movedBase, movedRegion; // "" until a 301 moves the store
};

bool HttpStore::moveTo(const std::string& region) {
    if (!access.regionBase || !isRegionName(region))
        return false;
    const std::lock_guard<std::mutex> lock(moving);
    if (!movedRegion.empty())
        return movedRegion == region; // another request moved it there meanwhile
    StoreUrl moved;
    if (!parseStoreUrl(access.regionBase(region), &moved).empty() ||
        (moved.base == url.base && (access.region.empty() || region == access.region)))
        return false;
    movedBase = moved.base;
    movedRegion = region;
    return true;
}

std::string HttpStore::checkBounds() {
    if (++requests > limits.maxRequests)
        return "more than " + std::to_string(limits.maxRequests) +
               " requests to the server, the most one command makes: pack a coarser level "
               "(--size), or copy the store into a folder first";
    if (millisecondsLeft() <= 0)
        return timeSpent();
    return "";
}

void HttpStore::setOptions(CURL* curl, const std::string& address, Transfer* transfer,
                           char* errors) const {
    curl_easy_reset(curl); // keeps the open connections
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectMilliseconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                     std::max(1L, std::min(limits.requestMilliseconds, millisecondsLeft())));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // several threads: no SIGALRM for timeouts
    curl_easy_setopt(curl, CURLOPT_SHARE, share);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trusted.file.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, trusted.file.c_str());
    if (!trusted.folder.empty())
        curl_easy_setopt(curl, CURLOPT_CAPATH, trusted.folder.c_str());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "tessary-vol");
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, ""); // bounded as it is decoded
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, receive);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, transfer);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, receiveBufferBytes);
    // A Content-Length above the bound is refused before any of the body comes (0: no bound).
    const auto largest = std::uint64_t(std::numeric_limits<curl_off_t>::max());
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE,
                     curl_off_t(std::min(std::max<std::uint64_t>(transfer->maxBytes, 1), largest)));
    if (!url.user.empty() || !url.password.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        curl_easy_setopt(curl, CURLOPT_USERNAME, url.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, url.password.c_str());
    }
    if (access.regionBase) {
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, receiveHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, transfer);
    }
    if (signing) {
        const std::string provider = "aws:amz:" + signingRegion() + ":s3";
        curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, provider.c_str()); // copied by curl
        curl_easy_setopt(curl, CURLOPT_USERNAME, access.accessKey.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, access.secretKey.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, signing);
    }
}

std::string HttpStore::fetch(CURL* curl, const std::string& address, std::uint64_t maxBytes,
                             std::vector<unsigned char>* bytes, bool* missing,
                             std::string* movedTo) {
    Transfer transfer{curl, bytes, maxBytes};
    char errors[CURL_ERROR_SIZE] = "";
    setOptions(curl, address, &transfer, errors);
    const CURLcode result = curl_easy_perform(curl);
    received += bytes->size();
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    const bool final = status >= 100 && (status < 300 || status >= 400);
    if (status == 404) {
        bytes->clear();
        if (missing) {
            *missing = true;
            return "";
        }
        return "no such key on the server (HTTP 404)";
    }
    if (status == 301)
        *movedTo = transfer.bucketRegion;
    if (final && status != 200)
        return statusReason(status, access);
    if (transfer.tooBig || result == CURLE_FILESIZE_EXCEEDED)
        return "the server's answer is larger than the " + std::to_string(maxBytes) +
               " bytes a key may hold here";
    if (result != CURLE_OK) {
        const std::string reason = curlReason(errors, result, secret());
        if (result == CURLE_OPERATION_TIMEDOUT && millisecondsLeft() <= 0)
            return timeSpent();
        if (result == CURLE_OPERATION_TIMEDOUT)
            return "gave up waiting for the server (" + reason + ")";
        if (result == CURLE_PEER_FAILED_VERIFICATION)
            return "the server's certificate could not be verified (" + reason + ")";
        if (result == CURLE_SSL_CACERT_BADFILE)
            return "the trusted certificates could not be read (" + reason + ")";
        return reason;
    }
    if (status != 200)
        return statusReason(status, access);
    return "";
}

std::string HttpStore::get(const std::string& key, std::uint64_t maxBytes,
                           std::vector<unsigned char>* bytes, bool* missing) {
    bytes->clear();
    if (missing)
        *missing = false;
    if (!isSafeStoreKey(key))
        return otherFileMessage(QString::fromStdString(name()),
                                "\"" + key + "\" is not a key a store may hold");
    const std::string path = "/" + percentEncoded(key);
    std::string movedTo;
    std::string failure = fetchKey(path, maxBytes, bytes, missing, &movedTo);
    if (!failure.empty() && moveTo(movedTo))
        failure = fetchKey(path, maxBytes, bytes, missing, &movedTo);
    if (failure.empty())
        return "";
    bytes->clear();
    return otherFileMessage(QString::fromStdString(name() + path), failure);
}

std::string HttpStore::fetchKey(const std::string& path, std::uint64_t maxBytes,
                                std::vector<unsigned char>* bytes, bool* missing,
                                std::string* movedTo) {
    if (const std::string failure = checkBounds(); !failure.empty())
        return failure;
    CURL* curl = take();
    if (!curl)
        return "out of memory";
    const std::string address = base() + path + (url.query.empty() ? "" : "?" + url.query);
    const std::string failure = fetch(curl, address, maxBytes, bytes, missing, movedTo);
    giveBack(curl);
    return failure;
}

} // namespace

std::string openHttpStore(const std::string& location, std::unique_ptr<KeyStore>* store,
                          const HttpLimits& limits) {
    return openHttpStore(location, HttpAccess(), store, limits);
}

std::string openHttpStore(const std::string& location, const HttpAccess& access,
                          std::unique_ptr<KeyStore>* store, const HttpLimits& limits) {
    initialiseCurl();
    StoreUrl url;
    if (const std::string failure = parseStoreUrl(location, &url); !failure.empty())
        return otherFileMessage(
            QString::fromStdString(access.name.empty() ? withoutUserInfo(location) : access.name),
            failure);
    *store = std::make_unique<HttpStore>(std::move(url), access, limits);
    return "";
}
