// Shows that the Windows dependency prefix works: each library linked
// statically, exercised once, its version printed. Exits 1 naming what
// failed. Run under wine by `scripts/windows probe`.
#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
#include <uchardet.h>
#include <zlib.h>

// PCRE2 requires the code unit width before its header is included; 8 selects the byte-wide API,
// so the plain names pcre2_compile and pcre2_jit_match used below work on UTF-8 text.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#if KESTRUNE_PROBE_SITES
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/ssl.h>
#endif

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
// toml++ then compiles its implementation into this file, so the probe links no separate toml++
// library.
#define TOML_HEADER_ONLY 1
#include <toml++/toml.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Counts failed probes; report raises it and main turns any nonzero count into exit status 1.
int failures = 0;

// Prints one aligned line per probe: the name padded to 13 columns (the width of "libjpeg-turbo",
// the longest name), then "ok  " or "FAIL" at equal width, then the detail.
void report(const char* name, bool ok, const std::string& detail) {
    std::printf("%-13s %s  %s\n", name, ok ? "ok  " : "FAIL", detail.c_str());
    if (!ok) {
        ++failures;
    }
}

// curl_global_init runs here once for the whole process, and probeSites later relies on it because
// main calls probeCurl first.
void probeCurl() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    // ssl_version is null when no TLS backend is built in, and building a std::string from null is
    // undefined, hence the empty fallback.
    std::string ssl = info->ssl_version ? info->ssl_version : "";
    bool ok = (info->features & CURL_VERSION_SSL) != 0 && ssl.find("Schannel") != std::string::npos &&
              (info->features & CURL_VERSION_LIBZ) != 0;
    // A request to a closed loopback port fails cleanly: the socket layer and
    // the threaded resolver are linked and start.
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, "http://127.0.0.1:1/");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 3000L);
    CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    // Only a refused connection counts: a timeout after the 3 seconds or a resolver error fails
    // the probe even though no server is expected.
    ok = ok && code == CURLE_COULDNT_CONNECT;
    report("curl", ok, curl_version() + std::string(" / refused port: ") + curl_easy_strerror(code));
}

void probePcre2() {
    // Han characters and a full-width colon, UTF-8, JIT-compiled.
    const std::string_view pattern = "书名：(\\p{Han}+)";
    const std::string_view subject = "<p>书名：剑来</p>";
    int error = 0;
    PCRE2_SIZE offset = 0;
    // PCRE2_UTF makes both pattern and subject read as UTF-8, so each Han character and the
    // full-width colon is one character rather than three bytes.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                     PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (code == nullptr) {
        report("pcre2", false, "compile failed");
        return;
    }
    // Returns 0 on success; together with the JIT size check below, this makes a build without JIT
    // fail the probe instead of passing with the interpreter.
    int jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    size_t jitSize = 0;
    pcre2_pattern_info(code, PCRE2_INFO_JITSIZE, &jitSize);
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    int rc = pcre2_jit_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data, nullptr);
    std::string group;
    // rc counts the set offset pairs, so 2 means the whole match plus group 1; ovector[2] and [3]
    // bound group 1 in bytes, here 12 to 18 ("<p>" is 3 bytes, each Han character and the colon 3
    // each).
    if (rc >= 2) {
        PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        group.assign(subject.substr(ovector[2], ovector[3] - ovector[2]));
    }
    pcre2_match_data_free(data);
    pcre2_code_free(code);
    // pcre2_config writes the version text and its terminator into this 32-byte buffer.
    char version[32] = {};
    pcre2_config(PCRE2_CONFIG_VERSION, version);
    bool ok = jit == 0 && jitSize > 0 && group == "剑来";
    report("pcre2", ok, std::string(version) + " / JIT " + std::to_string(jitSize) + " bytes, group 1 = " + group);
}

void probePng() {
    // A 2x1 RGB picture written to memory and read back.
    std::vector<unsigned char> file;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = PNG_FORMAT_RGB;
    const unsigned char pixels[6] = {255, 0, 0, 0, 0, 255};
    png_alloc_size_t size = 0;
    // The first call, with a null buffer, only computes the encoded size; the second writes into a
    // buffer resized to exactly that size.
    bool ok = png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr) && size > 0;
    file.resize(size);
    ok = ok && png_image_write_to_memory(&image, file.data(), &size, 0, pixels, 0, nullptr);
    png_image back{};
    back.version = PNG_IMAGE_VERSION;
    unsigned char out[6] = {};
    ok = ok && png_image_begin_read_from_memory(&back, file.data(), size);
    // begin_read fills the header fields from the file; the format is then forced to RGB so
    // finish_read yields 3 bytes per pixel, 6 in all, compared exactly because PNG is lossless.
    back.format = PNG_FORMAT_RGB;
    ok = ok && back.width == 2 && png_image_finish_read(&back, nullptr, out, 0, nullptr) &&
         std::memcmp(out, pixels, sizeof pixels) == 0;
    report("libpng", ok,
           std::string(png_get_libpng_ver(nullptr)) + " / " + std::to_string(size) + "-byte PNG round trip");
}

// manager must stay the first member: libjpeg hands back info->err pointing at it, and the error
// handler casts that pointer to the whole struct to reach jump.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void probeJpeg() {
    // An 8x8 grey picture compressed to memory and decompressed.
    jpeg_compress_struct out{};
    JpegError error{};
    out.err = jpeg_std_error(&error.manager);
    // libjpeg-turbo has no version call: the headers' release, and the
    // library's own libjpeg API version string.
    std::string version = std::to_string(LIBJPEG_TURBO_VERSION_NUMBER / 1000000) + "." +
                          std::to_string(LIBJPEG_TURBO_VERSION_NUMBER / 1000 % 1000) + "." +
                          std::to_string(LIBJPEG_TURBO_VERSION_NUMBER % 1000) + " (libjpeg API " +
                          error.manager.jpeg_message_table[JMSG_VERSION] + ")";
    // The default handler exits the process; this one jumps back to the setjmp below instead, so a
    // libjpeg error leaves ok false. A captureless lambda converts to the plain function pointer
    // libjpeg stores.
    error.manager.error_exit = [](j_common_ptr info) {
        std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
    };
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    unsigned char row[8];
    std::memset(row, 128, sizeof row);
    bool ok = false;
    // setjmp returns 0 on the first pass; after the handler's longjmp it returns 1, the block is
    // skipped and the probe reports failure.
    if (setjmp(error.jump) == 0) {
        jpeg_create_compress(&out);
        jpeg_mem_dest(&out, &buffer, &size);
        out.image_width = 8;
        out.image_height = 8;
        out.input_components = 1;
        out.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults(&out);
        jpeg_start_compress(&out, TRUE);
        // next_scanline advances by one per write call, so this loop feeds the same mid-grey row
        // eight times.
        while (out.next_scanline < out.image_height) {
            JSAMPROW rows[1] = {row};
            jpeg_write_scanlines(&out, rows, 1);
        }
        jpeg_finish_compress(&out);
        jpeg_destroy_compress(&out);

        jpeg_decompress_struct in{};
        in.err = &error.manager;
        jpeg_create_decompress(&in);
        jpeg_mem_src(&in, buffer, size);
        jpeg_read_header(&in, TRUE);
        jpeg_start_decompress(&in);
        unsigned char line[8] = {};
        JSAMPROW rows[1] = {line};
        jpeg_read_scanlines(&in, rows, 1);
        // JPEG is lossy, so the first decoded sample is checked within 121 to 135 around the
        // written 128 rather than for equality.
        ok = in.output_width == 8 && line[0] > 120 && line[0] < 136;
        // Only one of the eight lines has been read, so the decompression is abandoned rather than
        // finished.
        jpeg_abort_decompress(&in);
        jpeg_destroy_decompress(&in);
    }
    // jpeg_mem_dest allocated this buffer with malloc and leaves it to the caller, hence free.
    std::free(buffer);
    report("libjpeg-turbo", ok, version + " / " + std::to_string(size) + "-byte JPEG round trip");
}

void probeArchive() {
    // A zip with one deflated entry written to memory and listed back.
    std::vector<char> buffer(4096);
    size_t used = 0;
    archive* out = archive_write_new();
    archive_write_set_format_zip(out);
    // Forcing deflate makes the round trip exercise zlib through libarchive, not only storing.
    archive_write_set_options(out, "zip:compression=deflate");
    bool ok = archive_write_open_memory(out, buffer.data(), buffer.size(), &used) == ARCHIVE_OK;
    const std::string text(1000, 'a');
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "a.txt");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(text.size()));
    ok = ok && archive_write_header(out, entry) == ARCHIVE_OK &&
         archive_write_data(out, text.data(), text.size()) == static_cast<la_ssize_t>(text.size());
    archive_entry_free(entry);
    // The close call stands before "&& ok" so it always runs, even after an earlier step failed;
    // written the other way round, a failure would skip it.
    ok = archive_write_close(out) == ARCHIVE_OK && ok;
    archive_write_free(out);

    archive* in = archive_read_new();
    archive_read_support_format_all(in);
    archive_read_support_filter_all(in);
    // Only the first used bytes of the 4096-byte buffer hold the archive.
    ok = ok && archive_read_open_memory(in, buffer.data(), used) == ARCHIVE_OK;
    archive_entry* read = nullptr;
    std::string name;
    // 2000 bytes is room for the whole 1000-byte entry, so one read must return exactly 1000.
    std::string data(2000, '\0');
    la_ssize_t got = 0;
    if (ok && archive_read_next_header(in, &read) == ARCHIVE_OK) {
        name = archive_entry_pathname(read);
        got = archive_read_data(in, data.data(), data.size());
    }
    archive_read_free(in);
    ok = ok && name == "a.txt" && got == 1000 && data.compare(0, 1000, text) == 0;
    report("libarchive", ok,
           std::string(archive_version_details()) + " / zip of " + std::to_string(used) + " bytes, deflate round trip");
}

void probeUchardet() {
    // "第一章 天下大乱，群雄并起。" and more, in GBK.
    const std::string gbk =
        "\xb5\xda\xd2\xbb\xd5\xc2 \xcc\xec\xcf\xc2\xb4\xf3\xc2\xd2\xa3\xac\xc8\xba\xd0\xdb\xb2\xa2\xc6\xf0\xa1\xa3"
        "\xcb\xfb\xd7\xdf\xb3\xf6\xb4\xe5\xd7\xd3\xa3\xac\xbf\xb4\xbc\xfb\xc1\xcb\xd4\xb6\xb4\xa6\xb5\xc4\xc9\xbd\xa1"
        "\xa3"
        "\xd5\xe2\xd2\xbb\xc4\xea\xb5\xc4\xb6\xac\xcc\xec\xcc\xd8\xb1\xf0\xc0\xe4\xa3\xac\xb4\xf3\xd1\xa9\xcf\xc2\xc1"
        "\xcb"
        "\xc8\xfd\xcc\xec\xc8\xfd\xd2\xb9\xa1\xa3";
    uchardet_t detector = uchardet_new();
    uchardet_handle_data(detector, gbk.data(), gbk.size());
    uchardet_data_end(detector);
    std::string charset = uchardet_get_charset(detector);
    uchardet_delete(detector);
    // uchardet names GBK text by its superset GB18030, so that is the name checked.
    report("uchardet", charset == "GB18030", "GBK text detected as " + charset);
}

// Passes only if the linked library's version string equals the one in the headers it was compiled
// against.
void probeZlib() { report("zlib", std::string_view(zlibVersion()) == ZLIB_VERSION, zlibVersion()); }

void probeHeaders(int argc, char** argv) {
    // The header-only libraries compile and run here too.
    toml::table table = toml::parse("name = \"书源\"\nroots = [\"http://127.0.0.1:1\"]\n");
    // nlohmann::json sorts object keys by default, so the dump below puts "name" before "roots",
    // as the expected string does; roots counts the one TOML array element.
    nlohmann::json json = {{"name", table["name"].value_or(std::string())},
                           {"roots", table["roots"].as_array()->size()}};
    CLI::App app{"probe"};
    bool verbose = false;
    app.add_flag("--verbose", verbose);
    bool parsed = true;
    try {
        // Any argument CLI11 rejects, an unknown flag for instance, throws and fails the probe.
        app.parse(argc, argv);
    } catch (const CLI::ParseError&) {
        parsed = false;
    }
    // std::jthread from the -posix toolchain's libstdc++ (winpthreads).
    int fromThread = 0;
    {
        // std::jthread joins in its destructor at the end of this scope, so fromThread is read
        // only after the worker has run.
        std::jthread worker([&] { fromThread = 42; });
    }
    std::string dumped = json.dump();
    report("headers", parsed && fromThread == 42 && dumped == "{\"name\":\"书源\",\"roots\":1}",
           "toml++ " + std::to_string(TOML_LIB_MAJOR) + "." + std::to_string(TOML_LIB_MINOR) + "." +
               std::to_string(TOML_LIB_PATCH) + ", nlohmann-json " + std::to_string(NLOHMANN_JSON_VERSION_MAJOR) + "." +
               std::to_string(NLOHMANN_JSON_VERSION_MINOR) + "." + std::to_string(NLOHMANN_JSON_VERSION_PATCH) +
               ", CLI11 " CLI11_VERSION ", std::jthread / " + dumped);
}

#if KESTRUNE_PROBE_SITES
// What the stand-in sites are made of: cpp-httplib serving on loopback (here
// answering libcurl) and OpenSSL making an EC key and a TLS server context.
void probeSites() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    // EVP_EC_gen returns null on failure, and SSL_CTX_use_PrivateKey returns 1 only when the
    // context accepts the key.
    bool ok = key != nullptr && context != nullptr && SSL_CTX_use_PrivateKey(context, key) == 1;
    SSL_CTX_free(context);
    EVP_PKEY_free(key);

    httplib::Server server;
    server.Get("/probe", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("书", "text/plain; charset=utf-8");
    });
    // Picks a free loopback port and returns it, or a negative value on failure, hence the later
    // port > 0 check.
    const int port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop, so it serves on its own thread while this thread makes
    // the request.
    std::thread serving([&] { server.listen_after_bind(); });
    std::string body;
    CURL* easy = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/probe";
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    // The unary plus turns the captureless lambda into a plain function pointer; curl_easy_setopt
    // is variadic and cannot take a lambda object. curl passes size 1, so n is the byte count.
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t, size_t n, void* user) {
            static_cast<std::string*>(user)->append(data, n);
            return n;
        });
    const CURLcode code = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    // stop makes listen_after_bind return, after which join cannot hang.
    server.stop();
    serving.join();
    ok = ok && port > 0 && code == CURLE_OK && body == "书";
    report("sites", ok,
           std::string(OPENSSL_FULL_VERSION_STR) +
               " (EC key, TLS server context), cpp-httplib " CPPHTTPLIB_VERSION " served \"" + body + "\" to libcurl");
}
#endif

}  // namespace

// Runs every probe in order, curl first because it initialises libcurl for the sites probe, and
// exits 0 only when no probe failed.
int main(int argc, char** argv) {
    probeCurl();
    probePcre2();
    probePng();
    probeJpeg();
    probeArchive();
    probeUchardet();
    probeZlib();
    probeHeaders(argc, argv);
#if KESTRUNE_PROBE_SITES
    probeSites();
#endif
    if (failures == 0) {
        std::printf("all libraries work\n");
    } else {
        std::printf("%d failed\n", failures);
    }
    return failures == 0 ? 0 : 1;
}
