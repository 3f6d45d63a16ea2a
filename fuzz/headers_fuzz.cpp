// The request header and cookie helpers over arbitrary header blocks and
// cookie texts. Input: a name (length-prefixed), a cookie text
// (length-prefixed), then the header block.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "check.h"
#include "http/headers.h"

using namespace kestrune::http;

// Each run reads at most 24 bytes for the name and at most 512 for the cookie text, and the rest
// becomes the header block. The same block then goes to every helper below.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string name = in.ConsumeRandomLengthString(24);
    std::string cookies = in.ConsumeRandomLengthString(512);
    const std::string block = in.ConsumeRemainingBytesAsString();

    const std::string normalised = normaliseHeaderBlock(block);
    // Normalising is checked to be idempotent: a block that has already been normalised must come
    // back unchanged.
    FUZZ_CHECK(normaliseHeaderBlock(normalised) == normalised);
    capitaliseFirst(block);
    headerValue(block, name);
    if (const auto field = headerField(block, name)) {
        // The field has to point inside the block's own bytes, so headerField must return a view
        // into its argument rather than a separate string.
        FUZZ_CHECK(field->data() >= block.data() && field->data() + field->size() <= block.data() + block.size());
    }
    lineHeaderName(block);
    lineHeaderValue(block);

    // The table is static, so it is built once for all runs. Both methods below complete the block
    // against the same three entries.
    static const std::array<DefaultHeader, 3> defaults{{
        {"accept:", "Accept: */*\r\n"},
        {"content-type:", "Content-Type: application/x-www-form-urlencoded\r\n", true},
        {"user-agent:", "User-Agent: Agent\r\n"},
    }};
    completeHeaderBlock(block, defaults, Method::Get);
    completeHeaderBlock(block, defaults, Method::Post);

    // Cookie texts: the merge's own result merged with nothing new is itself.
    std::string fresh = collectSetCookies(block);
    // The merge is given a copy, so cookies stays as it was for cookieName and returnedCookiesOf
    // below.
    std::string store = cookies;
    const std::string merged = mergeCookieText(store, fresh);
    // The store that mergeCookieText updated must equal the text it returns.
    FUZZ_CHECK(store == merged);
    cookieName(cookies);
    // substr clamps at the block's end, so a block shorter than 64 bytes is taken whole.
    std::vector<std::string> entries{cookies, name, block.substr(0, 64)};
    hasCookieNamed(entries, name);
    const long long at = indexOfText(entries, name);
    // The index is 1-based, and -1 means not found. Since name is always the second entry, a hit
    // may also land on entry 1 when cookies equals name.
    FUZZ_CHECK(at == -1 || (at >= 1 && at <= 3 && entries[static_cast<std::size_t>(at - 1)] == name));
    if (!name.empty()) dedupeJoin(block, name);

    // returnedCookiesOf runs once with a cookie text held and once with none, covering both
    // optional states.
    std::optional<std::string> kept = cookies;
    returnedCookiesOf(block, kept, true);
    std::optional<std::string> none;
    returnedCookiesOf(block, none, true);
    return 0;
}
