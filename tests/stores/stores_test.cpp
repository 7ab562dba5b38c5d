#include "httpstore.h"
#include "messages.h"
#include "testruns.h"
#include "zipstore.h"

#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <thread>

namespace {

const char password[] = "se@cret", encodedPassword[] = "se%40cret";
const std::uint64_t plenty = 1 << 20;
const std::vector<std::string> sortedKeys = {"0/0/0", "0/0/1", "a b", "big", "zarr.json"};

// tests/storeserver.py over folder, with its options (--tls CERT KEY); root is "" when it did not
// start.
struct StoreServer {
    QProcess process;
    std::string root; // SCHEME://127.0.0.1:PORT

    explicit StoreServer(const QString& folder, const QStringList& options = {}) {
        process.start(
            "/usr/bin/python3",
            QStringList{QString::fromStdString(sourceDir()) + "/tests/storeserver.py", folder} +
                options);
        if (process.waitForReadyRead(20000))
            root = (options.contains("--tls") ? "https" : "http") + std::string("://127.0.0.1:") +
                   process.readLine().trimmed().toStdString();
    }
    ~StoreServer() {
        process.kill();
        process.waitForFinished();
    }
};

// The inputs storezips.py writes, and the server over their plain/ folder, once for all tests.
struct Inputs {
    QString folder = scriptOutput("storezips.py");
    std::unique_ptr<StoreServer> server;
    std::string root; // http://127.0.0.1:PORT

    Inputs() {
        // The server is local: no proxy of the environment may stand between, and only the
        // tests that ask for them trust other certificates than the system's.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY",
                                 "all_proxy", "CURL_CA_BUNDLE", "SSL_CERT_FILE", "SSL_CERT_DIR"})
            unsetenv(name);
        if (folder.isEmpty())
            return;
        server = std::make_unique<StoreServer>(folder + "/plain");
        root = server->root;
    }
    std::string path(const std::string& name) const {
        return (folder + "/" + QString::fromStdString(name)).toStdString();
    }
    std::vector<unsigned char> value(const std::string& key) const {
        const std::string bytes = fileBytes(QString::fromStdString(path("plain/" + key)));
        return std::vector<unsigned char>(bytes.begin(), bytes.end());
    }
};

const Inputs& inputs() {
    static Inputs shared;
    return shared;
}

struct Got {
    std::string message; // as the converter prints it
    bool missing = false;
    std::vector<unsigned char> bytes;
};

std::string shown(const std::string& message) {
    return message.empty() ? message : inputMessage("input", message);
}

Got fetch(KeyStore& store, const std::string& key, std::uint64_t maxBytes = plenty,
          bool missingAllowed = true) {
    Got got;
    got.message = store.get(key, maxBytes, &got.bytes, missingAllowed ? &got.missing : nullptr);
    got.message = shown(got.message);
    return got;
}

std::unique_ptr<KeyStore> httpStore(const std::string& url) {
    // Short enough for the slow answers to fail in a second or two: 2 s to connect, under 100
    // bytes a second for 1 s, 3 s a request, 3 redirects.
    const HttpLimits quick = {2000, 100, 1, 3000, 3};
    std::unique_ptr<KeyStore> store;
    EXPECT_EQ(openHttpStore(url, &store, quick), "");
    return store;
}

std::string withCredentials(const std::string& root) {
    const std::size_t host = root.find("://") + 3;
    return root.substr(0, host) + "reader:" + encodedPassword + "@" + root.substr(host);
}

void expectNoPassword(const std::string& text) {
    EXPECT_EQ(text.find(password), std::string::npos) << text;
    EXPECT_EQ(text.find(encodedPassword), std::string::npos) << text;
}

class StoresTest : public testing::Test {
protected:
    void SetUp() override {
        if (inputs().root.empty())
            GTEST_SKIP() << "no Python to write the inputs and serve them";
    }
};

// Threads getting keys of the store (prefix before each) over and over, and one it lacks: how
// many gets went wrong.
int wrongConcurrentGets(KeyStore& store, const std::string& prefix) {
    std::vector<std::thread> workers;
    std::vector<int> wrong(8);
    for (int& count : wrong)
        workers.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                for (const char* key : {"0/0/0", "big", "zarr.json"}) {
                    const Got got = fetch(store, prefix + key);
                    count += !got.message.empty() || got.bytes != inputs().value(key);
                }
                count += !fetch(store, prefix + "none").missing;
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    return std::accumulate(wrong.begin(), wrong.end(), 0);
}

// A get gives the value, finds the key missing, or is refused in one line that names the URL;
// it never shows the password, and comes within the time limit however the server behaves.
TEST_F(StoresTest, GetsGiveTheValueOrARefusalInTime) {
    const std::string root = inputs().root, reader = withCredentials(root);
    // The store's URL, the key, the most bytes allowed, and a piece of the refusal: "" for the
    // value, "missing" for none.
    const std::tuple<std::string, std::string, std::uint64_t, std::string> rows[] = {
        {root + "/plain", "0/0/0", plenty, ""},
        {root + "/plain/", "zarr.json", plenty, ""},
        {root + "/plain", "0/0/1", plenty, ""},    // empty
        {root + "/plain", "a b", plenty, ""},      // percent-encoded
        {root + "/redirect", "0/0/0", plenty, ""}, // followed
        {reader + "/auth", "0/0/0", plenty, ""},
        // A presigned URL: its query goes with every key, and never into a message.
        {root + "/signed?token=" + encodedPassword, "0/0/0", plenty, ""},
        {root + "/signed/?token=" + encodedPassword, "zarr.json", plenty, ""},
        {root + "/signed?token=" + encodedPassword, "0/9/9", plenty, "missing"},
        {root + "/signed?token=" + encodedPassword + "x", "0/0/0", plenty, "HTTP 403"},
        {root + "/plain", "0/9/9", plenty, "missing"},
        {root + "/auth", "0/0/0", plenty, "HTTP 401"},
        {"http://reader:wrong@" + root.substr(7) + "/auth", "0/0/0", plenty, "HTTP 401"},
        {reader + "/error", "0/0/0", plenty, "HTTP 500"},
        {reader + "/forbidden", "0/0/0", plenty, "HTTP 403"},
        {reader + "/tofile", "0/0/0", plenty, "file"},
        {reader + "/loop", "0/0/0", plenty, "redirects"},
        {reader + "/plain", "big", 1000, "larger than the 1000 bytes"},
        {reader + "/huge", "0/0/0", plenty, "larger than"},
        {reader + "/endless", "0/0/0", plenty, "larger than"},
        {reader + "/stall", "big", plenty, "gave up waiting"},
        {reader + "/slow", "0/0/0", plenty, "gave up waiting"},
        {reader + "/plain", "../zarr.json", plenty, "not a key"},
        {"http://reader:" + std::string(encodedPassword) + "@127.0.0.1:1/x", "k", plenty,
         "127.0.0.1"},
        // A password short enough to occur in curl's reason leaves the reason readable.
        {"http://reader:o@127.0.0.1:1/x", "k", plenty, "connect to server"},
    };
    for (const auto& [base, key, maxBytes, what] : rows) {
        SCOPED_TRACE(base + " " + key);
        const std::unique_ptr<KeyStore> store = httpStore(base);
        QElapsedTimer clock;
        clock.start();
        const Got got = fetch(*store, key, maxBytes);
        EXPECT_LT(clock.elapsed(), 5000);
        expectNoPassword(store->name() + " " + got.message);
        EXPECT_EQ(got.missing, what == "missing");
        if (what.empty() || what == "missing") {
            EXPECT_EQ(got.message, "");
            EXPECT_EQ(got.bytes, inputs().value(key)); // none where missing
            EXPECT_EQ(store->bytesRead(), got.bytes.size());
            continue;
        }
        const std::string url = store->name() + (what == "not a key" ? "" : "/" + key);
        expectRefusal(got.message, url + ": ", what);
        EXPECT_TRUE(got.bytes.empty());
    }
    const std::unique_ptr<KeyStore> store = httpStore(root + "/plain");
    expectRefusal(fetch(*store, "0/9/9", plenty, false).message, root + "/plain/0/9/9: ", "404");
}

// A store's requests and its time in all are bounded, whatever each request takes.
TEST_F(StoresTest, HttpStoresEndAfterTheirRequestsOrTime) {
    HttpLimits few;
    few.maxRequests = 2;
    std::unique_ptr<KeyStore> store;
    ASSERT_EQ(openHttpStore(inputs().root + "/plain", &store, few), "");
    EXPECT_EQ(fetch(*store, "0/0/0").message, "");
    EXPECT_TRUE(fetch(*store, "0/9/9").missing); // a missing key is a request too
    expectRefusal(fetch(*store, "0/0/0").message,
                  inputs().root + "/plain/0/0/0: ", "more than 2 requests to the server");

    HttpLimits brief;
    brief.storeMilliseconds = 1;
    ASSERT_EQ(openHttpStore(inputs().root + "/plain", &store, brief), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // its time is over
    const Got late = fetch(*store, "0/0/0");
    expectRefusal(late.message, inputs().root + "/plain/0/0/0: ", "s in all");
    EXPECT_TRUE(late.bytes.empty());
}

TEST_F(StoresTest, RefusesUrlsItDoesNotServe) {
    // The URL, as messages show it, and a piece of the refusal.
    const std::tuple<std::string, std::string, std::string> rows[] = {
        {"ftp://reader:se%40cret@host/x", "ftp://host/x", "http:// or https://"},
        {"http://reader:se%40cret@host/x#top", "http://host/x#top", "no fragment"},
        {"http://host/x?token=se%40cret#top", "http://host/x", "no fragment"},
        {"http://reader:se%40cret@[::1/x", "http://[::1/x", "not a URL"},
        // A "/" in the password looks to curl like the end of the host.
        {"http://reader:se/cret@host/x", "http://host/x", "written %2F"},
    };
    for (const auto& [url, named, what] : rows) {
        std::unique_ptr<KeyStore> store;
        const std::string message = shown(openHttpStore(url, &store));
        expectRefusal(message, named + ": ", what);
        expectNoPassword(message);
        EXPECT_FALSE(store);
    }
}

TEST_F(StoresTest, ConcurrentHttpGetsShareConnections) {
    const std::unique_ptr<KeyStore> store = httpStore(inputs().root);
    const auto connections = [&] {
        const Got got = fetch(*store, "stats/connections");
        return std::stoi(std::string(got.bytes.begin(), got.bytes.end()));
    };
    const int before = connections();
    EXPECT_EQ(wrongConcurrentGets(*store, "plain/"), 0);
    EXPECT_LE(connections() - before, 8); // one a thread at most
}

// Over TLS, a pack trusts the certificate authority the user names, and gives the volume it
// gives from the folder; a certificate it cannot trust, or no TLS at all, is refused in one line
// that names the URL, with nothing written.
TEST_F(StoresTest, PacksOverTlsOnlyFromTrustedServers) {
    const auto trust = [](const char* name) {
        return QString::fromStdString(inputs().path("tls/" + std::string(name)));
    };
    ASSERT_TRUE(QFileInfo::exists(trust("ca.pem"))) << "openssl could not make the certificates";
    const QString stores = scriptOutput("zarrfixtures.py");
    const StoreServer local(stores, {"--tls", trust("local.pem"), trust("local.key")});
    const StoreServer other(stores, {"--tls", trust("other.pem"), trust("other.key")});
    ASSERT_FALSE(local.root.empty() || other.root.empty());
    ScratchDir scratch;
    const QStringList pack = {"--size", "8", "-o", "out.vol"};
    ASSERT_EQ(runTool(QStringList{"pack", stores + "/ome2.zarr"} + pack).status, 0);
    const std::string expected = fileBytes("out.vol"), store = "/plain/ome2.zarr";
    const QString ca = trust("ca.pem");
    // The variable naming what to trust, its value, the store, and a piece of the refusal ("" when
    // it packs).
    const std::tuple<const char*, QString, std::string, std::string> rows[] = {
        {"CURL_CA_BUNDLE", ca, local.root + store, ""},
        {"SSL_CERT_FILE", ca, local.root + store, ""},
        {"SSL_CERT_DIR", trust("hashed"), local.root + store, ""},
        {"CURL_CA_BUNDLE", "", withCredentials(local.root) + store, "could not be verified"},
        {"CURL_CA_BUNDLE", ca, other.root + store, "could not be verified"},
        {"CURL_CA_BUNDLE", trust("none.pem"), local.root + store, "could not be read"},
        {"CURL_CA_BUNDLE", ca, "https" + inputs().root.substr(4) + store, "SSL"}, // no TLS
    };
    for (const auto& [variable, value, url, what] : rows) {
        SCOPED_TRACE(variable + (" " + url));
        QFile::remove("out.vol");
        qputenv(variable, value.toLocal8Bit());
        const ToolRun run = runTool(QStringList{"pack", QString::fromStdString(url)} + pack);
        qunsetenv(variable);
        if (what.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(fileBytes("out.vol") == expected);
            continue;
        }
        expectRefusal(run, shownPath(QString::fromStdString(url)) + "/zarr.json: ", what);
        expectNoPassword(run.err);
        EXPECT_FALSE(QFileInfo::exists("out.vol"));
    }
}

// Over HTTP, a store's nested keys are found as in its folder: by asking for the first chunk
// under either key, without fetching it.
TEST_F(StoresTest, PacksNestedKeysOverHttpAsFromTheFolder) {
    const QString stores = scriptOutput("zarrfixtures.py");
    const StoreServer server(stores);
    ASSERT_FALSE(server.root.empty());
    ScratchDir scratch;
    QDir().mkpath("folder");
    QDir().mkpath("http");
    const QString url = QString::fromStdString(server.root + "/plain/nested_plain.zarr");
    // One picture name for both, since the volume's header holds it.
    ASSERT_EQ(runTool({"pack", stores + "/nested_plain.zarr", "-o", "folder/nested.vol"}).status,
              0);
    const ToolRun run = runTool({"pack", url, "-o", "http/nested.vol"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fileBytes("http/nested.vol") == fileBytes("folder/nested.vol"));
}

// A public Google Cloud Storage bucket (the server standing in for it through
// STORAGE_EMULATOR_HOST) and a presigned URL pack as the folder does; a bucket that forbids, or a
// query the server refuses, is refused in one line that shows no query; an S3 bucket in another
// region is read there.
TEST_F(StoresTest, PacksFromBucketsAndPresignedUrlsAsFromTheFolder) {
    const QString stores = scriptOutput("zarrfixtures.py");
    const StoreServer server(stores);
    ASSERT_FALSE(server.root.empty());
    ScratchDir scratch;
    const QStringList pack = {"--size", "8", "-o", "out.vol"};
    ASSERT_EQ(runTool(QStringList{"pack", stores + "/ome2.zarr"} + pack).status, 0);
    const std::string expected = fileBytes("out.vol");
    // HOST:PORT, without a scheme, as Google's own tools take it.
    qputenv("STORAGE_EMULATOR_HOST", QByteArray::fromStdString(server.root.substr(7)));
    const std::string presigned = server.root + "/signed/ome2.zarr";
    // The input, the store as its refusal names it, and a piece of the refusal ("" when it packs).
    const std::tuple<std::string, std::string, std::string> rows[] = {
        {"gs://plain/ome2.zarr", "", ""},
        {"gs://plain/ome2.zarr/", "", ""},
        {presigned + "?token=" + encodedPassword, "", ""},
        {"gs://forbidden/ome2.zarr", "gs://forbidden/ome2.zarr",
         "the bucket 'forbidden' is not public"},
        {presigned + "?token=" + encodedPassword + "x", presigned, "HTTP 403"},
    };
    for (const auto& [input, store, what] : rows) {
        SCOPED_TRACE(input);
        QFile::remove("out.vol");
        const ToolRun run = runTool(QStringList{"pack", QString::fromStdString(input)} + pack);
        expectNoPassword(run.out + run.err);
        if (what.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(fileBytes("out.vol") == expected);
            continue;
        }
        expectRefusal(run, store + "/", what);
        EXPECT_FALSE(QFileInfo::exists("out.vol"));
    }
    qunsetenv("STORAGE_EMULATOR_HOST");
    // A bucket in another region than the one asked answers 301 naming its own: signed requests
    // move there once, and a server that names the region asked is refused, not asked forever.
    const char* const names[] = {"AWS_ENDPOINT_URL", "AWS_REGION", "AWS_ACCESS_KEY_ID",
                                 "AWS_SECRET_ACCESS_KEY"};
    const std::string values[] = {server.root, "us-east-1", "KEY", "se@cret"};
    for (int i = 0; i < 4; ++i)
        qputenv(names[i], QByteArray::fromStdString(values[i]));
    QFile::remove("out.vol");
    const ToolRun moved = runTool(QStringList{"pack", "s3://region/ome2.zarr"} + pack);
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_TRUE(fileBytes("out.vol") == expected);
    const ToolRun looping = runTool(QStringList{"pack", "s3://moved/ome2.zarr"} + pack);
    expectRefusal(looping, "s3://moved/ome2.zarr/",
                  "the bucket 'moved' is in another region than us-east-1 (HTTP 301)");
    for (const char* name : names)
        qunsetenv(name);
}

TEST_F(StoresTest, ReadsZipfileLayouts) {
    // names.zip, stored, also holds ../x, /abs and a\b, names that leave the store and so no keys.
    for (const char* zip : {"deflated.zip", "folder.zip", "zip64.zip", "names.zip"}) {
        std::unique_ptr<KeyStore> store;
        ASSERT_EQ(openKeyStore(inputs().path(zip), &store), "") << zip;
        const auto* zipStore = dynamic_cast<const ZipStore*>(store.get());
        ASSERT_TRUE(zipStore);
        std::vector<std::string> held = zipStore->keys();
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, sortedKeys) << zip;
        for (const std::string& key : sortedKeys) {
            const Got got = fetch(*store, key);
            EXPECT_EQ(got.message, "") << zip << " " << key;
            EXPECT_EQ(got.bytes, inputs().value(key)) << zip << " " << key;
        }
        for (const char* key : {"0/0/2", "x.zarr/zarr.json", "x", "abs"})
            EXPECT_TRUE(fetch(*store, key).missing) << zip << " " << key;
        for (const char* key : {"../x", "/abs", "a\\b"})
            expectRefusal(fetch(*store, key).message, inputs().path(zip) + ": ", "not a key");
        expectRefusal(fetch(*store, "0/0/2", plenty, false).message,
                      inputs().path(zip) + "/0/0/2: ", "not in the zip");
        EXPECT_GT(store->bytesRead(), 0u);
        EXPECT_EQ(wrongConcurrentGets(*store, ""), 0) << zip;
    }
}

TEST_F(StoresTest, RefusesSpoiledZips) {
    // The zip, the most bytes allowed (0: refused on opening), and a piece of the refusal.
    const std::tuple<const char*, std::uint64_t, std::string> rows[] = {
        {"truncated.zip", 0, "not a zip file"},
        {"entry-offset.zip", 0, "lies outside the file"},
        {"directory-offset.zip", 0, "central directory lies outside"},
        {"entry-count.zip", 0, "entries its end record counts"},
        {"zip64-missing.zip", 0, "needs a zip64 record"},
        {"zip64-extra.zip", 0, "lacks its zip64 sizes"},
        {"stored-sizes.zip", 0, "declares two different sizes"},
        {"twice.zip", 0, "0/0/0 twice"},
        {"huge-size.zip", plenty, "more than the 1048576"},
        {"huge-size.zip", ~std::uint64_t(0), "more bytes than its deflated data can hold"},
        {"short-size.zip", plenty, "more than its declared 4000"},
        {"long-size.zip", plenty, "inflates to 5000 bytes, not the declared 5001"},
        {"bad-crc.zip", plenty, "CRC-32"},
        {"local-name.zip", plenty, "local header"},
        {"local-method.zip", plenty, "local header"},
        {"encrypted.zip", plenty, "encrypted"},
        {"bzip2.zip", plenty, "method 12"},
        {"broken-data.zip", plenty, "damaged"},
    };
    for (const auto& [zip, maxBytes, what] : rows) {
        SCOPED_TRACE(zip);
        const std::string path = inputs().path(zip);
        std::unique_ptr<KeyStore> store;
        const std::string opened = shown(openZipStore(path, &store));
        if (maxBytes == 0) {
            expectRefusal(opened, path + ": ", what);
            continue;
        }
        ASSERT_EQ(opened, "");
        const Got got = fetch(*store, "0/0/0", maxBytes);
        expectRefusal(got.message, path + "/0/0/0: ", what);
        EXPECT_TRUE(got.bytes.empty());
        EXPECT_EQ(fetch(*store, "zarr.json").bytes, inputs().value("zarr.json"));
    }
}

} // namespace

// Whatever names an input, a message or info's listing, shows a URL without its password.
TEST(StoreNames, PasswordsNeverShow) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:secret@host:8080/data/img.zarr", "https://host:8080/data/img.zarr"},
        {"HTTP://a@b@host/x", "HTTP://host/x"},
        {"http://host/x@y", "http://host/x@y"}, // an @ in the path is no password
        {"folder/us:er@x.zarr", "folder/us:er@x.zarr"},
        // A password with a "/": everything up to the last "@" goes.
        {"http://user:pa/ss@host/store", "http://host/store"},
        {"https://user:1/a@b/c@host:8080/x", "https://host:8080/x"},
        {"http://[::1]/x@y", "http://[::1]/x@y"}, // the colons of an IPv6 host are no password
        // A presigned URL's query is its credential.
        {"https://host/x.zarr?X-Amz-Signature=secret", "https://host/x.zarr"},
        {"http://user:secret@host/x?y@z", "http://host/x"},
        {"s3://bucket/x.zarr", "s3://bucket/x.zarr"},
    };
    for (const auto& [path, shown] : cases) {
        EXPECT_EQ(shownPath(path), shown);
        EXPECT_EQ(inputMessage(path, "a reason"), std::string(shown) + ": a reason");
    }
    // curl reads this one as host "user", port 12 and a path holding the rest of the password.
    std::unique_ptr<KeyStore> store;
    ASSERT_EQ(openHttpStore("http://user:12/secret@host/x", &store), "");
    EXPECT_EQ(store->name().find("secret"), std::string::npos) << store->name();
}
