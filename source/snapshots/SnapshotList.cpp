/*
 * Writes a snapshot's time in UTC to the whole second, with a space where Boost's ISO text has its
 * T.
 */
#include "snapshots/SnapshotList.h"

#include <boost/date_time/posix_time/posix_time.hpp>

std::string CSnapshotEntry::TakenText() const {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(taken);
    const boost::posix_time::ptime time =
        boost::posix_time::from_time_t(std::chrono::system_clock::to_time_t(seconds));
    std::string sText = boost::posix_time::to_iso_extended_string(time);
    sText[sText.find('T')] = ' ';
    return sText + " UTC";
}
