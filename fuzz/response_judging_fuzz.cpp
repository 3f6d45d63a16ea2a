// The Downloader's judging of an answer to its ranged request, over
// arbitrary header blocks, statuses and offsets.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "check.h"
#include "download/response_judging.h"

using namespace kestrune::download;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // Only 200, 206 and 416 have verdicts of their own below. The other statuses (0, 302, 500) can
    // pass only as refused.
    static constexpr long kStatuses[] = {200, 206, 416, 0, 302, 500};
    const long status = in.PickValueInArray(kStatuses);
    // Offsets are file lengths: never negative, and below 2^62 in practice.
    const std::int64_t offset = in.ConsumeIntegralInRange<std::int64_t>(0, std::int64_t{1} << 62);
    const std::string block = in.ConsumeRemainingBytesAsString();

    // Worked example: status 416 with offset 0 cannot yield refetch, which needs offset > 0. It
    // must be complete or refused, and either way total is 0.
    const ResponseJudgement judged = judgeResponse(status, block, offset);
    FUZZ_CHECK(judged.total >= 0);
    switch (judged.verdict) {
        case Verdict::append: FUZZ_CHECK(status == 206 && judged.total >= offset); break;
        case Verdict::rewrite: FUZZ_CHECK(status == 200); break;
        case Verdict::complete: FUZZ_CHECK(status == 416 && judged.total == offset); break;
        case Verdict::refetch: FUZZ_CHECK(status == 416 && offset > 0 && judged.total == offset); break;
        case Verdict::refused: FUZZ_CHECK(status != 200 && judged.total == offset); break;
    }
    // As with the request headers, the content-length field has to be a view inside the block.
    if (const auto field = responseHeaderField(block, "content-length")) {
        FUZZ_CHECK(field->data() >= block.data() && field->data() + field->size() <= block.data() + block.size());
    }
    return 0;
}
