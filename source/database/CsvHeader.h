#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The first record of a "|"-separated CSV file, whose fields the sqlite3 shell's .import takes for
// the names of the columns: a UTF-8 byte-order mark at the start is skipped; a field may stand in
// double quotes, with "" for a quote inside, and then hold a "|" or a line break; the record ends
// at a line feed outside quotes, a carriage return before it dropped.
struct CCsvHeader {
    // The longest first record read; a file whose first record is longer is not read further.
    static constexpr std::size_t kLongest = 65536;

    enum class EState {
        Read,    // asColumn holds the names
        Empty,   // the file holds nothing
        TooLong, // no record end within kLongest bytes
    };

    EState eState = EState::Empty;
    std::vector<std::string> asColumn;

    // The names separated by ", ", as an operator reads them.
    std::string Joined() const;
};

// The header in the start of a file; bWhole when sStart is the whole file.
CCsvHeader ParseCsvHeader(std::string_view sStart, bool bWhole);

// Reads the header of the open file, at most kLongest bytes from its start (its descriptor's
// offset stays). Throws std::system_error when the read fails.
CCsvHeader ReadCsvHeader(int iFd);
