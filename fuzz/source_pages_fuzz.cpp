// Each source's step from a result page to its entries, over an arbitrary
// page, and the page counts over arbitrary hit counts.
#include <cstdlib>
#include <string>

#include "site_patterns.h"
#include "text/gbk.h"

using namespace kestrune::sources;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string page(reinterpret_cast<const char*>(data), size);
    source0SearchEntries(page, "http://127.0.0.1:47801");
    source1SearchEntries(page, "http://127.0.0.1:47802");
    source2SearchEntries(page, "https://127.0.0.1:47804");
    source1PageCount(kestrune::text::atoiText(page));
    source2PageCount(page);
    return 0;
}
