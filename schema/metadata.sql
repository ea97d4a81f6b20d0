-- The metadata database metadata.sl3: the conflicts, the calendar, the standard display times and
-- the routing of CSV files from the drop folder. Create it once with:
--   sqlite3 metadata.sl3 < schema/metadata.sql

CREATE TABLE IF NOT EXISTS conflict (
    id              INTEGER PRIMARY KEY,
    name            TEXT NOT NULL,
    csv_name        TEXT,
    database_file   TEXT NOT NULL          -- roll database file inside the database folder
);

-- Days without any display (one exact date each, year included).
CREATE TABLE IF NOT EXISTS holidays (
    id      INTEGER PRIMARY KEY,
    name    TEXT,
    value   TEXT NOT NULL                  -- YYYY-MM-DD
);

-- Days with a display window of their own.
CREATE TABLE IF NOT EXISTS special_day (
    id          INTEGER PRIMARY KEY,
    name        TEXT,
    value       TEXT NOT NULL,             -- YYYY-MM-DD
    time_begin  TEXT NOT NULL,             -- HH:MM:SS
    time_end    TEXT NOT NULL
);

-- The standard display window; the first row counts.
CREATE TABLE IF NOT EXISTS config (
    standard_time_begin TEXT NOT NULL,     -- HH:MM:SS
    standard_time_end   TEXT NOT NULL
);

-- Which roll database and table a CSV file dropped into the drop folder goes into. File names
-- match without regard to case; the column lists are comma-separated, same count and order.
CREATE TABLE IF NOT EXISTS csv_database_name (
    csv_file_name           TEXT NOT NULL,
    database_name           TEXT NOT NULL,
    table_name              TEXT NOT NULL,
    csv_col_names           TEXT NOT NULL,
    destination_col_names   TEXT NOT NULL
);
