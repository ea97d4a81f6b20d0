// Any text as a time column's value: read it, and a time that was read writes back to text that
// reads as the same time.
#include "database/DateTimeText.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t iSize) {
    const std::string sText(reinterpret_cast<const char*>(pData), iSize);
    boost::posix_time::time_duration tValue;
    try {
        tValue = StringToTime(sText);
    } catch (const std::exception&) {
        return 0; // refusing the text is the documented outcome
    }
    if (StringToTime(TimeToString(tValue)) != tValue) {
        std::abort();
    }
    return 0;
}
