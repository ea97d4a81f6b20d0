// Any text as a date column's value: read it, and a date that was read writes back to text that
// reads as the same date.
#include "database/DateTimeText.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    const std::string sText(reinterpret_cast<const char*>(pData), iSize);
    boost::gregorian::date dValue;
    try {
        dValue = StringToDate(sText);
    } catch (const std::exception&) {
        return 0; // refusing the text is the documented outcome
    }
    if (StringToDate(DateToString(dValue)) != dValue) {
        std::abort();
    }
    return 0;
}
